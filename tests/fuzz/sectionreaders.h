#pragma once
// Every view window's section reader as the windows call it, with the records a new window
// starts from and no window behind it: what the fuzz targets read a view's section with.
#include "framework/datacrc16.h"

namespace fuzz {

// Reads one section of `kind` (after its header) with that kind's reader; any other kind reads
// the view base's block only. True when the section was read and checked.
bool ReadViewSection(int kind, DataFileContext* ctx);

} // namespace fuzz
