// Moments, centroid, beam axes and 4-sigma widths.
//
// One pass over the image. The baseline version masks each pixel by the threshold and adds it
// to its column sum, its row's sum and, with the second moments, to the row's sum of
// value * x: the column sums give the x moments, the row sums the y moments, the row's
// value * x sums the mixed moment. The AVX2 version forms each row's sums of value, value * x
// and value * x^2 instead (see AccumulateAvx2). Every sum is an integer (16-bit products in
// 32-bit lanes inside blocks whose length bounds them, 64-bit per row, 128-bit over the
// image), so the moments are exact, both versions give the same ones, and the central moments
// are formed from exact integers.
#include "mirovex.h"
#include "mirovex_internal.h"
#include "vectorpath.h"

#include <algorithm>
#include <atomic>
#include <climits>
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
// The AVX2 version takes the image row by row and never needs the column sums: per row it
// forms S0 = sum v, S1 = sum v x and S2 = sum v x^2 (exact, 64-bit), and the y moments follow
// from the row sums (sum v y = sum y S0, sum v y^2 = sum y^2 S0, sum v x y = sum y S1,
// sum v x^2 = sum S2), so both versions give the same integers.
//
// Inside a row the x weights cost additions only. The row is taken in chunks of kChunk
// vectors; the masked 16 pixels of vector k of a chunk are paired by _mm256_madd_epi16 into
// eight 32-bit lanes, lane i holding P = v(2i) + v(2i + 1), and Q = v(2i + 1) is the odd pixel,
// sign-extended: relative to the chunk's first column the pixel lies at 16 k + 2i + e
// (e = 0, 1). Running sums over the chunk, each updated from the others' values before the
// vector (so the five additions do not wait for each other),
//     N += M;  M += L;  L += P;      MQ += LQ;  LQ += Q,
// leave per lane, with c = m - k and m = kChunk - 1: L = sum P, M = sum c P,
// N = sum c (c - 1)/2 P, LQ = sum Q and MQ = sum c Q. Hence sum k P = m L - M,
// sum k^2 P = m^2 L - (2m - 1) M + 2N and sum k Q = m LQ - MQ, and the chunk's sums relative
// to its first column are fixed combinations of the lanes (ChunkWeights). A shorter last
// chunk is read as a full one whose first vectors were zeros: the sums are the same, its
// first column lies further left.
//
// Overflow: |P| <= 2 * 32768 = 2^16 and |Q| <= 2^15 for any 16-bit pixels. After n <= kChunk
// vectors |L| <= 2^16 n, |M| <= 2^16 n(n-1)/2 and |N| <= 2^16 (n+1)n(n-1)/6; with kChunk = 57,
// |N| <= 2^16 * 30856 = 2 022 178 816 < 2^31, the largest of the five (|MQ| <= 2^15 * 1596).
// The chunk length does not depend on the width, so this holds up to the widest image. The
// weighted lanes are formed in 64 bits: every factor is below 2^31 (the weights below 2^20),
// and |S2| <= 16384 * 2^15 * 16383^2 < 2^57 for a whole row.
constexpr int kChunk = 57;

