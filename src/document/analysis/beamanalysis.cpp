/*
 * Keeps the registered clip levels and measures one frame. CutWorkImage cuts and corrects the beam
 * area into the work buffer while tracking its peak. Analyze then calls the library in a fixed
 * order: the centroid and angles read the moments, the widths read the centroid, and the flat-top
 * level reads the peak. MeasureWidths writes its widths back into the CClipLevels map, reusing
 * member scratch vectors between frames. FindPeakPixel finds the same peak on an image already
 * cut, and MakeProfiles takes the two profiles and their optional fit.
 */
#include "document/analysis/beamanalysis.h"

#include "document/frame/framestore.h"
#include "platform/mirovex/vectorpath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// ---- clip levels ----

void CClipLevels::Add(std::uint16_t key, std::uintptr_t owner) {
    // A new key is created by operator[] with zero widths and no owners. An owner is appended only
    // when absent, so repeated Add calls by one owner count as a single hold.
    ClipWidthEntry& e = m_map[key];
    if (std::find(e.owners.begin(), e.owners.end(), owner) == e.owners.end()) e.owners.push_back(owner);
}

void CClipLevels::Remove(std::uint16_t key, std::uintptr_t owner) {
    const auto it = m_map.find(key);
    if (it == m_map.end()) return;
    auto& owners = it->second.owners;
    // Every copy of the owner is removed. Once no owner is left, the key and its widths leave the
    // map.
    owners.erase(std::remove(owners.begin(), owners.end(), owner), owners.end());
    if (owners.empty()) m_map.erase(it);
}

const ClipWidthEntry* CClipLevels::Find(std::uint16_t key) const {
    const auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
}

float CClipLevels::Width(int axis, std::uint16_t key) const {
    const ClipWidthEntry* e = Find(key);
    // An axis other than 0 or 1 yields 0 instead of indexing past the array.
    return (e && (axis == 0 || axis == 1)) ? e->width[axis] : 0.0f;
}

void CClipLevels::ClearWidths() {
    // Only the widths are zeroed; keys and owners survive from frame to frame.
    for (auto& [key, e] : m_map) e.width = {};
}

// ---- analysis ----

int FlatTopLevel(float fraction, int peak, int floor) {
    // The floor is applied before the peak, so the peak wins when the floor exceeds it. Example:
    // fraction 0.5 and peak 1001 give ceil(500.5) = 501; with floor 600 the level is 600; with
    // peak 550 it is 550.
    int level = static_cast<int>(std::ceil(fraction * static_cast<float>(peak)));
    if (level < floor) level = floor;
    if (level > peak) level = peak;
    return level;
}

namespace {
// The peak in two vector passes, as a scalar scan would take the best pixel so far: the largest
// value, then the first pixel holding it (the search stops there).
std::int16_t LargestBaseline(const std::int16_t* p, std::size_t n) {
    std::size_t i = 0;
    std::int16_t best = INT16_MIN;
#if defined(__SSE2__)
    __m128i m0 = _mm_set1_epi16(INT16_MIN), m1 = m0;
    // Each pass covers 16 values in two accumulators; the tail under 16 is finished by the scalar
    // loop. With n = 0 the result stays INT16_MIN.
    for (; i + 16 <= n; i += 16) {
        m0 = _mm_max_epi16(m0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        m1 = _mm_max_epi16(m1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)));
    }
    alignas(16) std::int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_max_epi16(m0, m1));
    best = *std::max_element(lanes, lanes + 8);
#endif
    for (; i < n; ++i) best = std::max(best, p[i]);
    return best;
}

std::size_t FirstOfBaseline(const std::int16_t* p, std::size_t n, std::int16_t value) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi16(value);
    for (; i + 8 <= n; i += 8) {
        const int hit = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v));
        // The movemask sets two bits per 16-bit lane, so halving the trailing-zero count gives the
        // lane. Example: hit 0x0030 gives ctz 4, which is lane 2.
        if (hit != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)) / 2);
    }
#endif
    while (i < n && p[i] != value) ++i;
    // Returns n when the value is absent. The callers pass a maximum just found in the same data,
    // so it is present.
    return i;
}

