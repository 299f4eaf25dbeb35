#pragma once
// The measurement document: the one document of the program, the facade that the frame, the
// views, the dialogs and automation call.
#include "app/framework/zelkdoc.h"

class CVantrelDoc : public CZelkDoc {
    Q_OBJECT
public:
    CVantrelDoc();
    ~CVantrelDoc() override;

    void OnCollectTick() override;
    std::intptr_t OnAcquisitionTick(std::uintptr_t wParam, std::intptr_t lParam) override;
    void AutoFind() override;
};
