#include "document/analysis/beamarea.h"

#include "platform/mirovex/mirovex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

void NormalizeRect(RECT* r) {
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

bool CheckBeamArea(RECT* r, FrameSize frame) {
    NormalizeRect(r);
    if (IsRectEmpty(*r)) *r = {0, 0, frame.width, frame.height};
    return r->left >= 0 && r->top >= 0 && r->right <= frame.width && r->bottom <= frame.height;
}

RECT ClampAreaToFrame(RECT r, FrameSize frame) {
    NormalizeRect(&r);
    r.left = std::clamp(r.left, 0, frame.width);
    r.right = std::clamp(r.right, 0, frame.width);
    r.top = std::clamp(r.top, 0, frame.height);
    r.bottom = std::clamp(r.bottom, 0, frame.height);
    return r;
}

namespace {
// One side of the ROI fitted into a span of `extent`: a ROI reaching past the span is centred
// when it is narrower, else it takes the whole span. A ROI starting before the span (a value
// from outside) is treated the same way. Its sides may be any two numbers a file holds: the
// size is taken in 64 bits.
void FitSpan(std::int32_t& lo, std::int32_t& hi, int extent) {
    if (hi <= extent && lo >= 0) return;
    const std::int64_t size = std::int64_t(hi) - lo;
    if (size < extent) {
        lo = static_cast<std::int32_t>((extent - size) / 2);
        hi = static_cast<std::int32_t>(lo + size);
    } else {
        lo = 0;
        hi = extent - 1;
    }
}
} // namespace

RECT FitRoiInArea(const RECT& area, RECT roi, int shape) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (IsRectEmpty(roi)) return {0, 0, w - 1, h - 1};
    FitSpan(roi.left, roi.right, w);
    FitSpan(roi.top, roi.bottom, h);
    if (shape == 1 || shape == 3) {
        const int width = roi.right - roi.left;
        if (width < roi.bottom - roi.top) roi.bottom = roi.top + width - 1;
        if (roi.bottom - roi.top < width) roi.right = roi.left + (roi.bottom - roi.top) - 1;
    }
    return roi;
}

bool AreaMovedEnough(const RECT& present, const RECT& next) {
    const int dx = (present.right - present.left) / 15, dy = (present.bottom - present.top) / 15;
    return std::abs(next.left - present.left) > dx || std::abs(next.right - present.right) > dx ||
           std::abs(next.top - present.top) > dy || std::abs(next.bottom - present.bottom) > dy;
}

