// Slit-scan widths: the outermost crossings of each clip level on the slit projections along
// two axes.
#include "mirovex.h"
#include "mirovex_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace mirovex_detail;

namespace {

// The largest bin, in independent lanes: one comparison after another would each wait for the
// last (the bins are finite, so the order does not change the result).
double LargestBin(const std::vector<double>& bins) {
    const double* b = bins.data();
    const std::size_t n = bins.size();
    double largest = b[0];
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128d m0 = _mm_set1_pd(b[0]), m1 = m0, m2 = m0, m3 = m0;
    for (; i + 8 <= n; i += 8) {
        m0 = _mm_max_pd(m0, _mm_loadu_pd(b + i));
        m1 = _mm_max_pd(m1, _mm_loadu_pd(b + i + 2));
        m2 = _mm_max_pd(m2, _mm_loadu_pd(b + i + 4));
        m3 = _mm_max_pd(m3, _mm_loadu_pd(b + i + 6));
    }
    const __m128d m = _mm_max_pd(_mm_max_pd(m0, m1), _mm_max_pd(m2, m3));
    largest = std::max(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
#endif
    for (; i < n; ++i) largest = std::max(largest, b[i]);
    return largest;
}

// Where the profile crosses `level` between the bin `out` (below it) and its neighbour `in`
// (at or above it), as the distance from `in` towards `out`, 0 .. 1. A beam's wing bends
// between its samples, and a straight line between two of them puts a crossing below the
// half-maximum too far out (on a beam of a few bins, by a good part of a percent of its
// width): the cubic through the two and the next sample on either side is followed instead,
// halving the interval it crosses in. Where a side has no further sample, or the four do not
// fall outwards, the straight line.
double Crossing(const std::vector<double>& bins, int in, int out, double level) {
    const int n = static_cast<int>(bins.size());
    const int dir = out - in; // -1 or +1
    const double b = bins[static_cast<std::size_t>(in)], a = bins[static_cast<std::size_t>(out)];
    const double linear = (b - level) / (b - a);
    const int before = in - dir, after = out + dir;
    if (before < 0 || before >= n || after < 0 || after >= n) return linear;
    // Samples at t = -1, 0, 1, 2 (t from `in` towards `out`).
    const double p0 = bins[static_cast<std::size_t>(before)], p1 = b, p2 = a,
                 p3 = bins[static_cast<std::size_t>(after)];
    // A wing falls outwards through all four; an edge (a profile that ends or steps between
    // them) keeps the straight line the samples' own shape gives.
    if (!(p0 >= p1) || !(p2 >= p3)) return linear;
    auto cubic = [&](double t) {
        return p0 * (-t * (t - 1) * (t - 2) / 6) + p1 * ((t + 1) * (t - 1) * (t - 2) / 2) +
               p2 * (-(t + 1) * t * (t - 2) / 2) + p3 * ((t + 1) * t * (t - 1) / 6);
    };
    double lo = 0, hi = 1; // cubic(lo) >= level > cubic(hi)
    for (int step = 0; step < 40; ++step) {
        const double mid = 0.5 * (lo + hi);
        (cubic(mid) >= level ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Distance between the outermost crossings of `fraction` of the peak, in bins. The scans for
// the crossings start at i from the left and at k from the right: at the ends, or where they
// stopped for a smaller fraction (a larger one is crossed no further out), and stop there.
double OutermostWidth(const std::vector<double>& bins, double peak, double fraction, int& i, int& k) {
    const double level = fraction * peak;
    const int n = static_cast<int>(bins.size());
    while (i < n && bins[static_cast<std::size_t>(i)] < level) ++i;
    while (k > i && bins[static_cast<std::size_t>(k)] < level) --k;
    if (i >= n) return 0.0;
    const double left = i > 0 ? i - Crossing(bins, i, i - 1, level) : i;
    const double right = k < n - 1 ? k + Crossing(bins, k, k + 1, level) : k;
    return right - left;
}

// The sums of the counting pixels of every row.
void RowSums(const std::int16_t* image, int width, int height, std::int16_t level, std::vector<double>& sums) {
    sums.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        std::int32_t m = 0; // at most 16384 pixels of 16 bits: below 2^29
        for (int x = 0; x < width; ++x) m += row[x] >= level ? row[x] : 0;
        sums[static_cast<std::size_t>(y)] = m;
    }
}

// The spread, in bins squared, that the split rows of a shifted axis add to the profile: a row
// whose pixels straddle two bins by the fraction q shares each pixel between them, which moves
// its mass q (1 - q) bins squared on average from where it lies; the rows' fractions as
// ProjectSlits takes them, weighed by the rows' sums. 0 along the rows (every row on the bins),
// and for an axis of bin edges.
double SplitSpread(const std::vector<double>& rowSums, int y0, double c, double s) {
    if (std::fabs(c) < kMinShift || s == 0.0 || rowSums.empty()) return 0.0;
    if (c < 0) {
        c = -c;
        s = -s;
    }
    const int height = static_cast<int>(rowSums.size());
    const double smin = std::min(-y0 * s, (height - 1 - y0) * s);
    double spread = 0, mass = 0;
    for (int y = 0; y < height; ++y) {
        const double e = 1.0 + ((y - y0) * s - smin) / c;
        const double q = e - std::floor(e);
        spread += rowSums[static_cast<std::size_t>(y)] * q * (1.0 - q);
        mass += rowSums[static_cast<std::size_t>(y)];
    }
    return mass > 0.0 ? std::clamp(spread / mass, 0.0, 0.25) : 0.0;
}

// The profile with the split rows' spread taken out to second order: a profile widened by a
// spread V holds f + V/2 f'' where the beam's own is f, so V/2 of each bin's second difference
// is taken off. A small beam at an angle is otherwise measured wider by a good part of a
// percent.
void TakeOutSpread(std::vector<double>& bins, double spread) {
    if (!(spread > 0.0) || bins.size() < 3) return;
    thread_local std::vector<double> kept;
    kept = bins;
    const double h = 0.5 * spread;
    for (std::size_t k = 1; k + 1 < bins.size(); ++k)
        bins[k] = kept[k] - h * (kept[k + 1] - 2.0 * kept[k] + kept[k - 1]);
}

} // namespace

int Mirovex_GetSlitScanWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy, int threshold,
                                  const float angles[2], int levelCount, const std::uint16_t* levels, int method,
                                  float* widths0, float* widths1) {
    if (widths0 == nullptr || widths1 == nullptr || !LevelsUsable(levelCount, levels)) return 0;
    std::fill(widths0, widths0 + levelCount, 0.0f);
    std::fill(widths1, widths1 + levelCount, 0.0f);
    std::int16_t level = 0;
    if (method != 1 || angles == nullptr || !ImageUsable(image, width, height) || !PointInside(cx, cy, width, height) ||
        !AngleUsable(angles[0]) || !AngleUsable(angles[1]) || !CountLevel(threshold, level))
        return 0;

    // Kept by the thread, so their buffers are not taken again for every frame.
    thread_local SlitAxis axes[2];
    for (int a = 0; a < 2; ++a) {
        const double c = std::cos(static_cast<double>(angles[a]));
        const double s = std::sin(static_cast<double>(angles[a]));
        axes[a].cosA = c;
        axes[a].sinA = s;
        axes[a].step = 1.0 / std::max(std::fabs(c), std::fabs(s));
    }
    ProjectSlits(image, width, height, level, cx, cy, axes, 2);
    // An axis along the rows puts every row on the bins (and one of bin edges splits none): only
    // a tilted shifted axis needs the rows' sums.
    auto split = [](const SlitAxis& ax) { return std::fabs(ax.cosA) >= kMinShift && ax.sinA != 0.0; };
    thread_local std::vector<double> rowSums;
    rowSums.clear();
    if (split(axes[0]) || split(axes[1])) RowSums(image, width, height, level, rowSums);
    for (int a = 0; a < 2; ++a) TakeOutSpread(axes[a].bins, SplitSpread(rowSums, cy, axes[a].cosA, axes[a].sinA));

    double peak[2];
    for (int a = 0; a < 2; ++a) {
        peak[a] = LargestBin(axes[a].bins);
        if (!(peak[a] > 0.0)) return 0;
    }
    // The levels from the smallest up, so each one's scans start at the last one's crossings.
    std::vector<int> order;
    for (int k = 0; k < levelCount; ++k)
        if (LevelUsable(levels[k])) order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [levels](int a, int b) { return levels[a] < levels[b]; });
    int from[2] = {0, 0};
    int to[2] = {static_cast<int>(axes[0].bins.size()) - 1, static_cast<int>(axes[1].bins.size()) - 1};
    for (const int k : order) {
        const double fraction = levels[k] / 1000.0;
        float* out[2] = {widths0 + k, widths1 + k};
        for (int a = 0; a < 2; ++a) {
            const float w =
                static_cast<float>(OutermostWidth(axes[a].bins, peak[a], fraction, from[a], to[a]) * axes[a].h);
            *out[a] = std::isfinite(w) ? w : 0.0f;
        }
    }
    return 1;
}
