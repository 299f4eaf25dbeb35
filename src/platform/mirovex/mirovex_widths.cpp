// Slit-scan and encircled-energy widths, and the slit projection they and the slit profile
// share.
#include "mirovex.h"
#include "mirovex_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace mirovex_detail;

namespace {

// out[x] = row[x] when it counts, else 0.
void MaskRowToFloat(const std::int16_t* row, int width, std::int16_t level, float* out) {
    int x = 0;
#if defined(__SSE2__)
    const bool all = level == INT16_MIN;
    const __m128i below = _mm_set1_epi16(static_cast<std::int16_t>(all ? INT16_MIN : level - 1));
    const __m128i allMask = _mm_set1_epi16(all ? -1 : 0);
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i m = _mm_and_si128(v, _mm_or_si128(_mm_cmpgt_epi16(v, below), allMask));
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(m, m), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(m, m), 16);
        _mm_storeu_ps(out + x, _mm_cvtepi32_ps(lo));
        _mm_storeu_ps(out + x + 4, _mm_cvtepi32_ps(hi));
    }
#endif
    for (; x < width; ++x) {
        const std::int16_t v = row[x];
        out[x] = static_cast<float>(v >= level ? v : 0);
    }
}

} // namespace

namespace mirovex_detail {

// Two ways, chosen per axis by how long a pixel is along u (|cos|):
// - |cos| >= 1/16: bins of length |cos|, so every pixel covers exactly one bin length and all
//   pixels of a row share the fraction by which they straddle two bins: the row is added,
//   shifted and linearly split, into a float accumulator (a vectorisable loop over the row).
// - otherwise each row covers only a short piece of u: bins of the given step, and per row only
//   the bin edges inside that piece are visited, reading the row's prefix sum there. The
//   cumulative values are summed over the rows (g), whole rows left of an edge go into a
//   difference array (dsum), and a bin is the difference of the cumulative values at its
//   edges.
void ProjectSlits(const std::int16_t* image, int width, int height, std::int16_t level, int x0, int y0, SlitAxis* axes,
                  int axisCount) {
    constexpr double kMinShift = 1.0 / 16;
    struct Work {
        bool shift = false;
        bool flipped = false; // shift: projected on -u, reversed at the end
        double c = 0, s = 0;
        // shift
        double smin = 0;
        std::vector<float> acc;
        // edges
        double kx = 0, ky = 0, d = 0, invD = 0;
        bool point = false, forward = true;
        int tlo = 0;
        std::vector<double> g, dsum;
        int nb = 0;
    };
    Work work[2];
    bool needPrefix = false;
    for (int a = 0; a < axisCount; ++a) {
        SlitAxis& ax = axes[a];
        Work& w = work[a];
        w.c = ax.cosA;
        w.s = ax.sinA;
        if (std::fabs(w.c) >= kMinShift) {
            w.shift = true;
            w.flipped = w.c < 0;
            if (w.flipped) {
                w.c = -w.c;
                w.s = -w.s;
            }
            const double s0 = -y0 * w.s, s1 = (height - 1 - y0) * w.s;
            w.smin = std::min(s0, s1);
            const double emax = 1.0 + (std::max(s0, s1) - w.smin) / w.c;
            w.nb = static_cast<int>(std::ceil(emax)) + width + 3;
            w.acc.assign(static_cast<std::size_t>(w.nb), 0.0f);
            continue;
        }
        needPrefix = true;
        w.kx = ax.cosA / ax.step;
        w.ky = ax.sinA / ax.step;
        w.d = std::fabs(w.kx);
        w.point = w.d < 1.0e-9;
        w.invD = w.point ? 0.0 : 1.0 / w.d;
        w.forward = w.kx >= 0;
        // Bin coordinate (t + 1/2) of the image's corners.
        double lo = std::numeric_limits<double>::max(), hi = -lo;
        for (double cx : {-0.5 - x0, width - 0.5 - x0})
            for (double cy : {-0.5 - y0, height - 0.5 - y0}) {
                const double b = cx * w.kx + cy * w.ky + 0.5;
                lo = std::min(lo, b);
                hi = std::max(hi, b);
            }
        w.tlo = static_cast<int>(std::floor(lo)) - 1;
        w.nb = static_cast<int>(std::floor(hi)) - w.tlo + 2;
        w.g.assign(static_cast<std::size_t>(w.nb) + 2, 0.0);
        w.dsum.assign(static_cast<std::size_t>(w.nb) + 2, 0.0);
    }

    // The masked row as floats with a zero on either side, and its prefix sums.
    std::vector<float> rowBuf(static_cast<std::size_t>(width) + 2, 0.0f);
    float* R = rowBuf.data();
    std::vector<std::int32_t> prefix(static_cast<std::size_t>(width) + 1, 0);
    std::int32_t* P = prefix.data();
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row = image + static_cast<std::size_t>(y) * width;
        MaskRowToFloat(row, width, level, R + 1);
        std::int32_t total = 0;
        if (needPrefix) {
            for (int x = 0; x < width; ++x) {
                const std::int16_t v = row[x];
                total += v >= level ? v : 0;
                P[x + 1] = total;
            }
        }
        for (int a = 0; a < axisCount; ++a) {
            Work& w = work[a];
            if (w.shift) {
                // Pixel x covers [x + e, x + e + 1) in bins of length c.
                const double e = 1.0 + ((y - y0) * w.s - w.smin) / w.c;
                const int n = static_cast<int>(e);
                const float phi = static_cast<float>(e - n);
                const float keep = 1.0f - phi;
                float* out = w.acc.data() + n;
                for (int k = 0; k <= width; ++k) out[k] += keep * R[k + 1] + phi * R[k];
                continue;
            }
            if (total == 0) continue;
            const double base = -x0 * w.kx + (y - y0) * w.ky + 0.5 - w.tlo;
            if (w.point) {
                const int j = static_cast<int>(std::floor(base)) + 1;
                w.dsum[static_cast<std::size_t>(std::clamp(j, 0, w.nb + 1))] += total;
                continue;
            }
            const double left = (w.forward ? base : base + (width - 1) * w.kx) - 0.5 * w.d;
            const double right = left + width * w.d;
            const int j0 = std::max(0, static_cast<int>(std::ceil(left)));
            const int j1 = std::min(w.nb, static_cast<int>(std::floor(right)));
            double* g = w.g.data();
            for (int j = j0; j <= j1; ++j) {
                double z = (j - left) * w.invD;
                if (!w.forward) z = width - z;
                z = std::clamp(z, 0.0, static_cast<double>(width));
                const int i = std::min(static_cast<int>(z), width - 1);
                const double fr = z - i;
                const double cum = P[i] + fr * (P[i + 1] - P[i]);
                g[j] += w.forward ? cum : total - cum;
            }
            w.dsum[static_cast<std::size_t>(j1 + 1)] += total;
        }
    }