// The per-lane weights of L, M and LQ in a chunk's sum of v * x and of v * x^2 (x relative to
// its first column), as 64-bit lanes 0-3 and 4-7; those of N and MQ are 512 and -32.
struct ChunkWeights {
    __m256i s1L[2], s2L[2], s2M[2], s2Q[2];
    VANTREL_TARGET_AVX2 ChunkWeights() {
        constexpr std::int64_t m = kChunk - 1;
        for (int h = 0; h < 2; ++h) {
            alignas(32) std::int64_t a[4], b[4], c[4], d[4];
            for (int j = 0; j < 4; ++j) {
                const std::int64_t i = 4 * h + j;
                a[j] = 2 * i + 16 * m;
                b[j] = 4 * i * i + 64 * i * m + 256 * m * m;
                c[j] = -(64 * i + 512 * m - 256);
                d[j] = 4 * i + 1 + 32 * m;
            }
            s1L[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(a));
            s2L[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(b));
            s2M[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
            s2Q[h] = _mm256_load_si256(reinterpret_cast<const __m256i*>(d));
        }
    }
};

VANTREL_TARGET_AVX2 inline __m256i Lanes64(__m256i v, int h) {
    return _mm256_cvtepi32_epi64(h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
}

VANTREL_TARGET_AVX2 inline std::int64_t Sum64(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
}

template <bool kSecond, bool kAll>
VANTREL_TARGET_AVX2 RawMoments AccumulateAvx2(const std::int16_t* image, int width, int height, std::int16_t level) {
    RawMoments r;
    const int vectors = width / 16;
    const __m256i below = _mm256_set1_epi16(static_cast<std::int16_t>(kAll ? INT16_MIN : level - 1));
    const __m256i ones = _mm256_set1_epi16(1);
    const ChunkWeights w;
    for (int y = 0; y < height; ++y) {
        const std::int16_t* row = image + static_cast<std::size_t>(y) * width;
        std::int64_t s0 = 0, s1 = 0, s2 = 0;
        for (int k0 = 0; k0 < vectors; k0 += kChunk) {
            const int n = std::min(kChunk, vectors - k0);
            const std::int16_t* p = row + 16 * k0;
            __m256i L = _mm256_setzero_si256(), M = L, N = L, LQ = L, MQ = L;
            for (int k = 0; k < n; ++k) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16 * k));
                const __m256i mv = kAll ? v : _mm256_and_si256(v, _mm256_cmpgt_epi16(v, below));
                if constexpr (kSecond) {
                    N = _mm256_add_epi32(N, M);
                    MQ = _mm256_add_epi32(MQ, LQ);
                }
                M = _mm256_add_epi32(M, L);
                L = _mm256_add_epi32(L, _mm256_madd_epi16(mv, ones));
                LQ = _mm256_add_epi32(LQ, _mm256_srai_epi32(mv, 16));
            }
            __m256i c0 = _mm256_setzero_si256(), c1 = c0, c2 = c0;
            for (int h = 0; h < 2; ++h) {
                const __m256i l = Lanes64(L, h), m = Lanes64(M, h), lq = Lanes64(LQ, h);
                c0 = _mm256_add_epi64(c0, l);
                c1 = _mm256_add_epi64(c1, _mm256_add_epi64(_mm256_mul_epi32(l, w.s1L[h]), lq));
                c1 = _mm256_sub_epi64(c1, _mm256_slli_epi64(m, 4));
                if constexpr (kSecond) {
                    const __m256i nn = Lanes64(N, h), mq = Lanes64(MQ, h);
                    c2 = _mm256_add_epi64(
                        c2, _mm256_add_epi64(_mm256_mul_epi32(l, w.s2L[h]), _mm256_mul_epi32(m, w.s2M[h])));
                    c2 = _mm256_add_epi64(c2,
                                          _mm256_add_epi64(_mm256_mul_epi32(lq, w.s2Q[h]), _mm256_slli_epi64(nn, 9)));
                    c2 = _mm256_sub_epi64(c2, _mm256_slli_epi64(mq, 5));
                }
            }
            // Sums relative to column x0 (left of the chunk's first one when it is short).
            const std::int64_t x0 = 16 * static_cast<std::int64_t>(k0 + n - kChunk);
            const std::int64_t t0 = Sum64(c0), t1 = Sum64(c1);
            s0 += t0;
            s1 += x0 * t0 + t1;
            if constexpr (kSecond) s2 += x0 * x0 * t0 + 2 * x0 * t1 + Sum64(c2);
        }
        for (int x = 16 * vectors; x < width; ++x) {
            const std::int16_t v = row[x];
            const std::int64_t m = (kAll || v >= level) ? v : 0;
            s0 += m;
            s1 += m * x;
            if constexpr (kSecond) s2 += m * x * x;
        }
        const std::int64_t yy = y;
        r.n += s0;
        r.sx += s1;
        r.sy += static_cast<Int128>(s0) * yy;
        if constexpr (kSecond) {
            r.sxx += s2;
            r.syy += static_cast<Int128>(s0) * (yy * yy);
            r.sxy += static_cast<Int128>(s1) * yy;
        }
    }
    return r;
}
#endif

RawMoments AccumulateBest(const std::int16_t* image, int width, int height, std::int16_t level, bool second) {
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) {
        const bool all = level == INT16_MIN;
        if (second)
            return all ? AccumulateAvx2<true, true>(image, width, height, level)
                       : AccumulateAvx2<true, false>(image, width, height, level);
        return all ? AccumulateAvx2<false, true>(image, width, height, level)
                   : AccumulateAvx2<false, false>(image, width, height, level);
    }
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

int Mirovex_Get4SigmaWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy,
                                const MirovexMoments* moments, int elliptic, float widths[2]) {
    if (widths == nullptr || !ImageUsable(image, width, height) || !PointInside(cx, cy, width, height) ||
        !MomentsUsable(moments, true))
        return 0;
    double a = moments->fMu20, b = moments->fMu02;
    if (elliptic) {
        double angle = 0;
        Principal(*moments, a, b, angle);
    }
    if (!(a > 0.0) || !(b > 0.0)) return 0;
    widths[0] = static_cast<float>(4.0 * std::sqrt(a));
    widths[1] = static_cast<float>(4.0 * std::sqrt(b));
    return 1;
}
