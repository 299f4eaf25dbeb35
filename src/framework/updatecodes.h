#pragma once
// The codes by which the document addresses its views. Each is both a message (delivered to a
// view's OnMessage) and the low word of an UpdateAllViews hint whose high word carries the
// argument.
#include <cstdint>

enum : unsigned {
    WM_NEWDATA = 0x94C,
    WM_BEAMAREACHANGED = 0x94E,
    WM_SETTINGSCHANGED = 0x94F,
    WM_ANALYSISCHANGED = 0x950,
    WM_COLLECTCHANGED = 0x951,
    WM_ACQUISITIONTICK = 0x953,
    WM_RESETVIEWS = 0x954,
    WM_ACQUISITIONDONE = 0x957,
    WM_ACQUISITIONPROGRESS = 0x958,
};

// Flags of the analysis options that changed (argument of WM_ANALYSISCHANGED).
enum : unsigned {
    ACF_ISOMETHOD = 0x1,
    ACF_DIVERGENCE = 0x2,
    ACF_ENERGY = 0x4,
    ACF_ELLIPTIC = 0x8,
    ACF_FLATTOP = 0x10,
    ACF_GAUSSFIT = 0x20,
    ACF_ANGLEUNITS = 0x40,
    ACF_PROPAGATION = 0x1000,
};

constexpr std::intptr_t MakeHint(unsigned code, unsigned argument) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(argument) << 16) | (code & 0xFFFF));
}
constexpr unsigned HintCode(std::intptr_t hint) { return static_cast<unsigned>(hint) & 0xFFFF; }
constexpr unsigned HintArgument(std::intptr_t hint) { return (static_cast<std::uint32_t>(hint) >> 16) & 0xFFFF; }
