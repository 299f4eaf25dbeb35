// Slit-scan and encircled-energy widths, and the slit projection they and the slit profile
// share.
#include "mirovex.h"
#include "mirovex_internal.h"
#include "vectorpath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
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

// One row's share of a shifted slit axis: pixel x splits into bins x and x + 1 of `out` by
// keep and phi (R holds the masked row with a zero on either side). The same operations in
// the same order per bin in either version, so both give the same bits.
VANTREL_KERNEL_BODY void SplitRowBody(float* __restrict out, const float* __restrict R, int width, float keep,
                                      float phi) {
    for (int k = 0; k <= width; ++k) out[k] += keep * R[k + 1] + phi * R[k];
}

VANTREL_KERNEL_BODY void MaskRowBody(const std::int16_t* __restrict row, int width, std::int16_t level,
                                     float* __restrict out) {
    for (int x = 0; x < width; ++x) {
        const std::int16_t v = row[x];
        out[x] = static_cast<float>(v >= level ? v : 0);
    }
}

void SplitRowBaseline(float* out, const float* R, int width, float keep, float phi) {
    SplitRowBody(out, R, width, keep, phi);
}

#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 void SplitRowAvx2(float* out, const float* R, int width, float keep, float phi) {
    SplitRowBody(out, R, width, keep, phi);
}
VANTREL_TARGET_AVX2 void MaskRowAvx2(const std::int16_t* row, int width, std::int16_t level, float* out) {
    int x = 0;
    const bool all = level == INT16_MIN;
    const __m256i below = _mm256_set1_epi16(static_cast<std::int16_t>(all ? INT16_MIN : level - 1));
    const __m256i allMask = _mm256_set1_epi16(all ? -1 : 0);
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i m = _mm256_and_si256(v, _mm256_or_si256(_mm256_cmpgt_epi16(v, below), allMask));
        const __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(m));
        const __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(m, 1));
        _mm256_storeu_ps(out + x, _mm256_cvtepi32_ps(lo));
        _mm256_storeu_ps(out + x + 8, _mm256_cvtepi32_ps(hi));
    }
    MaskRowBody(row + x, width - x, level, out + x);
}
#endif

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
#if VANTREL_HAVE_AVX2_PATH
    const bool avx2 = vectorpath::UseAvx2();
    auto maskRow = avx2 ? MaskRowAvx2 : MaskRowToFloat;
    auto splitRow = avx2 ? SplitRowAvx2 : SplitRowBaseline;
#else
    auto maskRow = MaskRowToFloat;
    auto splitRow = SplitRowBaseline;
#endif
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row = image + static_cast<std::size_t>(y) * width;
        maskRow(row, width, level, R + 1);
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
                splitRow(w.acc.data() + n, R, width, keep, phi);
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

namespace {

constexpr float kBinsPerPixel = 8.0f;
// Four interleaved histograms (by column modulo 4), so neighbouring pixels of a row that fall
// in one bin do not wait for each other's store.
constexpr int kCopies = 4;

// One row of the encircled-energy histogram. Only the counting pixels that are not 0 add
// anything, and with noise under a threshold they are few: the row is first packed into their
// columns and values, and only those get a radius and a bin. The radius is the single-precision
// sqrt((x - xc)^2 + dy2), binned at kBinsPerPixel and limited to the last bin, the same in
// both versions; the sums are integers, so the order of the additions does not matter.
struct EncircledRow {
    const std::int16_t* row;
    int width;
    std::int16_t level;
    float xc, dy2;
    int maxBin;
    std::int32_t* xs;   // width + 8 entries of scratch
    std::int32_t* vs;   // width + 8
    std::int32_t* bins; // width + 8
    std::int64_t* hist;
};

void BinCompactedSse2(const EncircledRow& r, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 vxc = _mm_set1_ps(r.xc), vdy2 = _mm_set1_ps(r.dy2);
    const __m128 scale = _mm_set1_ps(kBinsPerPixel), top = _mm_set1_ps(static_cast<float>(r.maxBin));
    const __m128i three = _mm_set1_epi32(kCopies - 1);
    for (; i + 4 <= count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.xs + i));
        const __m128 d = _mm_sub_ps(_mm_cvtepi32_ps(x), vxc);
        const __m128 rad = _mm_mul_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(d, d), vdy2)), scale);
        const __m128i b = _mm_cvttps_epi32(_mm_min_ps(rad, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r.bins + i),
                         _mm_add_epi32(_mm_slli_epi32(b, 2), _mm_and_si128(x, three)));
    }
#endif
    for (; i < count; ++i) {
        const int x = r.xs[i];
        const float d = static_cast<float>(x) - r.xc;
        const int b = static_cast<int>(std::sqrt(d * d + r.dy2) * kBinsPerPixel);
        r.bins[i] = std::min(b, r.maxBin) * kCopies + (x & (kCopies - 1));
    }
}