int TrackLevel(int threshold, int maxCount) {
    // A threshold read from a file can lie anywhere in an int's range: the level is held to it.
    const double level = threshold + maxCount * 0.005;
    return static_cast<int>(
        std::clamp(level, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

POINT CrossHairPoint(int mode, const std::array<float, 2>& centroid, POINT peak, POINT* user, int areaWidth,
                     int areaHeight) {
    const POINT c{static_cast<std::int32_t>(centroid[0] + 0.5f), static_cast<std::int32_t>(centroid[1] + 0.5f)};
    if (mode == 1) return peak;
    if (mode != 2 || !user) return c;
    if (user->x == 0 && user->y == 0) *user = c;
    // Kept on a pixel of the area: profiles are taken through it.
    user->x = std::clamp(user->x, 0, std::max(areaWidth - 1, 0));
    user->y = std::clamp(user->y, 0, std::max(areaHeight - 1, 0));
    return *user;
}

// ---- beam search ----

namespace {
// Index of the largest value, the last of equal ones.
int LastArgMax(const std::int32_t* v, int n) {
    int at = 0;
    for (int i = 1; i < n; ++i)
        if (v[i] >= v[at]) at = i;
    return at;
}

// Maximum of a profile and the index of its first occurrence.
std::pair<std::int16_t, int> FirstMax(const std::int16_t* p, int n) {
    std::int16_t best = p[0];
    int at = 0;
    for (int i = 1; i < n; ++i)
        if (p[i] > best) {
            best = p[i];
            at = i;
        }
    return {best, at};
}

// Sums of the positive corrected pixels of columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
void SumPositive(const FrameView& frame, const PixelCorrection& corr, int x0, int x1, int y0, int y1,
                 std::int16_t* rowScratch, std::int32_t* columns, std::int32_t* rows) {
    std::fill(columns, columns + (x1 - x0), 0);
    for (int y = y0; y < y1; ++y) {
        CorrectedRow(frame, corr, y, x0, x1, rowScratch);
        std::int32_t sum = 0;
        for (int i = 0; i < x1 - x0; ++i) {
            const std::int32_t v = std::max<std::int32_t>(rowScratch[i], 0);
            columns[i] += v;
            sum += v;
        }
        rows[y - y0] = sum;
    }
}

// The corrected pixels at `offset`, `offset` + `step`, ... (count of them) of the frame's
// buffer, each handed to `take` in turn. The correction is chosen once, not per pixel: down a
// column every pixel lies in a cache line of its own, in the frame and in the background, and
// a loop that only loads and tests keeps many of those reads under way at once.
template <typename Take>
void ForCorrected(const FrameView& frame, const PixelCorrection& corr, std::ptrdiff_t offset, std::ptrdiff_t step,
                  int count, Take take) {
    const std::uint16_t* p = frame.pixels + offset;
    switch (corr.kind) {
    case PixelCorrection::Frame: {
        const std::uint16_t* b = corr.background + offset;
        for (int i = 0; i < count; ++i, p += step, b += step) take(ToSigned16(int(*p) - int(*b)));
        break;
    }
    case PixelCorrection::Mean:
        for (int i = 0; i < count; ++i, p += step) take(ToSigned16(int(*p) - int(corr.mean)));
        break;
    default:
        for (int i = 0; i < count; ++i, p += step) take(ToSigned16(*p));
        break;
    }
}

// Where column x of display row `row` lies in the frame's buffer (rows bottom-up), and the
// step from a display row to the one below it.
std::ptrdiff_t OffsetOf(const FrameView& frame, int x, int row) { return frame.Row(row) - frame.pixels + x; }
std::ptrdiff_t RowStep(const FrameView& frame) { return -std::ptrdiff_t(frame.size.width); }

// The profile of row `row` (columns x0 .. x1 - 1) and of column `col` (rows y0 .. y1 - 1),
// corrected and clamped at 0.
void CrossProfiles(const FrameView& frame, const PixelCorrection& corr, int row, int col, int x0, int x1, int y0,
                   int y1, std::int16_t* p0, std::int16_t* p1) {
    CorrectedRow(frame, corr, row, x0, x1, p0);
    for (int i = 0; i < x1 - x0; ++i) p0[i] = std::max<std::int16_t>(p0[i], 0);
    ForCorrected(frame, corr, OffsetOf(frame, col, y0), RowStep(frame), y1 - y0,
                 [&p1](std::int16_t v) { *p1++ = std::max<std::int16_t>(v, 0); });
}

// The half-maximum width of a profile in samples, a side cut off by the profile's end ending there;
// false only for a profile that holds no peak above 0.
bool HalfWidth(const std::int16_t* p, int n, std::int16_t max, int at, float* width) {
    *width = 0.0f;
    return Mirovex_FindPeakWidthInterpolated(p, n, 1.0f, 0, max, at, 500, width) != 0;
}

// Each corrected pixel of the edges CBeamTracker::CountEdgePixels names, handed to `take` in
// turn; `line` is called before each edge, a row or a column, starts.
template <typename Line, typename Take>
void ForEdges(const FrameView& frame, const PixelCorrection& corr, int left, int top, int right, int bottom,
              int direction, Line line, Take take) {
    if (!frame.IsValid()) return;
    const int W = frame.size.width, H = frame.size.height;
    if (direction == 1) {
        const int x0 = std::max(left, 0), x1 = std::min(right, W);
        for (const int y : {top, bottom})
            if (y >= 0 && y < H && x0 < x1) {
                line();
                ForCorrected(frame, corr, OffsetOf(frame, x0, y), 1, x1 - x0, take);
            }
    } else {
        const int y0 = std::max(top, 0), y1 = std::min(bottom, H);
        for (const int x : {left, right})
            if (x >= 0 && x < W && y0 < y1) {
                line();
                ForCorrected(frame, corr, OffsetOf(frame, x, y0), RowStep(frame), y1 - y0, take);
            }
    }
}

// The pixels above `level` on those edges whose neighbour before them along the edge is above
// it too. The beam's wings cross an edge as a run of pixels; a lone hot pixel, of which the long
// edges of a large sensor always cross some, makes no pair.
int CountEdgePairs(const FrameView& frame, const PixelCorrection& corr, int left, int top, int right, int bottom,
                   int level, int direction) {
    int count = 0;
    bool before = false;
    ForEdges(
        frame, corr, left, top, right, bottom, direction, [&before] { before = false; },
        [&count, &before, level](std::int16_t v) {
            const bool above = v > level;
            count += above && before;
            before = above;
        });
    return count;
}

using EdgeCount = int (*)(const FrameView&, const PixelCorrection&, int, int, int, int, int, int);

// Grows `r` while `count` finds at least `minCount` on its edges, inside the bounds. An edge
// already at its bound moves no further and is not read: a beam cut off by the frame's edge
// lies across that edge, and would otherwise grow the opposite one to the frame's far side.
void Grow(const FrameView& frame, const PixelCorrection& corr, RECT& r, const RECT& bounds, int stepX, int stepY,
          int level, EdgeCount count, int minCount) {
    // An edge outside the frame, which the count passes over.
    const int before = -1, beyond = std::max(frame.size.width, frame.size.height);
    for (bool moved = true; moved;) {
        moved = false;
        const int top = r.top == bounds.top ? before : r.top, bottom = r.bottom == bounds.bottom ? beyond : r.bottom;
        if (!(r.top == bounds.top && r.bottom == bounds.bottom) &&
            count(frame, corr, r.left, top, r.right, bottom, level, 1) >= minCount) {
            r.top = std::max(r.top - stepY, bounds.top);
            r.bottom = std::min(r.bottom + stepY, bounds.bottom);
            moved = true;
        }
        const int left = r.left == bounds.left ? before : r.left, right = r.right == bounds.right ? beyond : r.right;
        if (!(r.left == bounds.left && r.right == bounds.right) &&
            count(frame, corr, left, r.top, right, r.bottom, level, 0) >= minCount) {
            r.left = std::max(r.left - stepX, bounds.left);
            r.right = std::min(r.right + stepX, bounds.right);
            moved = true;
        }
    }
}
} // namespace

bool CBeamTracker::FindBeamPeak(const FrameView& frame, const PixelCorrection& corr, const POINT* start, int threshold,
                                std::int16_t* profile0, std::int16_t* profile1) {
    m_bHavePeak = false;
    if (!frame.IsValid() || !profile0 || !profile1) return false;
    const int W = frame.size.width, H = frame.size.height;
    int col = 0, row = 0;
    if (start) {
        col = start->x;
        row = start->y;
    } else {
        m_columnSums.resize(std::size_t(W));
        m_rowSums.resize(std::size_t(H));
        // The first profile buffer holds one corrected row at a time before it holds profile 0.
        SumPositive(frame, corr, 0, W, 0, H, profile0, m_columnSums.data(), m_rowSums.data());
        col = std::min(std::max(LastArgMax(m_columnSums.data(), W), 1), W - 3);
        row = LastArgMax(m_rowSums.data(), H);
    }
    // A start from a centroid of another area, or a frame narrower than four columns, stays on
    // a pixel of the frame.
    col = std::clamp(col, 0, W - 1);
    row = std::clamp(row, 0, H - 1);

    CrossProfiles(frame, corr, row, col, 0, W, 0, H, profile0, profile1);
    const auto [max0, at0] = FirstMax(profile0, W);
    const auto [max1, at1] = FirstMax(profile1, H);
    m_peak.max = {max0, max1};
    m_peak.pos = {static_cast<std::uint16_t>(at0), static_cast<std::uint16_t>(at1)};
    m_profile = {profile0, profile1};
    m_length = {W, H};
    if (max0 - 1 <= threshold || max1 - 1 <= threshold) return false;
    m_bHavePeak = true;
    return true;
}

int CBeamTracker::CountEdgePixels(const FrameView& frame, const PixelCorrection& corr, int left, int top, int right,
                                  int bottom, int level, int direction) {
    int count = 0;
    ForEdges(
        frame, corr, left, top, right, bottom, direction, [] {},
        [&count, level](std::int16_t v) { count += v > level; });
    return count;
}

bool CBeamTracker::AutoTrackArea(const FrameView& frame, const PixelCorrection& corr, RECT* p, int level) {
    *p = {};
    if (!m_bHavePeak || !frame.IsValid() || m_length[0] != frame.size.width || m_length[1] != frame.size.height)
        return false;
    const int W = frame.size.width, H = frame.size.height;
    int step[2] = {1, 1}, lo[2] = {0, 0}, hi[2] = {0, 0};
    const int extent[2] = {W, H};
    for (int axis = 0; axis < 2; ++axis) {
        float width = 0.0f;
        if (!HalfWidth(m_profile[axis], m_length[axis], m_peak.max[axis], m_peak.pos[axis], &width)) return false;
        const int d = static_cast<int>(width + 0.5f);
        step[axis] = std::max(d / 10, 1);
        const int e = d > 2 ? 2 * d : 6;
        lo[axis] = std::max(m_peak.pos[axis] - e, 0);
        hi[axis] = std::min(m_peak.pos[axis] + e, extent[axis] - 1);
    }
    RECT r{lo[0], lo[1], hi[0], hi[1]};
    const RECT whole{0, 0, W - 1, H - 1};
    if (r != whole) Grow(frame, corr, r, whole, step[0], step[1], level, CountEdgePairs, 1);
    r.left = step[0] * (r.left / step[0]);
    r.right = std::min(step[0] * (r.right / step[0] + 1), W - 1);
    r.top = step[1] * (r.top / step[1]);
    r.bottom = std::min(step[1] * (r.bottom / step[1] + 1), H - 1);
    *p = r;
    return true;
}

bool CBeamTracker::FindBeamInRect(const FrameView& frame, const PixelCorrection& corr, int left, int top, int right,
                                  int bottom, int threshold, int level, RECT* p, std::int16_t* profile0,
                                  std::int16_t* profile1) {
    *p = {};
    if (!frame.IsValid() || !profile0 || !profile1) return false;
    const int W = frame.size.width, H = frame.size.height;
    // The search rectangle is cut at the frame's edges.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, W);
    bottom = std::min(bottom, H);
    if (right <= left || bottom <= top) return false;
    const int n0 = right - left, n1 = bottom - top;
    m_columnSums.resize(std::size_t(std::max(n0, W)));
    m_rowSums.resize(std::size_t(std::max(n1, H)));
    SumPositive(frame, corr, left, right, top, bottom, profile0, m_columnSums.data(), m_rowSums.data());
    const int col = left + LastArgMax(m_columnSums.data(), n0);
    const int row = top + LastArgMax(m_rowSums.data(), n1);

    CrossProfiles(frame, corr, row, col, left, right, top, bottom, profile0, profile1);
    const auto [max0, at0] = FirstMax(profile0, n0);
    const auto [max1, at1] = FirstMax(profile1, n1);
    if (std::min(max0, max1) <= threshold) return false;
    float w0 = 0.0f, w1 = 0.0f;
    if (!HalfWidth(profile0, n0, max0, at0, &w0) || !HalfWidth(profile1, n1, max1, at1, &w1)) return false;

    const float widths[2] = {w0, w1};
    const int at[2] = {at0, at1}, length[2] = {n0, n1}, origin[2] = {left, top};
    int step[2], lo[2], hi[2];
    for (int axis = 0; axis < 2; ++axis) {
        step[axis] = std::max(static_cast<int>(widths[axis] / 10.0f + 0.5f), 1);
        const int half = static_cast<int>(widths[axis] * 2.5211f + 0.5f);
        lo[axis] = origin[axis] + std::max(at[axis] - half, 0);
        hi[axis] = origin[axis] + std::min(at[axis] + half, length[axis] - 1);
    }
    RECT r{lo[0], lo[1], hi[0], hi[1]};
    // The edges grow inside the search rectangle and are read on pixels of the frame.
    Grow(frame, corr, r, RECT{left, top, std::min(right, W - 1), std::min(bottom, H - 1)}, step[0], step[1], level,
         CBeamTracker::CountEdgePixels, 6);
    *p = r;
    return true;
}