#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 std::int16_t LargestAvx2(const std::int16_t* p, std::size_t n) {
    std::size_t i = 0;
    __m256i m0 = _mm256_set1_epi16(INT16_MIN), m1 = m0;
    for (; i + 32 <= n; i += 32) {
        m0 = _mm256_max_epi16(m0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        m1 = _mm256_max_epi16(m1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16)));
    }
    m0 = _mm256_max_epi16(m0, m1);
    const __m128i half = _mm_max_epi16(_mm256_castsi256_si128(m0), _mm256_extracti128_si256(m0, 1));
    alignas(16) std::int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), half);
    std::int16_t best = *std::max_element(lanes, lanes + 8);
    for (; i < n; ++i) best = std::max(best, p[i]);
    return best;
}

VANTREL_TARGET_AVX2 std::size_t FirstOfAvx2(const std::int16_t* p, std::size_t n, std::int16_t value) {
    std::size_t i = 0;
    const __m256i v = _mm256_set1_epi16(value);
    for (; i + 16 <= n; i += 16) {
        const int hit =
            _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), v));
        // The 32-bit mask again holds two bits per lane, so halving the trailing-zero count gives
        // the lane index.
        if (hit != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)) / 2);
    }
    while (i < n && p[i] != value) ++i;
    return i;
}
#endif
} // namespace

bool CutWorkImage(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, std::int16_t* dst, int* width,
                  int* height, std::int16_t& value, POINT& at) {
    *width = 0;
    *height = 0;
    // The size is reported as 0 x 0 before any early return.
    if (!frame.IsValid() || !dst) return false;
    // The rectangle is clipped to the frame, so `at` is relative to the clipped corner (x0, y0).
    const int x0 = std::max(rc.left, 0), x1 = std::min(rc.right, frame.size.width);
    const int y0 = std::max(rc.top, 0), y1 = std::min(rc.bottom, frame.size.height);
    if (x1 <= x0 || y1 <= y0) return false;
    const int w = x1 - x0, h = y1 - y0;
    // The first row that holds the highest value: its first pixel of that value is the peak.
    std::int16_t best = value;
    int bestRow = -1;
    for (int y = 0; y < h; ++y) {
        const std::int16_t m = CorrectedRowLargest(frame, corr, y0 + y, x0, x1, dst + std::size_t(y) * std::size_t(w));
        if (m > best) {
            best = m;
            bestRow = y;
        }
    }
    if (bestRow >= 0) {
        const std::int16_t* row = dst + std::size_t(bestRow) * std::size_t(w);
        value = best;
        // The first column holding the maximum within that row, found after the row has been
        // written into dst.
        at = {static_cast<std::int32_t>(std::find(row, row + w, best) - row), bestRow};
    }
    *width = w;
    *height = h;
    return true;
}

bool FindPeakPixel(const std::int16_t* image, int width, int height, std::int16_t& value, POINT& at) {
    if (!image || width <= 0 || height <= 0) return false;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::int16_t best = 0;
    std::size_t i = 0;
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) {
        best = LargestAvx2(image, n);
        // When nothing exceeds `value`, both `value` and `at` are left untouched.
        if (best <= value) return false;
        i = FirstOfAvx2(image, n, best);
    } else
#endif
    {
        best = LargestBaseline(image, n);
        if (best <= value) return false;
        i = FirstOfBaseline(image, n, best);
    }
    value = best;
    // Splits the flat index into column and row. Example: width 640 and i = 1300 give x = 20, y =
    // 2.
    at = {static_cast<std::int32_t>(i % std::size_t(width)), static_cast<std::int32_t>(i / std::size_t(width))};
    return true;
}

