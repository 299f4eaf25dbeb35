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

// Distance between the outermost crossings of `fraction` of the peak, in bins. The scans for
// the crossings start at i from the left and at k from the right: at the ends, or where they
// stopped for a smaller fraction (a larger one is crossed no further out), and stop there.
double OutermostWidth(const std::vector<double>& bins, double peak, double fraction, int& i, int& k) {
    const double level = fraction * peak;
    const int n = static_cast<int>(bins.size());
    while (i < n && bins[static_cast<std::size_t>(i)] < level) ++i;
    while (k > i && bins[static_cast<std::size_t>(k)] < level) --k;
    if (i >= n) return 0.0;
    double left = i;
    if (i > 0) {
        const double a = bins[static_cast<std::size_t>(i - 1)], b = bins[static_cast<std::size_t>(i)];
        left = i - (b - level) / (b - a);
    }
    double right = k;
    if (k < n - 1) {
        const double a = bins[static_cast<std::size_t>(k + 1)], b = bins[static_cast<std::size_t>(k)];
        right = k + (b - level) / (b - a);
    }
    return right - left;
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