void EncircledRowBaseline(const EncircledRow& r) {
    const std::int16_t* row = r.row;
    const std::int16_t level = r.level;
    std::int32_t* xs = r.xs;
    std::int32_t* vs = r.vs;
    int count = 0;
    for (int x = 0; x < r.width; ++x) {
        const std::int16_t v = row[x];
        xs[count] = x;
        vs[count] = v;
        count += (v >= level) & (v != 0);
    }
    BinCompactedSse2(r, count);
    const std::int32_t* bins = r.bins;
    std::int64_t* hist = r.hist;
    for (int i = 0; i < count; ++i) hist[bins[i]] += vs[i];
}

#if VANTREL_HAVE_AVX2_PATH
// For every 8-bit mask, the lanes of its set bits in order: the permutation that packs them.
struct PackTable {
    alignas(32) std::int32_t lanes[256][8];
    PackTable() {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int b = 0; b < 8; ++b)
                if (m & (1 << b)) lanes[m][k++] = b;
            for (; k < 8; ++k) lanes[m][k] = 0;
        }
    }
};
const PackTable g_pack;

VANTREL_TARGET_AVX2 void EncircledRowAvx2(const EncircledRow& r) {
    // Locals, so the stores into the scratch are not taken to change the row's description.
    const std::int16_t* row = r.row;
    const int width = r.width;
    std::int32_t* xs = r.xs;
    std::int32_t* vs = r.vs;
    std::int32_t* bins = r.bins;
    std::int64_t* hist = r.hist;
    const int maxBin = r.maxBin;
    int count = 0;
    int x = 0;
    const __m256i below = _mm256_set1_epi32(static_cast<std::int32_t>(r.level) - 1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i xv = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i eight = _mm256_set1_epi32(8);
    // No branch on an empty mask: with noise the masks are too irregular to predict.
    for (; x + 8 <= width; x += 8, xv = _mm256_add_epi32(xv, eight)) {
        const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
        const __m256i keep = _mm256_andnot_si256(_mm256_cmpeq_epi32(v, zero), _mm256_cmpgt_epi32(v, below));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
        const __m256i perm = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_pack.lanes[mask]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + count), _mm256_permutevar8x32_epi32(xv, perm));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(vs + count), _mm256_permutevar8x32_epi32(v, perm));
        count += __builtin_popcount(mask);
    }
    for (; x < width; ++x) {
        const std::int16_t v = row[x];
        xs[count] = x;
        vs[count] = v;
        count += (v >= r.level) & (v != 0);
    }
    int i = 0;
    const __m256 vxc = _mm256_set1_ps(r.xc), vdy2 = _mm256_set1_ps(r.dy2);
    const __m256 scale = _mm256_set1_ps(kBinsPerPixel), top = _mm256_set1_ps(static_cast<float>(maxBin));
    const __m256i three = _mm256_set1_epi32(kCopies - 1);
    for (; i + 8 <= count; i += 8) {
        const __m256i xi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xs + i));
        const __m256 d = _mm256_sub_ps(_mm256_cvtepi32_ps(xi), vxc);
        const __m256 rad = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(d, d), vdy2)), scale);
        const __m256i b = _mm256_cvttps_epi32(_mm256_min_ps(rad, top));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i),
                            _mm256_add_epi32(_mm256_slli_epi32(b, 2), _mm256_and_si256(xi, three)));
    }
    for (; i < count; ++i) {
        const int xi = xs[i];
        const float d = static_cast<float>(xi) - r.xc;
        const int b = static_cast<int>(std::sqrt(d * d + r.dy2) * kBinsPerPixel);
        bins[i] = std::min(b, maxBin) * kCopies + (xi & (kCopies - 1));
    }
    for (int k = 0; k < count; ++k) hist[bins[k]] += vs[k];
}
#endif

} // namespace

// Radii of the counting pixels about the centroid, binned at kBinsPerPixel in one pass; the
// cumulative sum is read at (1000 - k)/1000 of the total for every level and interpolated
// inside the bin where it crosses.
int Mirovex_GetEncircledEnergyWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy,
                                         const MirovexMoments* moments, int levelCount, const std::uint16_t* levels,
                                         float* widths0, float* widths1) {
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
    std::vector<std::int64_t> hist(static_cast<std::size_t>(nb) * kCopies, 0);
    const std::size_t scratch = static_cast<std::size_t>(width) + 8;
    std::vector<std::int32_t> xs(scratch), vs(scratch), bins(scratch);
    EncircledRow er{nullptr, width, level, xc, 0.0f, nb - 1, xs.data(), vs.data(), bins.data(), hist.data()};
#if VANTREL_HAVE_AVX2_PATH
    const bool avx2 = vectorpath::UseAvx2();
#endif
    for (int y = 0; y < height; ++y) {
        er.row = image + static_cast<std::size_t>(y) * width;
        const float dy = y - yc;
        er.dy2 = dy * dy;
#if VANTREL_HAVE_AVX2_PATH
        if (avx2) {
            EncircledRowAvx2(er);
            continue;
        }
#endif
        EncircledRowBaseline(er);
    }
    const std::int64_t* h = hist.data();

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