bool CBeamAnalysis::Analyze(const FrameView& frame, const PixelCorrection& corr, const RECT& area,
                            const AnalysisInput& in, std::int16_t* work, std::int16_t* roi, CClipLevels& levels,
                            const ProfileSet* computed, BeamResults& r) {
    // A saved copy, because the reset below would otherwise erase flat-top values from an earlier
    // frame while flat-top is switched off.
    const FlatTopResults keptFlatTop = r.flatTop;
    r = BeamResults{};
    if (!in.bFlatTop) r.flatTop = keptFlatTop; // the flat-top values are cleared only while measured

    if (!computed) return false;
    for (int axis = 0; axis < 2; ++axis)
        if (computed->profile[axis]) std::memset(computed->profile[axis], 0, PROFILE_CAPACITY * sizeof(std::int16_t));
    if (computed->length) *computed->length = {};
    // The widths are zeroed before any early return; a failed frame therefore reports 0 at every
    // level.
    levels.ClearWidths();

    if (!in.bBeamFound) return false;

    int w = 0, h = 0;
    // nAreaMax is 0 after the reset, so a work image with no pixel above 0 leaves ptPeak at {0,
    // 0}.
    if (!CutWorkImage(frame, corr, area, work, &w, &h, r.nAreaMax, r.ptPeak)) return false;
    r.nWidth = w;
    r.nHeight = h;

    Mirovex_GetMoments(work, w, h, in.nThreshold, &r.moments, in.nFlags);
    r.nTotalCounts = r.moments.nTotalCounts;

    float c[2] = {0.0f, 0.0f};
    Mirovex_GetCentroid(&r.moments, c);
    r.fCentroid = {c[0], c[1]};
    // A centroid outside the work image ends the analysis, but the moments and centroid are kept
    // in r.
    if (c[0] < 0.0f || c[0] > float(w) || c[1] < 0.0f || c[1] > float(h)) return false;

    if (in.bElliptic) {
        // Starts from the same default pair that BeamResults holds.
        float a[2] = {0.0f, BeamResults::kHalfPi};
        Mirovex_GetAngles(&r.moments, a);
        r.fEllipseAngles = {a[0], a[1]};
    }

    if (!levels.IsEmpty()) MeasureWidths(work, in, r, levels);

    if (in.bFlatTop) {
        const int level = FlatTopLevel(in.fFlatTopThreshold, r.nAreaMax, in.nFlatTopFloor);
        // The ROI is relative to the beam area; adding the area's corner gives frame coordinates.
        const RECT rc{area.left + in.rcRoi.left, area.top + in.rcRoi.top, area.left + in.rcRoi.right,
                      area.top + in.rcRoi.bottom};
        int rw = 0, rh = 0;
        if (!CutImage(frame, corr, rc, roi, &rw, &rh)) return false;
        FlatTopResults ft{};
        const int shape = (in.nRoiShape == 2 || in.nRoiShape == 3) ? 2 : 1;
        Mirovex_GetFlatTopAnalysis(roi, rw, rh, level, &ft, shape);
        // A scale of 0 leaves the values in counts.
        if (in.fEnergyPerCm2 != 0.0f) {
            ft.fMin *= in.fEnergyPerCm2;
            ft.fMax *= in.fEnergyPerCm2;
            ft.fMean *= in.fEnergyPerCm2;
        }
        r.flatTop = ft;
    }
    return true;
}

