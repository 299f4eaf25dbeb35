// The 3D profile and contour window's section: the view base's block and the 472-byte record,
// read by the window's reader with no window, then the levels and the camera checked as the
// scene would take them.
#include "fuzzsupport.h"

#include "views/view3d/view3d.h"

#include <cmath>

VANTREL_FUZZ_BLOCK_MUTATOR(0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    fuzz::InputArchive input(data, size);
    const auto read = Read3dSection(input.Context(), {CZelkViewData(), C3dData(WK_2DCONTOUR)});
    if (!read) return 0;
    const C3dData& r = read->record;
    // What the scene indexes and divides by must be usable after the read.
    if (r.m_nLevelCount < 1 || r.m_nLevelCount > C3dData::kMaxLevels) __builtin_trap();
    for (int i = 1; i < r.m_nLevelCount; ++i)
        if (r.m_anLevels[i] > r.m_anLevels[i - 1]) __builtin_trap();
    if (!(r.m_fFocalDistance > 0.0f) || !std::isfinite(r.m_fCameraAngle)) __builtin_trap();
    if (read->base.m_nResolution < 0 || read->base.m_nResolution > 2) __builtin_trap();
    return 0;
}
