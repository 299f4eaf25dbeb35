// Moments, centroid, beam axes and 4-sigma widths.
//
// One pass over the image. The baseline version masks each pixel by the threshold and adds it
// to its column sum, its row's sum and, with the second moments, to the row's sum of
// value * x: the column sums give the x moments, the row sums the y moments, the row's
// value * x sums the mixed moment. The vector versions form each row's sums of value, value * x
// and value * x^2 instead (see AccumulateLanes). Every sum is an integer (16-bit products in
// 32-bit lanes inside blocks whose length bounds them, 64-bit per row, 128-bit over the
// image), so the moments are exact, every version gives the same ones, and the central moments
// are formed from exact integers.
#include "mirovex.h"
#include "mirovex_internal.h"
#include "vectorpath.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace mirovex_detail;

namespace {

using Int128 = __int128;

constexpr int kBlock = 256;

std::atomic<int> g_fullScale{4095};

struct RawMoments {
    Int128 n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
};

// Two rows at a time: adds the masked pixels of both rows to the column sums and gives each
// row's sum and, when kMixed, its sum of value * x. `rowB` may be a row of zeros.
template <bool kMixed>
void AccumulateRowPair(const std::int16_t* rowA, const std::int16_t* rowB, int width, std::int16_t level,
                       std::int32_t* col, std::int64_t sum[2], std::int64_t sumX[2]) {
    std::int64_t s0[2] = {0, 0}, s1[2] = {0, 0};
    int x = 0;
#if defined(__SSE2__)
    // 8 pixels per step: the masked values go into 32-bit lanes by _mm_madd_epi16 (with ones
    // for the sums, with the column's offset inside its block for value * x, and interleaved
    // with the other row for the column sums). Inside a block of 256 columns no lane can
    // overflow: |v| * 255 * 2 * 32 < 2^31.
    const bool all = level == INT16_MIN;
    const __m128i below = _mm_set1_epi16(static_cast<std::int16_t>(all ? INT16_MIN : level - 1));
    const __m128i allMask = _mm_set1_epi16(all ? -1 : 0);
    const __m128i ones = _mm_set1_epi16(1);
    const int vecEnd = width & ~7;
    for (int b = 0; b < vecEnd; b += kBlock) {
        const int n = std::min(kBlock, vecEnd - b);
        __m128i a0 = _mm_setzero_si128(), b0 = _mm_setzero_si128();
        __m128i a1 = _mm_setzero_si128(), b1 = _mm_setzero_si128();
        __m128i xl = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        const __m128i eight = _mm_set1_epi16(8);
        for (int i = 0; i < n; i += 8) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowA + b + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowB + b + i));
            const __m128i ma = _mm_and_si128(va, _mm_or_si128(_mm_cmpgt_epi16(va, below), allMask));
            const __m128i mb = _mm_and_si128(vb, _mm_or_si128(_mm_cmpgt_epi16(vb, below), allMask));
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(ma, ones));
            b0 = _mm_add_epi32(b0, _mm_madd_epi16(mb, ones));
            if constexpr (kMixed) {
                a1 = _mm_add_epi32(a1, _mm_madd_epi16(ma, xl));
                b1 = _mm_add_epi32(b1, _mm_madd_epi16(mb, xl));
                xl = _mm_add_epi16(xl, eight);
            }
            __m128i* c = reinterpret_cast<__m128i*>(col + b + i);
            const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(ma, mb), ones);
            const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(ma, mb), ones);
            _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), lo));
            _mm_storeu_si128(c + 1, _mm_add_epi32(_mm_loadu_si128(c + 1), hi));
        }
        alignas(16) std::int32_t lanes[4][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), a0);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), b0);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), a1);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), b1);
        const std::int64_t blockSum[2] = {std::int64_t(lanes[0][0]) + lanes[0][1] + lanes[0][2] + lanes[0][3],
                                          std::int64_t(lanes[1][0]) + lanes[1][1] + lanes[1][2] + lanes[1][3]};
        for (int r = 0; r < 2; ++r) {
            s0[r] += blockSum[r];
            if constexpr (kMixed)
                s1[r] += static_cast<std::int64_t>(b) * blockSum[r] + lanes[2 + r][0] + lanes[2 + r][1] +
                         lanes[2 + r][2] + lanes[2 + r][3];
        }
    }
    x = vecEnd;