void CBeamAnalysis::MeasureWidths(const std::int16_t* work, const AnalysisInput& in, BeamResults& r,
                                  CClipLevels& levels) {
    auto& map = levels.Entries();
    m_keys.clear();
    for (const auto& [key, e] : map) m_keys.push_back(key); // a map's keys come sorted
    const int count = static_cast<int>(m_keys.size());
    // Both vectors are sized to the key count and zeroed, so a key the method leaves unfilled
    // reports 0.
    for (auto& v : m_widths) v.assign(m_keys.size(), 0.0f);
    const POINT c = r.RoundedCentroid();
    const int w = r.nWidth, h = r.nHeight;

    if (in.nIsoMethod == 1 || in.nIsoMethod == 2) {
        // The threshold only finds the beam: the slit scan and the encircled energy take every
        // pixel of its integration area, its wings and a corrected frame's negative noise with
        // them; a beam whose area cannot be worked out is measured on its counting pixels.
        const std::int16_t* image = work;
        int iw = w, ih = h, threshold = in.nThreshold;
        POINT at = c;
        MirovexMoments moments = r.moments;
        RECT rc{};
        // If no region is found, the whole work image is used with the caller's threshold, the
        // rounded centroid and the frame's moments.
        if (Mirovex_GetBeamRegion(work, w, h, &r.moments, &rc)) {
            iw = rc.right - rc.left;
            ih = rc.bottom - rc.top;
            m_region.resize(std::size_t(iw) * std::size_t(ih));
            for (int y = 0; y < ih; ++y)
                std::memcpy(m_region.data() + std::size_t(y) * std::size_t(iw),
                            work + std::size_t(rc.top + y) * std::size_t(w) + std::size_t(rc.left),
                            std::size_t(iw) * sizeof(std::int16_t));
            // The lowest int16 value, so every pixel of the region counts.
            threshold = -32768;
            MirovexMoments inside{};
            float centre[2] = {0.0f, 0.0f};
            if (Mirovex_GetMoments(m_region.data(), iw, ih, threshold, &inside, 1) &&
                Mirovex_GetCentroid(&inside, centre) && centre[0] >= 0.0f && centre[1] >= 0.0f &&
                centre[0] < float(iw) && centre[1] < float(ih)) {
                image = m_region.data();
                moments = inside;
                at = POINT{std::int32_t(centre[0] + 0.5f), std::int32_t(centre[1] + 0.5f)};
                // Rounding up can reach iw or ih; clamping keeps the point on a pixel.
                if (at.x >= iw) at.x = iw - 1;
                if (at.y >= ih) at.y = ih - 1;
            } else {
                iw = w;
                ih = h;
                threshold = in.nThreshold;
            }
        }
        if (in.nIsoMethod == 1) {
            // Without elliptic analysis these stay at 0 and half pi, as reset in Analyze.
            const float angles[2] = {r.fEllipseAngles[0], r.fEllipseAngles[1]};
            Mirovex_GetSlitScanWidthIndex(image, iw, ih, at.x, at.y, threshold, angles, count, m_keys.data(), 1,
                                          m_widths[0].data(), m_widths[1].data());
        } else {
            Mirovex_GetEncircledEnergyWidthIndex(image, iw, ih, at.x, at.y, &moments, count, m_keys.data(),
                                                 m_widths[0].data(), m_widths[1].data());
        }
    } else {
        // The 4-sigma width is one value per axis; it is shown under the level 135 only.
        float sigma[2] = {0.0f, 0.0f};
        Mirovex_Get4SigmaWidthIndex(work, w, h, c.x, c.y, &r.moments, in.bElliptic ? 1 : 0, sigma);
        for (int i = 0; i < count; ++i)
            if (m_keys[std::size_t(i)] == 135) {
                m_widths[0][std::size_t(i)] = sigma[0];
                m_widths[1][std::size_t(i)] = sigma[1];
            }
    }
    std::size_t i = 0;
    for (auto& [key, e] : map) {
        // Library widths are in pixels; each axis is scaled by its own pixel size to µm.
        e.width = {m_widths[0][i] * in.fPixelSizeUm[0], m_widths[1][i] * in.fPixelSizeUm[1]};
        ++i;
    }
}

bool MakeProfiles(bool slit, const std::int16_t* work, int width, int height, POINT point, const float angles[2],
                  int threshold, bool fit, const ProfileSet& out) {
    if (!work || width <= 0 || height <= 0 || !out.length || !out.profile[0] || !out.profile[1]) return false;
    // Each scan's extra output is kept for its axis and passed to that axis's fit below.
    std::array<int, 2> aux{};
    for (int axis = 0; axis < 2; ++axis) {
        std::uint16_t length = 0;
        const int ok = slit ? Mirovex_GetSlitScan(out.profile[axis], &length, &aux[axis], work, width, height, point.x,
                                                  point.y, threshold, angles[axis])
                            : Mirovex_GetPinholeScan(out.profile[axis], &length, &aux[axis], work, width, height,
                                                     point.x, point.y, threshold, angles[axis]);
        (*out.length)[axis] = ok ? length : 0;
        // A failed axis records length 0 and stops the loop, so after a failure on axis 0 the
        // length of axis 1 is not written.
        if (!ok) return false;
    }
    // The fit runs only when every fit buffer and the coefficient slot are present; otherwise the
    // profiles alone are returned.
    if (fit && out.fit[0] && out.fit[1] && out.coef) {
        *out.coef = {};
        for (int axis = 0; axis < 2; ++axis) {
            // The fit buffer is cleared over its full capacity, beyond the samples the fit can
            // write.
            std::memset(out.fit[axis], 0, PROFILE_CAPACITY * sizeof(std::int16_t));
            float coef = 0.0f;
            Mirovex_Fit1dTheoreticalDistrib(out.profile[axis], out.fit[axis], (*out.length)[axis], threshold, aux[axis],
                                            &coef, 1);
            (*out.coef)[axis] = coef;
        }
    }
    return true;
}
