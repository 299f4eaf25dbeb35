#pragma once
// The kinds of window the program knows. A kind names a view window's registry section and the
// kind of every data-file section (string 10000 + kind).
#include <cstdint>

enum WindowKind : std::uint16_t {
    WK_NONE = 0,
    WK_GRAPHSTAT = 1,
    WK_2DCONTOUR = 2,
    WK_3DPROFILE = 3,
    WK_RUDUROVFILE = 4,
    WK_EDITNOTE = 5,
    WK_STATSUM = 6,
    WK_BEAMMEASURE = 7,
    WK_BEAMLIMITS = 8,
    WK_POWERMETER = 9,
    WK_FRAME = 10,
    WK_DAQ = 11,
    WK_DATA = 12,
    WK_TARGET = 13,
    WK_M2 = 14,
    WK_MFDAQ = 15,
    WK_MFCALCS = 16,
    WK_DATALOGGER = 17,
    WK_LIVE = 18,
    WK_FGDAQ = 19,
    WK_PULS = 20,
    WK_BEAMDATA = 21,
    WK_OI3DMODEL = 22,
    WK_POLARDATA = 23,
    WK_TOPO = 24,
    WK_SUMMARY = 25,
    WK_SUMMARYGRAPH = 26,
};

enum : int {
    WINDOW_KIND_COUNT = 27, // kinds 0 to 26
    MAX_VIEW_WINDOWS = 20,  // no new view window while the document has this many
    IDS_KIND_NAME_BASE = 10000,
};
