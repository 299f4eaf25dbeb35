#pragma once
// Every view kind's section read as a new window of that kind reads it, into records of its
// own with no window behind it: how a file is checked whole before any window is made.
#include "framework/datacrc16.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"

#include <cstdint>

// Reads one section of `kind` (after its section header) with that kind's reader, from the
// records a new window starts from; any other kind reads the view base's block only.
// `fileVersion` is the version of the file being read.
// True when the section was read and checked; `base` (when given) then gets the view base's
// record as read.
bool ReadViewSectionOfKind(int kind, DataFileContext* ctx, std::uint32_t fileVersion, CZelkViewData* base = nullptr);

// The checks of the program's document and window kinds, as the main frame takes them.
CZelkFrame::DataFileChecks ProgramDataFileChecks();