    for (int a = 0; a < axisCount; ++a) {
        Work& w = work[a];
        SlitAxis& ax = axes[a];
        std::vector<double>& bins = ax.bins;
        bins.assign(static_cast<std::size_t>(w.nb), 0.0);
        if (w.shift) {
            // Bin k starts at u = smin - x0 c + (k - 1.5) c (on -u when flipped).
            ax.h = w.c;
            const double start = w.smin - x0 * w.c - 1.5 * w.c;
            for (int k = 0; k < w.nb; ++k)
                bins[static_cast<std::size_t>(w.flipped ? w.nb - 1 - k : k)] = w.acc[static_cast<std::size_t>(k)];
            ax.u0 = w.flipped ? -(start + w.nb * w.c) : start;
            continue;
        }
        ax.h = ax.step;
        ax.u0 = (w.tlo - 0.5) * ax.step;
        double run = 0.0;
        double prev = 0.0;
        for (int j = 0; j <= w.nb; ++j) {
            run += w.dsum[static_cast<std::size_t>(j)];
            const double gj = w.g[static_cast<std::size_t>(j)] + run;
            if (j > 0) bins[static_cast<std::size_t>(j - 1)] = gj - prev;
            prev = gj;
        }
    }
}

} // namespace mirovex_detail

namespace {

bool LevelUsable(std::uint16_t k) { return k >= 1 && k <= 999; }

bool LevelsUsable(int levelCount, const std::uint16_t* levels) {
    if (levels == nullptr || levelCount < 1 || levelCount > kMaxCount) return false;
    return std::any_of(levels, levels + levelCount, LevelUsable);
}

// Distance between the outermost crossings of `fraction` of the peak, in bins.
double OutermostWidth(const std::vector<double>& bins, double peak, double fraction) {
    const double level = fraction * peak;
    const int n = static_cast<int>(bins.size());
    int i = 0;
    while (i < n && bins[static_cast<std::size_t>(i)] < level) ++i;
    int k = n - 1;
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

    SlitAxis axes[2];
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
        peak[a] = *std::max_element(axes[a].bins.begin(), axes[a].bins.end());
        if (!(peak[a] > 0.0)) return 0;
    }
    for (int k = 0; k < levelCount; ++k) {
        if (!LevelUsable(levels[k])) continue;
        const double fraction = levels[k] / 1000.0;
        float* out[2] = {widths0 + k, widths1 + k};
        for (int a = 0; a < 2; ++a) {
            const float w = static_cast<float>(OutermostWidth(axes[a].bins, peak[a], fraction) * axes[a].h);
            *out[a] = std::isfinite(w) ? w : 0.0f;
        }
    }
    return 1;
}