#endif
    for (; x < width; ++x) {
        const std::int16_t va = rowA[x], vb = rowB[x];
        const std::int32_t ma = va >= level ? va : 0;
        const std::int32_t mb = vb >= level ? vb : 0;
        col[x] += ma + mb;
        s0[0] += ma;
        s0[1] += mb;
        if constexpr (kMixed) {
            s1[0] += static_cast<std::int64_t>(ma) * x;
            s1[1] += static_cast<std::int64_t>(mb) * x;
        }
    }
    for (int r = 0; r < 2; ++r) {
        sum[r] = s0[r];
        sumX[r] = s1[r];
    }
}

template <bool kSecond>
RawMoments Accumulate(const std::int16_t* image, int width, int height, std::int16_t level) {
    RawMoments r;
    std::vector<std::int32_t> col(static_cast<std::size_t>(width), 0);
    const std::vector<std::int16_t> zeros(static_cast<std::size_t>(width), 0);
    for (int y = 0; y < height; y += 2) {
        const std::int16_t* rowA = image + static_cast<std::size_t>(y) * width;
        const std::int16_t* rowB = y + 1 < height ? rowA + width : zeros.data();
        std::int64_t s0[2], s1[2];
        AccumulateRowPair<kSecond>(rowA, rowB, width, level, col.data(), s0, s1);
        for (int k = 0; k < 2 && y + k < height; ++k) {
            const std::int64_t yy = y + k;
            r.n += s0[k];
            r.sy += static_cast<Int128>(s0[k]) * yy;
            if constexpr (kSecond) {
                r.syy += static_cast<Int128>(s0[k]) * (yy * yy);
                r.sxy += static_cast<Int128>(s1[k]) * yy;
            }
        }
    }
    for (int x = 0; x < width; ++x) {
        const std::int64_t c = col[static_cast<std::size_t>(x)];
        r.sx += static_cast<Int128>(c) * x;
        if constexpr (kSecond) r.sxx += static_cast<Int128>(c) * (static_cast<std::int64_t>(x) * x);
    }
    return r;
}

#if VANTREL_HAVE_AVX2_PATH
// The vector versions take the image row by row and never need the column sums: per row they
// form S0 = sum v, S1 = sum v x and S2 = sum v x^2 (exact, 64-bit), and the y moments follow
// from the row sums (sum v y = sum y S0, sum v y^2 = sum y^2 S0, sum v x y = sum y S1,
// sum v x^2 = sum S2), so every version gives the same integers.
//
// Inside a row the x weights cost additions only. The row is taken in chunks of kChunk
// vectors of W pixels (16 with AVX2, 32 with AVX-512); the masked pixels of vector k of a chunk
// are paired by a 16-bit multiply-add into W/2 32-bit lanes, lane i holding
// P = v(2i) + v(2i + 1), and Q = v(2i + 1) is the odd pixel, sign-extended: relative to the
// chunk's first column the pixel lies at W k + 2i + e (e = 0, 1). Running sums over the chunk,
// each updated from the others' values before the vector (so the five additions do not wait
// for each other),
//     N += M;  M += L;  L += P;      MQ += LQ;  LQ += Q,
// leave per lane, with c = m - k and m = kChunk - 1: L = sum P, M = sum c P,
// N = sum c (c - 1)/2 P, LQ = sum Q and MQ = sum c Q. Hence sum k P = m L - M,
// sum k^2 P = m^2 L - (2m - 1) M + 2N and sum k Q = m LQ - MQ, and the chunk's sums relative
// to its first column are fixed combinations of the lanes:
//     sum v x   = (2i + W m) L - W M + LQ,
//     sum v x^2 = (4i^2 + 4i W m + W^2 m^2) L - (4i W + W^2 (2m - 1)) M + 2 W^2 N
//                 + (4i + 1 + 2 W m) LQ - 2 W MQ.
// These combinations are linear, so they are not formed row by row: each chunk's lanes are
// widened to 64 bits and added, with the weights y and y^2 where the moments need them, to that
// chunk's sums over the rows (ChunkSums), which FoldChunks combines with the lane weights into
// 128-bit moments every kFoldRows rows and at the end.
// A shorter last chunk is read as a full one whose first vectors were zeros: the sums are the
// same, its first column lies further left. With AVX-512 the row's last pixels are one partial
// vector whose missing pixels read as zeros.
//
// Overflow: |P| <= 2 * 32768 = 2^16 and |Q| <= 2^15 for any 16-bit pixels. After n <= kChunk
// vectors |L| <= 2^16 n, |M| <= 2^16 n(n-1)/2 and |N| <= 2^16 (n+1)n(n-1)/6; with kChunk = 57,
// |N| <= 2^16 * 30856 = 2 022 178 816 < 2^31, the largest of the five (|MQ| <= 2^15 * 1596).
// The chunk length depends neither on the width nor on W, so this holds up to the widest image.
// The y weights are below 2^28 and every lane below 2^31, so the 32 x 32-bit products are exact;
// the 64-bit sums over kFoldRows rows stay below 2^61; the lane weights (below 2^22) are
// applied in 128 bits.
constexpr int kChunk = 57;

