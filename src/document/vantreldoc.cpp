#include "document/vantreldoc.h"

CVantrelDoc::CVantrelDoc() = default;
CVantrelDoc::~CVantrelDoc() = default;

// Without a camera session there is no frame to take: the tick does nothing.
void CVantrelDoc::OnCollectTick() {}

std::intptr_t CVantrelDoc::OnAcquisitionTick(std::uintptr_t, std::intptr_t) { return 0; }

void CVantrelDoc::AutoFind() {}