// Radii of the counting pixels about the centroid, binned at kBinsPerPixel; the cumulative sum
// is read at (1000 - k)/1000 of the total and interpolated inside the bin where it crosses.
int Mirovex_GetEncircledEnergyWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy,
                                         const MirovexMoments* moments, int levelCount, const std::uint16_t* levels,
                                         float* widths0, float* widths1) {
    constexpr float kBinsPerPixel = 8.0f;
    if (widths0 == nullptr || widths1 == nullptr || !LevelsUsable(levelCount, levels)) return 0;
    std::fill(widths0, widths0 + levelCount, 0.0f);
    std::fill(widths1, widths1 + levelCount, 0.0f);
    float centre[2];
    std::int16_t level = 0;
    if (!ImageUsable(image, width, height) || !PointInside(cx, cy, width, height) ||
        !Mirovex_GetCentroid(moments, centre) || !CountLevel(moments->nThreshold, level))
        return 0;
    const float xc = centre[0], yc = centre[1];
    if (!(std::fabs(xc) < 2.0f * kMaxSide) || !(std::fabs(yc) < 2.0f * kMaxSide)) return 0;

    // The farthest pixel centre from the centroid bounds the bins.
    const float fx = std::max(std::fabs(xc), std::fabs(width - 1 - xc));
    const float fy = std::max(std::fabs(yc), std::fabs(height - 1 - yc));
    const int nb = static_cast<int>(std::sqrt(fx * fx + fy * fy) * kBinsPerPixel) + 2;
    // Four interleaved histograms (by column modulo 4), so neighbouring pixels of a row that
    // fall in one bin do not wait for each other's store.
    constexpr int kCopies = 4;
    std::vector<std::int64_t> hist(static_cast<std::size_t>(nb) * kCopies, 0);
    std::vector<float> dx2(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        const float d = x - xc;
        dx2[static_cast<std::size_t>(x)] = d * d;
    }
    std::vector<std::int32_t> bin(static_cast<std::size_t>(width));
    std::vector<std::int32_t> masked(static_cast<std::size_t>(width));
    std::int32_t* mp = masked.data();
    std::int64_t* h = hist.data();
    const int maxBin = nb - 1;
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row = image + static_cast<std::size_t>(y) * width;
        const float dy = y - yc;
        const float dy2 = dy * dy;
        std::int32_t* bp = bin.data();
        const float* d2 = dx2.data();
        int x = 0;
#if defined(__SSE2__)
        const __m128 vdy2 = _mm_set1_ps(dy2);
        const __m128 scale = _mm_set1_ps(kBinsPerPixel);
        const __m128 top = _mm_set1_ps(static_cast<float>(maxBin));
        const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i below = _mm_set1_epi32(static_cast<std::int32_t>(level) - 1);
        for (; x + 4 <= width; x += 4) {
            const __m128 r = _mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(d2 + x), vdy2)), scale);
            const __m128i b = _mm_cvttps_epi32(_mm_min_ps(r, top));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bp + x), _mm_add_epi32(_mm_slli_epi32(b, 2), lane));
            const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
            const __m128i v = _mm_srai_epi32(_mm_unpacklo_epi16(p, p), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(mp + x), _mm_and_si128(v, _mm_cmpgt_epi32(v, below)));
        }
#endif
        for (; x < width; ++x) {
            const int b = static_cast<int>(std::sqrt(d2[x] + dy2) * kBinsPerPixel);
            bp[x] = std::min(b, maxBin) * kCopies + (x & (kCopies - 1));
            const std::int16_t v = row[x];
            mp[x] = v >= level ? v : 0;
        }
        for (int k = 0; k < width; ++k) h[bp[k]] += mp[k];
    }

    std::vector<double> cum(static_cast<std::size_t>(nb) + 1, 0.0);
    std::int64_t run = 0;
    for (int b = 0; b < nb; ++b) {
        run += h[kCopies * b] + h[kCopies * b + 1] + h[kCopies * b + 2] + h[kCopies * b + 3];
        cum[static_cast<std::size_t>(b) + 1] = static_cast<double>(run);
    }
    const double total = static_cast<double>(run);
    if (!(total > 0.0)) return 0;
    int measured = 0;
    for (int k = 0; k < levelCount; ++k) {
        if (!LevelUsable(levels[k])) continue;
        const double target = (1000 - levels[k]) / 1000.0 * total;
        // cum[b] is the sum inside radius b / kBinsPerPixel.
        int b = 1;
        while (b <= nb && cum[static_cast<std::size_t>(b)] < target) ++b;
        if (b > nb) continue;
        const double lo = cum[static_cast<std::size_t>(b - 1)], hi = cum[static_cast<std::size_t>(b)];
        const double r = (b - 1 + (hi > lo ? (target - lo) / (hi - lo) : 0.0)) / kBinsPerPixel;
        widths0[k] = widths1[k] = static_cast<float>(2.0 * r);
        ++measured;
    }
    return measured > 0 ? 1 : 0;
}