VANTREL_BEGIN_AVX2
namespace lanes_avx2 {
struct Ops {
    using Vec = __m256i;  // 16 pixels; 8 pairs in 32-bit lanes
    using Wide = __m256i; // kHalf of those lanes in 64 bits
    static constexpr int kPixels = 16, kHalf = 4;
    static constexpr bool kPartialLoads = false;
    static Vec Zero() { return _mm256_setzero_si256(); }
    static Vec Fill16(std::int16_t v) { return _mm256_set1_epi16(v); }
    static Vec Load(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Vec LoadPart(const std::int16_t*, int) { return Zero(); } // never called: no masked loads
    static Vec Keep(Vec v, Vec below) { return _mm256_and_si256(v, _mm256_cmpgt_epi16(v, below)); }
    static Vec Add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec Pairs(Vec v, Vec ones) { return _mm256_madd_epi16(v, ones); }
    static Vec Odd(Vec v) { return _mm256_srai_epi32(v, 16); }
    static Wide Widen(Vec v, int h) {
        return _mm256_cvtepi32_epi64(h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
    }
    static Wide WideZero() { return _mm256_setzero_si256(); }
    static Wide FillWide(std::int64_t v) { return _mm256_set1_epi64x(v); }
    static void StoreWide(std::int64_t* p, Wide v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static Wide Add64(Wide a, Wide b) { return _mm256_add_epi64(a, b); }
    static Wide Mul(Wide a, Wide b) { return _mm256_mul_epi32(a, b); }
};
#include "mirovex_moments_lanes.inc"
} // namespace lanes_avx2
VANTREL_END

#if VANTREL_HAVE_AVX512_PATH
VANTREL_BEGIN_AVX512
namespace lanes_avx512 {
struct Ops {
    using Vec = __m512i;  // 32 pixels; 16 pairs in 32-bit lanes
    using Wide = __m512i; // kHalf of those lanes in 64 bits
    static constexpr int kPixels = 32, kHalf = 8;
    static constexpr bool kPartialLoads = true;
    static Vec Zero() { return _mm512_setzero_si512(); }
    static Vec Fill16(std::int16_t v) { return _mm512_set1_epi16(v); }
    static Vec Load(const std::int16_t* p) { return _mm512_loadu_si512(p); }
    // The first n < 32 pixels from p, zeros after them; nothing past them is read.
    static Vec LoadPart(const std::int16_t* p, int n) {
        return _mm512_maskz_loadu_epi16(static_cast<__mmask32>((1u << n) - 1u), p);
    }
    static Vec Keep(Vec v, Vec below) { return _mm512_maskz_mov_epi16(_mm512_cmpgt_epi16_mask(v, below), v); }
    static Vec Add(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
    static Vec Pairs(Vec v, Vec ones) { return _mm512_madd_epi16(v, ones); }
    static Vec Odd(Vec v) { return _mm512_srai_epi32(v, 16); }
    static Wide Widen(Vec v, int h) {
        return _mm512_cvtepi32_epi64(h == 0 ? _mm512_castsi512_si256(v) : _mm512_extracti64x4_epi64(v, 1));
    }
    static Wide WideZero() { return _mm512_setzero_si512(); }
    static Wide FillWide(std::int64_t v) { return _mm512_set1_epi64(v); }
    static void StoreWide(std::int64_t* p, Wide v) { _mm512_store_si512(p, v); }
    static Wide Add64(Wide a, Wide b) { return _mm512_add_epi64(a, b); }
    static Wide Mul(Wide a, Wide b) { return _mm512_mul_epi32(a, b); }
};
#include "mirovex_moments_lanes.inc"
} // namespace lanes_avx512
VANTREL_END
#endif
#endif

RawMoments AccumulateBest(const std::int16_t* image, int width, int height, std::int16_t level, bool second) {
#if VANTREL_HAVE_AVX512_PATH
    if (vectorpath::UseAvx512()) return lanes_avx512::Accumulate(image, width, height, level, second);
#endif
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) return lanes_avx2::Accumulate(image, width, height, level, second);
#endif
    return second ? Accumulate<true>(image, width, height, level) : Accumulate<false>(image, width, height, level);
}

// (n * sab - sa * sb) / n^2 from exact integers.
double Central(Int128 n, Int128 sab, Int128 sa, Int128 sb) {
    const Int128 num = n * sab - sa * sb;
    const double dn = static_cast<double>(n);
    return static_cast<double>(num) / (dn * dn);
}

bool MomentsUsable(const MirovexMoments* m, bool needSecond) {
    if (m == nullptr || m->nTotalCounts <= 0 || (m->nFlags & 1) == 0) return false;
    if (needSecond) {
        if ((m->nFlags & 2) == 0) return false;
        if (!std::isfinite(m->fMu20) || !std::isfinite(m->fMu02) || !std::isfinite(m->fMu11)) return false;
    }
    return true;
}

// Principal second moments (major first) and the major axis angle.
void Principal(const MirovexMoments& m, double& lMajor, double& lMinor, double& angle) {
    const double a = m.fMu20, b = m.fMu02, c = m.fMu11;
    const double half = 0.5 * (a - b);
    const double root = std::sqrt(half * half + c * c);
    const double mean = 0.5 * (a + b);
    lMajor = mean + root;
    lMinor = mean - root;
    if (!(root > 1.0e-4 * std::fabs(mean))) {
        angle = 0.0;
        return;
    }
    angle = 0.5 * std::atan2(2.0 * c, a - b); // (-pi/2, pi/2]
}

} // namespace

namespace mirovex_detail {
int FullScale() { return g_fullScale.load(std::memory_order_relaxed); }
} // namespace mirovex_detail

int Mirovex_Init(std::uint16_t fullScale) {
    if (fullScale == 0 || fullScale > 32767) return 0;
    g_fullScale.store(fullScale, std::memory_order_relaxed);
    return 1;
}

void Mirovex_Exit() { g_fullScale.store(4095, std::memory_order_relaxed); }

int Mirovex_GetMoments(const std::int16_t* image, int width, int height, int threshold, MirovexMoments* moments,
                       int flags) {
    if (moments == nullptr) return 0;
    *moments = MirovexMoments{};
    std::int16_t level = 0;
    if (!ImageUsable(image, width, height) || (flags & 1) == 0 || !CountLevel(threshold, level)) return 0;
    const bool second = (flags & 2) != 0;
    const RawMoments r = AccumulateBest(image, width, height, level, second);
    // With 16-bit pixels and at most 16384 x 16384 of them these fit 64 bits.
    moments->nTotalCounts = static_cast<std::int64_t>(r.n);
    moments->nSumX = static_cast<std::int64_t>(r.sx);
    moments->nSumY = static_cast<std::int64_t>(r.sy);
    moments->nThreshold = level;
    moments->nFlags = flags & 3;
    if (r.n <= 0) return 0;
    if (second) {
        moments->fMu20 = static_cast<float>(Central(r.n, r.sxx, r.sx, r.sx));
        moments->fMu02 = static_cast<float>(Central(r.n, r.syy, r.sy, r.sy));
        moments->fMu11 = static_cast<float>(Central(r.n, r.sxy, r.sx, r.sy));
    }
    return 1;
}

int Mirovex_GetCentroid(const MirovexMoments* moments, float centroid[2]) {
    if (centroid == nullptr || !MomentsUsable(moments, false)) return 0;
    const double n = static_cast<double>(moments->nTotalCounts);
    const float x = static_cast<float>(static_cast<double>(moments->nSumX) / n);
    const float y = static_cast<float>(static_cast<double>(moments->nSumY) / n);
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    centroid[0] = x;
    centroid[1] = y;
    return 1;
}

int Mirovex_GetAngles(const MirovexMoments* moments, float angles[2]) {
    if (angles == nullptr || !MomentsUsable(moments, true)) return 0;
    double lMajor = 0, lMinor = 0, angle = 0;
    Principal(*moments, lMajor, lMinor, angle);
    angles[0] = static_cast<float>(angle);
    angles[1] = static_cast<float>(angle + std::numbers::pi / 2);
    return 1;
}

namespace {

// A bound of the area (a whole number) as a place on an axis of `size` places, kept to
// -1..size: the moments of a frame of a few extreme pixels put the area's edges far off the
// frame, beyond what an int holds.
int AxisIndex(double bound, int size) { return static_cast<int>(std::clamp(bound, -1.0, static_cast<double>(size))); }

// The moments of every pixel of the rectangle [x0, x1] x [y0, y1]: its pixels copied out and
// taken by the moments' own pass, so they are exact integers in every version.
BeamRegion RectangleMoments(const std::int16_t* image, int width, int x0, int y0, int x1, int y1) {
    thread_local std::vector<std::int16_t> inside;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    inside.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(image + static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(width) + x0, w,
                    inside.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w));
    const RawMoments r = AccumulateBest(inside.data(), w, h, INT16_MIN, true);
    BeamRegion m{x0, y0, x1, y1, 0, 0, 0, 0, 0, static_cast<double>(r.n)};
    if (r.n <= 0) return m;
    const double n = static_cast<double>(r.n);
    m.x = x0 + static_cast<double>(r.sx) / n;
    m.y = y0 + static_cast<double>(r.sy) / n;
    m.a = Central(r.n, r.sxx, r.sx, r.sx);
    m.b = Central(r.n, r.syy, r.sy, r.sy);
    m.c = Central(r.n, r.sxy, r.sx, r.sy);
    return m;
}

} // namespace

namespace mirovex_detail {

// The integration area of the beam: the rectangle about its centroid whose sides are three
// times its 4-sigma widths along x and y, every pixel inside it counted, the negative noise of
// a corrected image with it (which averages out). It starts from the moments of the counting
// pixels and is worked out again from the pixels inside it until it holds the same pixels
// twice (to a column or row at its edges), or stops moving. The threshold only finds the beam: the wings below it, which it
// would cut off and so make a dim beam narrower than it is, lie inside the area and count; at
// three times its width a Gaussian keeps its width to within a millionth.
bool FindBeamRegion(const std::int16_t* image, int width, int height, double x, double y, double a, double b, double c,
                    BeamRegion& region) {
    constexpr double kHalfSide = 1.5 * 4.0; // in sigmas: half of three times the 4-sigma width
    constexpr int kPasses = 12;
    constexpr double kGrowth2 = 1.5 * 1.5; // the widest the area may make the beam, squared
    BeamRegion m{0, 0, -1, -1, x, y, a, b, c, 0};
    bool found = false;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (!(m.a > 0.0) || !(m.b > 0.0)) return found;
        const double hx = kHalfSide * std::sqrt(m.a), hy = kHalfSide * std::sqrt(m.b);
        const double left = std::ceil(m.x - hx), right = std::floor(m.x + hx);
        const double top = std::ceil(m.y - hy), bottom = std::floor(m.y + hy);
        if (!(left <= right) || !(top <= bottom)) return found; // no pixel, or moments that are no numbers
        const int x0 = std::max(0, AxisIndex(left, width)), x1 = std::min(width - 1, AxisIndex(right, width));
        const int y0 = std::max(0, AxisIndex(top, height)), y1 = std::min(height - 1, AxisIndex(bottom, height));
        if (x0 > x1 || y0 > y1) return found;
        // The same pixels again, or but a column or row at an edge of the area, where the noise
        // can move it to and fro: settled.
        if (found && std::abs(x0 - m.x0) <= 1 && std::abs(x1 - m.x1) <= 1 && std::abs(y0 - m.y0) <= 1 &&
            std::abs(y1 - m.y1) <= 1)
            break;
        const BeamRegion next = RectangleMoments(image, width, x0, y0, x1, y1);
        if (!(next.sum > 0.0) || !(next.a > 0.0) || !(next.b > 0.0) || !(next.a * next.b - next.c * next.c > 0.0))
            return found;
        // An area that keeps growing holds more than the beam: a frame left with an offset (no
        // background subtracted, or one that no longer fits) adds it over every pixel, and the
        // moments of that pedestal grow with the area. Wings below the threshold widen a beam
        // by a few percent; half as wide again is no beam's own, and the beam is measured on
        // its counting pixels instead.
        if (next.a > kGrowth2 * a || next.b > kGrowth2 * b) return false;
        const bool settled = std::fabs(next.a - m.a) + std::fabs(next.b - m.b) <= 1.0e-6 * (m.a + m.b);
        m = next;
        region = m;
        found = true;
        if (settled) break;
    }
    return found;
}

bool FindBeamRegion(const std::int16_t* image, int width, int height, std::int16_t level, BeamRegion& region) {
    const RawMoments r = AccumulateBest(image, width, height, level, true);
    if (r.n <= 0) return false;
    const double n = static_cast<double>(r.n);
    return FindBeamRegion(image, width, height, static_cast<double>(r.sx) / n, static_cast<double>(r.sy) / n,
                          Central(r.n, r.sxx, r.sx, r.sx), Central(r.n, r.syy, r.sy, r.sy),
                          Central(r.n, r.sxy, r.sx, r.sy), region);
}

} // namespace mirovex_detail

int Mirovex_GetBeamRegion(const std::int16_t* image, int width, int height, const MirovexMoments* moments,
                          RECT* region) {
    if (region == nullptr) return 0;
    *region = RECT{};
    std::int16_t level = 0;
    if (!ImageUsable(image, width, height) || !MomentsUsable(moments, false) || !CountLevel(moments->nThreshold, level))
        return 0;
    BeamRegion r{};
    bool found = false;
    if (MomentsUsable(moments, true)) {
        const double total = static_cast<double>(moments->nTotalCounts);
        found = FindBeamRegion(image, width, height, static_cast<double>(moments->nSumX) / total,
                               static_cast<double>(moments->nSumY) / total, moments->fMu20, moments->fMu02,
                               moments->fMu11, r);
    } else {
        found = FindBeamRegion(image, width, height, level, r);
    }
    if (!found) return 0;
    *region = RECT{r.x0, r.y0, r.x1 + 1, r.y1 + 1};
    return 1;
}

int Mirovex_Get4SigmaWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy,
                                const MirovexMoments* moments, int elliptic, float widths[2]) {
    if (widths == nullptr || !ImageUsable(image, width, height) || !PointInside(cx, cy, width, height) ||
        !MomentsUsable(moments, true))
        return 0;
    const double total = static_cast<double>(moments->nTotalCounts);
    // A beam whose integration area cannot be worked out keeps the counting pixels' moments.
    MirovexMoments inside = *moments;
    BeamRegion m{};
    if (FindBeamRegion(image, width, height, static_cast<double>(moments->nSumX) / total,
                       static_cast<double>(moments->nSumY) / total, moments->fMu20, moments->fMu02, moments->fMu11,
                       m)) {
        inside.fMu20 = static_cast<float>(m.a);
        inside.fMu02 = static_cast<float>(m.b);
        inside.fMu11 = static_cast<float>(m.c);
    }
    double a = inside.fMu20, b = inside.fMu02;
    if (elliptic) {
        double angle = 0;
        Principal(inside, a, b, angle);
    }
    if (!(a > 0.0) || !(b > 0.0)) return 0;
    widths[0] = static_cast<float>(4.0 * std::sqrt(a));
    widths[1] = static_cast<float>(4.0 * std::sqrt(b));
    return 1;
}
