// Slit-scan and encircled-energy widths, and the slit projection they and the slit profile
// share.
#include "mirovex.h"
#include "mirovex_internal.h"
#include "vectorpath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace mirovex_detail;

namespace {

// A row's pixels straddle two bins by the same fraction, held in 1/kSplitOne: a pixel of value
// v adds (kSplitOne - q) v to its first bin and q v to the next, in integers, so every sum is
// exact and the order of the additions does not matter.
constexpr int kSplitOne = 1 << 14;
// Bins go in groups of 16, stored as the group's 8 even bins, then its 8 odd ones: a pair of
// neighbour pixels (v[j - 1], v[j]) sits in one 32-bit lane of the masked row, so one
// multiply-add of 16-bit pairs gives 8 even bins and the same one a pixel further the odd ones.
constexpr int kGroup = 16;
// The AVX-512 version takes two groups at once: in its accumulator they stand as their 16 even
// bins, then their 16 odd ones, and its flush puts them back as two groups. Every version's
// block spans whole pairs of groups.
constexpr int kWide = 2 * kGroup;
// Rows taken together by the split kernel, so each group of the accumulator is loaded and
// stored once for all of them.
constexpr int kStepRows = 4;
// Zeros on either side of a masked row: the groups of kStepRows rows taken together read up to
// 64 pixels (pairs of groups from a start rounded down, and the pixels of the pair after the
// last), plus the rows' difference in shift (at most 17 bins a row), past the ends of any of
// them. Whole cache lines, so the rows start on one.
constexpr int kPad = 128;
// Rows added into a small accumulator of 32-bit sums (it stays in the L1 cache) before it goes
// into the axis' sums; sooner when the next rows could overflow it. A multiple of kStepRows.
constexpr int kBlockRows = 64;

int GroupFloor(int v) { return v & ~(kGroup - 1); }
int GroupCeil(int v) { return (v + kGroup - 1) & ~(kGroup - 1); }
int WideCeil(int v) { return (v + kWide - 1) & ~(kWide - 1); }

// A masked row: the largest |value| and the span of pixels outside which every value is 0
// (first > last when they all are).
struct MaskedRow {
    int largest = 0;
    int first = 0, last = -1;
};

// out[x] = row[x] when it counts, else 0, for x from `from` on; gives the largest |out[x]|.
VANTREL_KERNEL_BODY int MaskRowTail(const std::int16_t* row, int from, int width, std::int16_t level, std::int16_t* out,
                                    int largest) {
    for (int x = from; x < width; ++x) {
        const std::int16_t v = row[x] >= level ? row[x] : std::int16_t(0);
        out[x] = v;
        largest = std::max(largest, std::abs(static_cast<int>(v)));
    }
    return largest;
}

// The row's description from its masked values (with kPad zeros on either side) and the
// largest |value|. The span is found in steps of 32 pixels, long enough that on a row of noise
// the first step nearly always ends the search.
MaskedRow Describe(const std::int16_t* out, int width, int largest) {
    constexpr int kStep = 32;
    MaskedRow r;
    r.largest = largest;
    if (largest == 0) return r;
    auto any = [out](int x) {
#if defined(__SSE2__)
        const auto* p = reinterpret_cast<const __m128i*>(out + x);
        const __m128i o = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                       _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        return _mm_movemask_epi8(_mm_cmpeq_epi16(o, _mm_setzero_si128())) != 0xffff;
#else
        return std::any_of(out + x, out + x + kStep, [](std::int16_t v) { return v != 0; });
#endif
    };
    int x = 0;
    while (!any(x)) x += kStep;
    r.first = x;
    x = width - kStep;
    while (!any(x)) x -= kStep;
    r.last = std::min(width - 1, x + kStep - 1);
    return r;
}

// The largest |value| from the lanes' largest and smallest values.
int Largest(const std::int16_t* hi, const std::int16_t* lo, int lanes) {
    int largest = 0;
    for (int i = 0; i < lanes; ++i) largest = std::max({largest, static_cast<int>(hi[i]), -static_cast<int>(lo[i])});
    return largest;
}

// kPositive: the level is above 0, so no counting value is negative.
template <bool kPositive>
MaskedRow MaskRowBaseline(const std::int16_t* row, int width, std::int16_t level, std::int16_t* out) {
    int x = 0;
    int largest = 0;
#if defined(__SSE2__)
    const bool all = level == INT16_MIN;
    const __m128i below = _mm_set1_epi16(static_cast<std::int16_t>(all ? INT16_MIN : level - 1));
    const __m128i allMask = _mm_set1_epi16(all ? -1 : 0);
    __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
    for (; x + 8 <= width; x += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        __m128i keep = _mm_cmpgt_epi16(v, below);
        if constexpr (!kPositive) keep = _mm_or_si128(keep, allMask);
        const __m128i m = _mm_and_si128(v, keep);
        hi = _mm_max_epi16(hi, m);
        if constexpr (!kPositive) lo = _mm_min_epi16(lo, m);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), m);
    }
    alignas(16) std::int16_t h[8], l[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(h), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lo);
    largest = Largest(h, l, 8);
#endif
    return Describe(out, width, MaskRowTail(row, x, width, level, out, largest));
}

// One row as the split kernel takes it: the masked values v (readable kPad pixels past either
// end), the bin of pixel 0 and the split, q in the low and kSplitOne - q in the high 16 bits.
struct SplitRow {
    const std::int16_t* v;
    int n;
    std::int32_t pair;
};

using SplitFn = void (*)(std::int32_t*, const SplitRow*, int, int);

// Adds kRows rows to the groups [first, last) of a block accumulator: bin m takes
// q v[m - n - 1] + (kSplitOne - q) v[m - n] of each row.
template <int kRows>
void SplitRowsBaseline(std::int32_t* acc, const SplitRow* rows, int first, int last) {
#if defined(__SSE2__)
    __m128i c[kRows];
    for (int r = 0; r < kRows; ++r) c[r] = _mm_set1_epi32(rows[r].pair);
    for (int g = first; g < last; g += kGroup) {
        __m128i* a = reinterpret_cast<__m128i*>(acc + g);
        for (int k = 0; k < 2; ++k) {
            __m128i even = _mm_load_si128(a + k), odd = _mm_load_si128(a + 2 + k);
            for (int r = 0; r < kRows; ++r) {
                const std::int16_t* p = rows[r].v + (g - rows[r].n - 1 + 8 * k);
                even = _mm_add_epi32(even, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), c[r]));
                odd =
                    _mm_add_epi32(odd, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), c[r]));
            }
            _mm_store_si128(a + k, even);
            _mm_store_si128(a + 2 + k, odd);
        }
    }
#else
    for (int r = 0; r < kRows; ++r) {
        const std::int32_t q = rows[r].pair & 0xffff, keep = rows[r].pair >> 16;
        for (int g = first; g < last; g += kGroup) {
            const std::int16_t* p = rows[r].v + (g - rows[r].n - 1);
            for (int i = 0; i < kGroup / 2; ++i) {
                acc[g + i] += q * p[2 * i] + keep * p[2 * i + 1];
                acc[g + kGroup / 2 + i] += q * p[2 * i + 1] + keep * p[2 * i + 2];
            }
        }
    }
#endif
}

// Adds a block accumulator to the axis' sums and clears it (count: a multiple of 16). The sums
// are whole numbers, so the additions are exact in any order.
using FlushFn = void (*)(double*, std::int32_t*, int);

VANTREL_KERNEL_BODY void FlushBody(double* __restrict to, std::int32_t* __restrict from, int count) {
    for (int i = 0; i < count; ++i) {
        to[i] += from[i];
        from[i] = 0;
    }
}

void FlushBaseline(double* to, std::int32_t* from, int count) { FlushBody(to, from, count); }

#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 void FlushAvx2(double* to, std::int32_t* from, int count) { FlushBody(to, from, count); }

// The largest |value| over the lanes' largest and smallest values: |-32768| is 32768 as an
// unsigned 16-bit value, and the smallest of the complements is the complement of the largest.
VANTREL_TARGET_AVX2 inline int LargestOfLanes(__m256i hi, __m256i lo) {
    const __m256i mag = _mm256_max_epu16(_mm256_abs_epi16(hi), _mm256_abs_epi16(lo));
    const __m128i half = _mm_max_epu16(_mm256_castsi256_si128(mag), _mm256_extracti128_si256(mag, 1));
    return 0xffff - _mm_extract_epi16(_mm_minpos_epu16(_mm_xor_si128(half, _mm_set1_epi16(-1))), 0);
}

template <bool kPositive>
VANTREL_TARGET_AVX2 MaskedRow MaskRowAvx2(const std::int16_t* row, int width, std::int16_t level, std::int16_t* out) {
    int x = 0;
    const bool all = level == INT16_MIN;
    const __m256i below = _mm256_set1_epi16(static_cast<std::int16_t>(all ? INT16_MIN : level - 1));
    const __m256i allMask = _mm256_set1_epi16(all ? -1 : 0);
    __m256i hi = _mm256_setzero_si256(), lo = _mm256_setzero_si256();
    // Two vectors a step, so the largest values stay in their registers (no copy a step).
#pragma GCC unroll 2
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        __m256i keep = _mm256_cmpgt_epi16(v, below);
        if constexpr (!kPositive) keep = _mm256_or_si256(keep, allMask);
        const __m256i m = _mm256_and_si256(v, keep);
        hi = _mm256_max_epi16(hi, m);
        if constexpr (!kPositive) lo = _mm256_min_epi16(lo, m);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), m);
    }
    return Describe(out, width, MaskRowTail(row, x, width, level, out, LargestOfLanes(hi, lo)));
}

template <int kRows>
VANTREL_TARGET_AVX2 void SplitRowsAvx2(std::int32_t* acc, const SplitRow* rows, int first, int last) {
    __m256i c[kRows];
    const std::int16_t* v[kRows];
    for (int r = 0; r < kRows; ++r) {
        c[r] = _mm256_set1_epi32(rows[r].pair);
        v[r] = rows[r].v - rows[r].n - 1;
    }
    for (int g = first; g < last; g += kGroup) {
        __m256i* a = reinterpret_cast<__m256i*>(acc + g);
        __m256i even = _mm256_load_si256(a), odd = _mm256_load_si256(a + 1);
        for (int r = 0; r < kRows; ++r) {
            const std::int16_t* p = v[r] + g;
            even = _mm256_add_epi32(even,
                                    _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), c[r]));
            odd = _mm256_add_epi32(
                odd, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)), c[r]));
        }
        _mm256_store_si256(a, even);
        _mm256_store_si256(a + 1, odd);
    }
}

// Half k of a vector. (The zero-masked forms, as GCC 12's plain extraction and cast draw
// uninitialised-value warnings from its headers.)
template <int kHalf>
VANTREL_KERNEL_BODY VANTREL_TARGET_AVX512 __m256i Half512(__m512i v) {
    return _mm512_maskz_extracti64x4_epi64(0xff, v, kHalf);
}

// 32 values masked by the level, and taken into the lanes' largest and smallest ones.
template <bool kPositive>
VANTREL_KERNEL_BODY VANTREL_TARGET_AVX512 __m512i MaskStep512(__m512i v, __m512i level, __m512i& hi, __m512i& lo) {
    const __m512i m = _mm512_maskz_mov_epi16(_mm512_cmpge_epi16_mask(v, level), v);
    hi = _mm512_max_epi16(hi, m);
    if constexpr (!kPositive) lo = _mm512_min_epi16(lo, m);
    return m;
}

// 32 pixels a step, the row's tail by a masked load and store.
template <bool kPositive>
VANTREL_TARGET_AVX512 MaskedRow MaskRowAvx512(const std::int16_t* row, int width, std::int16_t level,
                                              std::int16_t* out) {
    const __m512i from = _mm512_set1_epi16(level);
    __m512i hi = _mm512_setzero_si512(), lo = _mm512_setzero_si512();
    int x = 0;
    for (; x + 32 <= width; x += 32)
        _mm512_storeu_si512(out + x, MaskStep512<kPositive>(_mm512_loadu_si512(row + x), from, hi, lo));
    if (x < width) {
        const __mmask32 tail = (1u << (width - x)) - 1;
        _mm512_mask_storeu_epi16(out + x, tail,
                                 MaskStep512<kPositive>(_mm512_maskz_loadu_epi16(tail, row + x), from, hi, lo));
    }
    return Describe(out, width,
                    LargestOfLanes(_mm256_max_epi16(Half512<0>(hi), Half512<1>(hi)),
                                   _mm256_min_epi16(Half512<0>(lo), Half512<1>(lo))));
}

// Pairs of groups [first, last) rounded out to whole pairs: the even bins of both groups from
// one multiply-add of the 32 pixels from p, the odd ones from those from p + 1, which are taken
// from the pixels from p and from p + 32 (the next pair's) by a permutation: one load a row
// and pair, as the unaligned loads, not the arithmetic, would set the pace.
template <int kRows>
VANTREL_TARGET_AVX512 void SplitRowsAvx512(std::int32_t* acc, const SplitRow* rows, int first, int last) {
    const __m512i nextPixel = _mm512_set_epi16(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                               14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const int start = first & ~(kWide - 1);
    __m512i c[kRows], here[kRows];
    const std::int16_t* v[kRows];
    for (int r = 0; r < kRows; ++r) {
        c[r] = _mm512_set1_epi32(rows[r].pair);
        v[r] = rows[r].v - rows[r].n - 1;
        here[r] = _mm512_loadu_si512(v[r] + start);
    }
    for (int g = start; g < last; g += kWide) {
        __m512i* a = reinterpret_cast<__m512i*>(acc + g);
        __m512i even = _mm512_load_si512(a), odd = _mm512_load_si512(a + 1);
        for (int r = 0; r < kRows; ++r) {
            const __m512i next = _mm512_loadu_si512(v[r] + g + kWide);
            even = _mm512_add_epi32(even, _mm512_madd_epi16(here[r], c[r]));
            odd = _mm512_add_epi32(odd, _mm512_madd_epi16(_mm512_permutex2var_epi16(here[r], nextPixel, next), c[r]));
            here[r] = next;
        }
        _mm512_store_si512(a, even);
        _mm512_store_si512(a + 1, odd);
    }
}

// The accumulator's pairs of groups back as two groups each, 8 bins a step.
VANTREL_TARGET_AVX512 void FlushAvx512(double* to, std::int32_t* from, int count) {
    for (int i = 0; i < count; i += kWide) {
        for (int k = 0; k < 4; ++k) {
            // Steps 0-3 of the pair: even bins of the first group, of the second, odd ones of
            // the first, of the second; they go to the first group's even and odd bins, then
            // the second's.
            std::int32_t* f = from + i + 8 * k;
            double* t = to + i + 8 * ((k & 1) * 2 + (k >> 1));
            const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(f));
            _mm512_storeu_pd(t, _mm512_add_pd(_mm512_loadu_pd(t), _mm512_maskz_cvtepi32_pd(0xff, s)));
            _mm256_store_si256(reinterpret_cast<__m256i*>(f), _mm256_setzero_si256());
        }
    }
}
#endif

// Column sums of rows that share one shift and split (an axis along the rows): the masked
// rows of a step are added column by column into `cols` over the groups [first, last), in
// 16-bit lanes while the sum of their largest |values| stays within 16 bits (then every partial
// sum is exact), widened into 32-bit sums (a column holds at most 16384 * 32768 = 2^29).
using ColumnFn = void (*)(std::int32_t*, const std::int16_t* const*, int, int, int);

// Adds the masked values of [from, to) of one row: an exact 32-bit sum (at most 2^29).
using RangeFn = std::int32_t (*)(const std::int16_t*, int, int);

void ColumnsBaseline(std::int32_t* cols, const std::int16_t* const* rows, int count, int first, int last) {
#if defined(__SSE2__)
    for (int x = first; x < last; x += 8) {
        __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + x));
        for (int r = 1; r < count; ++r)
            sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x)));
        // Sign-extended into 32 bits: the high halves from a comparison with zero.
        const __m128i sign = _mm_cmpgt_epi16(_mm_setzero_si128(), sum);
        __m128i* c = reinterpret_cast<__m128i*>(cols + x);
        _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), _mm_unpacklo_epi16(sum, sign)));
        _mm_storeu_si128(c + 1, _mm_add_epi32(_mm_loadu_si128(c + 1), _mm_unpackhi_epi16(sum, sign)));
    }
#else
    for (int x = first; x < last; ++x) {
        std::int32_t sum = 0;
        for (int r = 0; r < count; ++r) sum += rows[r][x];
        cols[x] += sum;
    }
#endif
}

std::int32_t RangeBaseline(const std::int16_t* row, int from, int to) {
    std::int32_t sum = 0;
    int x = from;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    for (; x + 8 <= to; x += 8)
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), ones));
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
    for (; x < to; ++x) sum += row[x];
    return sum;
}

#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 void ColumnsAvx2(std::int32_t* cols, const std::int16_t* const* rows, int count, int first,
                                     int last) {
    for (int x = first; x < last; x += kGroup) {
        __m256i sum = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[0] + x));
        for (int r = 1; r < count; ++r)
            sum = _mm256_add_epi16(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[r] + x)));
        __m256i* c = reinterpret_cast<__m256i*>(cols + x);
        _mm256_storeu_si256(
            c, _mm256_add_epi32(_mm256_loadu_si256(c), _mm256_cvtepi16_epi32(_mm256_castsi256_si128(sum))));
        _mm256_storeu_si256(c + 1, _mm256_add_epi32(_mm256_loadu_si256(c + 1),
                                                    _mm256_cvtepi16_epi32(_mm256_extracti128_si256(sum, 1))));
    }
}

VANTREL_TARGET_AVX2 std::int32_t RangeAvx2(const std::int16_t* row, int from, int to) {
    int x = from;
    __m256i acc = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    for (; x + 16 <= to; x += 16)
        acc = _mm256_add_epi32(acc,
                               _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)), ones));
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 1));
    std::int32_t sum = _mm_cvtsi128_si32(s);
    for (; x < to; ++x) sum += row[x];
    return sum;
}
#endif

// One version's kernels of the projection.
using MaskFn = MaskedRow (*)(const std::int16_t*, int, std::int16_t, std::int16_t*);
struct SlitKernels {
    MaskFn maskPositive, mask;
    SplitFn split[kStepRows + 1];
    FlushFn flush;
    ColumnFn columns;
    RangeFn range;
};
// (The column and range sums have no AVX-512 version: they take the AVX2 one.)
#define VANTREL_SLIT_KERNELS(V, W)                                                                                     \
    SlitKernels {                                                                                                      \
        MaskRow##V<true>, MaskRow##V<false>,                                                                           \
            {nullptr, SplitRows##V<1>, SplitRows##V<2>, SplitRows##V<3>, SplitRows##V<4>}, Flush##V, Columns##W,       \
            Range##W                                                                                                   \
    }
static_assert(kStepRows == 4, "the kernel tables list the split kernel for 1 to kStepRows rows");

const SlitKernels& ChooseSlitKernels() {
    static const SlitKernels baseline = VANTREL_SLIT_KERNELS(Baseline, Baseline);
#if VANTREL_HAVE_AVX2_PATH
    static const SlitKernels avx2 = VANTREL_SLIT_KERNELS(Avx2, Avx2), avx512 = VANTREL_SLIT_KERNELS(Avx512, Avx2);
    if (vectorpath::UseAvx512()) return avx512;
    if (vectorpath::UseAvx2()) return avx2;
#endif
    return baseline;
}
#undef VANTREL_SLIT_KERNELS

// A zeroed buffer whose first element is 64-byte aligned (a cache line).
template <typename T>
class AlignedBuffer {
public:
    void Assign(std::size_t count) {
        store_.assign(count + 64 / sizeof(T), T(0));
        const auto at = reinterpret_cast<std::uintptr_t>(store_.data());
        data_ = store_.data() + ((64 - at % 64) % 64) / sizeof(T);
    }
    T* data() { return data_; }

private:
    std::vector<T> store_;
    T* data_ = nullptr;
};

// A row's first bin (before a block's base) and its split, as SplitRow takes them.
struct SplitShift {
    int n;
    std::int32_t pair;
};

// The projection's working buffers, kept by each thread from one frame to the next: freed and
// taken again per frame, buffers of this size go back to the system and come back as fresh
// pages, which costs more than the projection.
struct SlitScratch {
    AlignedBuffer<std::int16_t> rows;
    std::vector<std::int32_t> prefix;
    AlignedBuffer<std::int32_t> acc[2];
    std::vector<SplitShift> shifts[2];
    std::vector<std::int32_t> cols[2];
};
thread_local SlitScratch t_scratch;

} // namespace

namespace mirovex_detail {

// Two ways, chosen per axis by how long a pixel is along u (|cos|):
// - |cos| >= 1/16: bins of length |cos|, so every pixel covers exactly one bin length and all
//   pixels of a row share the fraction by which they straddle two bins: the masked rows are
//   added, shifted and split, kStepRows at a time, into integer sums (vectorised over the row, only
//   between the rows' first and last counting pixels). Blocks of rows go into a small
//   accumulator that stays in the L1 cache.
// - otherwise each row covers only a short piece of u: bins of the given step, and per row only
//   the bin edges inside that piece are visited, reading the row's prefix sum there. The
//   cumulative values are summed over the rows (g), whole rows left of an edge go into a
//   difference array (dsum), and a bin is the difference of the cumulative values at its
//   edges.
void ProjectSlits(const std::int16_t* image, int width, int height, std::int16_t level, int x0, int y0, SlitAxis* axes,
                  int axisCount, bool shortcuts) {
    constexpr double kMinShift = 1.0 / 16;
    struct Work {
        bool shift = false;
        // shift: every row has the same shift and split (an axis along the rows), so the rows'
        // column sums are split once
        bool uniform = false;
        std::int32_t* cols = nullptr;
        bool flipped = false; // shift: projected on -u, reversed at the end
        double c = 0, s = 0;
        // shift: the sums in groups (in the axis' bins, whole numbers below 2^53, so exact),
        // the accumulator of the current block of rows (same layout, from the group `base` on)
        // and the largest |value| it can hold now
        double smin = 0;
        double* sums = nullptr;
        std::int32_t* acc = nullptr;
        int base = 0, used = 0, blockEnd = 0;
        const SplitShift* rows = nullptr; // per row
        std::int64_t bound = 0;
        // edges
        double kx = 0, ky = 0, d = 0, invD = 0;
        bool point = false, forward = true;
        int tlo = 0;
        std::vector<double> g, dsum;
        int nb = 0;

        // Pixel x of row y covers [x + e, x + e + 1) in bins of length c (monotonic in y).
        double invC = 1;
        double Shift(int y, int yc) const { return 1.0 + ((y - yc) * s - smin) * invC; }
        void Flush(FlushFn flush) {
            flush(sums + base, acc, used);
            bound = 0;
        }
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
            w.invC = 1.0 / w.c;
            const double emax = w.Shift(s0 > s1 ? 0 : height - 1, y0);
            w.nb = static_cast<int>(std::ceil(emax)) + width + 3;
            // A block's bins, rounded up to a pair of groups, may reach a group past the last.
            ax.bins.assign(static_cast<std::size_t>(GroupCeil(w.nb) + kGroup), 0.0);
            w.sums = ax.bins.data();
            // A block's rows shift by at most (kBlockRows - 1) s / c + 1 bins.
            const double spread = std::ceil((kBlockRows - 1) * std::fabs(w.s) / w.c);
            const int accLen = std::min(GroupCeil(w.nb), GroupCeil(width + 64 + static_cast<int>(spread))) + kGroup;
            t_scratch.acc[a].Assign(static_cast<std::size_t>(accLen));
            w.acc = t_scratch.acc[a].data();
            // Every row's shift, ahead of the rows: one after another, each would wait for the
            // chain of conversions and products of its own.
            std::vector<SplitShift>& shifts = t_scratch.shifts[a];
            shifts.resize(static_cast<std::size_t>(height));
            for (int y = 0; y < height; ++y) {
                const double e = w.Shift(y, y0);
                const int n = static_cast<int>(e);
                const int q = std::clamp(static_cast<int>((e - n) * kSplitOne + 0.5), 0, kSplitOne);
                shifts[static_cast<std::size_t>(y)] = {
                    n, static_cast<std::int32_t>(static_cast<std::uint32_t>(kSplitOne - q) << 16 |
                                                 static_cast<std::uint32_t>(q))};
            }
            w.rows = shifts.data();
            w.uniform = shortcuts && std::all_of(shifts.begin(), shifts.end(), [&](const SplitShift& r) {
                            return r.n == shifts[0].n && r.pair == shifts[0].pair;
                        });
            if (w.uniform) {
                t_scratch.cols[a].assign(static_cast<std::size_t>(WideCeil(width)), 0);
                w.cols = t_scratch.cols[a].data();
            }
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

    // kStepRows masked rows with zeros on either side, and the prefix sums of one.
    const std::size_t stride = static_cast<std::size_t>(WideCeil(width) + 2 * kPad);
    t_scratch.rows.Assign(kStepRows * stride);
    std::int16_t* M[kStepRows];
    for (int i = 0; i < kStepRows; ++i) M[i] = t_scratch.rows.data() + i * stride + kPad;
    if (needPrefix && !shortcuts) t_scratch.prefix.assign(static_cast<std::size_t>(width) + 1, 0);
    std::int32_t* P = t_scratch.prefix.data();
    const SlitKernels& kernels = ChooseSlitKernels();
    const MaskFn maskRow = level > 0 ? kernels.maskPositive : kernels.mask;
    const SplitFn* split = kernels.split;
    const FlushFn flush = kernels.flush;
    const ColumnFn columns = kernels.columns;
    const RangeFn range = kernels.range;
    for (int y = 0; y < height; y += kStepRows) {
        const int count = std::min(kStepRows, height - y);
        MaskedRow masked[kStepRows];
        bool any = false;
        for (int i = 0; i < count; ++i) {
            masked[i] = maskRow(image + static_cast<std::size_t>(y + i) * width, width, level, M[i]);
            any = any || masked[i].largest > 0;
        }
        if (!any) continue;
        for (int a = 0; a < axisCount; ++a) {
            Work& w = work[a];
            if (!w.shift) continue;
            if (w.uniform) {
                // Rows summed in 16 bits while their largest values allow it.
                const std::int16_t* take[kStepRows];
                int taken = 0, largest = 0, first = INT_MAX, last = INT_MIN;
                auto add = [&] {
                    if (taken > 0) columns(w.cols, take, taken, GroupFloor(first), GroupCeil(last + 1));
                    taken = largest = 0;
                    first = INT_MAX;
                    last = INT_MIN;
                };
                for (int i = 0; i < count; ++i) {
                    if (masked[i].largest == 0) continue;
                    if (largest + masked[i].largest > 32767) add();
                    take[taken++] = M[i];
                    largest += masked[i].largest;
                    first = std::min(first, masked[i].first);
                    last = std::max(last, masked[i].last);
                }
                add();
                continue;
            }
            if (y >= w.blockEnd) {
                // A new block: its accumulator covers the bins of its rows.
                w.Flush(flush);
                const int yEnd = std::min(height, y + kBlockRows);
                const int na = w.rows[y].n, nz = w.rows[yEnd - 1].n;
                w.base = GroupFloor(std::min(na, nz));
                w.used = WideCeil(GroupCeil(std::max(na, nz) + width + 2) - w.base);
                w.blockEnd = yEnd;
            }
            SplitRow rows[kStepRows];
            int taken = 0, first = INT_MAX, last = INT_MIN;
            auto add = [&] {
                if (taken > 0) split[taken](w.acc, rows, first, last);
                taken = 0;
                first = INT_MAX;
                last = INT_MIN;
            };
            for (int i = 0; i < count; ++i) {
                if (masked[i].largest == 0) continue;
                const std::int64_t rowBound = static_cast<std::int64_t>(kSplitOne) * masked[i].largest;
                if (w.bound + rowBound > INT32_MAX) {
                    add();
                    w.Flush(flush);
                }
                w.bound += rowBound;
                const SplitShift& shift = w.rows[y + i];
                const int at = shift.n - w.base;
                rows[taken++] = {M[i], at, shift.pair};
                first = std::min(first, GroupFloor(at + masked[i].first));
                last = std::max(last, GroupCeil(at + masked[i].last + 2));
            }
            add();
        }
        if (!needPrefix) continue;
        for (int i = 0; i < count; ++i) {
            if (masked[i].largest == 0) continue;
            const std::int16_t* m = M[i];
            // The row's sums before column k: the reference takes them all; otherwise only
            // those the edges read, walked to from the last one (the edges of a row move one way).
            std::int32_t total = 0;
            if (shortcuts) {
                total = range(m, masked[i].first, masked[i].last + 1);
            } else {
                for (int x = 0; x < width; ++x) {
                    total += m[x];
                    P[x + 1] = total;
                }
            }
            int at = 0;
            std::int32_t before = 0;
            auto sumBefore = [&](int k) {
                if (at == 0 && k > width / 2) {
                    at = width; // nearer from the row's end
                    before = total;
                }
                if (!shortcuts) return P[k];
                if (k > at) before += range(m, at, k);
                else if (k < at) before -= range(m, k, at);
                at = k;
                return before;
            };
            for (int a = 0; a < axisCount; ++a) {
                Work& w = work[a];
                if (w.shift) continue;
                const double base = -x0 * w.kx + (y + i - y0) * w.ky + 0.5 - w.tlo;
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
                    const int k = std::min(static_cast<int>(z), width - 1);
                    const double fr = z - k;
                    const std::int32_t pk = sumBefore(k), pk1 = pk + m[k];
                    const double cum = pk + fr * (pk1 - pk);
                    g[j] += w.forward ? cum : total - cum;
                }
                w.dsum[static_cast<std::size_t>(j1 + 1)] += total;
            }
        }
    }

    for (int a = 0; a < axisCount; ++a) {
        Work& w = work[a];
        SlitAxis& ax = axes[a];
        std::vector<double>& bins = ax.bins;
        if (w.uniform) {
            // Bin m takes q c[m - n - 1] + (kSplitOne - q) c[m - n] of the column sums c, which
            // the blocks of rows would have added up to the same whole numbers; it goes where
            // the groups keep it (the even bins of a group, then the odd ones).
            const int n = w.rows[0].n;
            const double q = w.rows[0].pair & 0xffff, keep = kSplitOne - (w.rows[0].pair & 0xffff);
            auto col = [&](int x) { return x >= 0 && x < width ? static_cast<double>(w.cols[x]) : 0.0; };
            for (int m = 0; m < static_cast<int>(bins.size()); ++m) {
                const int r = m & (kGroup - 1);
                bins[static_cast<std::size_t>(m - r + (r >> 1) + (r & 1) * (kGroup / 2))] =
                    keep * col(m - n) + q * col(m - n - 1);
            }
        }
        if (w.shift) {
            w.Flush(flush);
            // The groups back in the order of the bins, in units of the pixel values.
            for (std::size_t g = 0; g < bins.size(); g += kGroup) {
                double group[kGroup];
                std::copy_n(bins.begin() + static_cast<std::ptrdiff_t>(g), kGroup, group);
                for (int i = 0; i < kGroup / 2; ++i) {
                    bins[g + 2 * i] = group[i] * (1.0 / kSplitOne);
                    bins[g + 2 * i + 1] = group[kGroup / 2 + i] * (1.0 / kSplitOne);
                }
            }
            bins.resize(static_cast<std::size_t>(w.nb));
            if (w.flipped) std::reverse(bins.begin(), bins.end());
            // Bin k starts at u = smin - x0 c + (k - 1.5) c (on -u when flipped).
            ax.h = w.c;
            const double start = w.smin - x0 * w.c - 1.5 * w.c;
            ax.u0 = w.flipped ? -(start + w.nb * w.c) : start;
            continue;
        }
        bins.assign(static_cast<std::size_t>(w.nb), 0.0);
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

bool LevelsUsable(int levelCount, const std::uint16_t* levels) {
    if (levels == nullptr || levelCount < 1 || levelCount > kMaxCount) return false;
    return std::any_of(levels, levels + levelCount, LevelUsable);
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

// The encircled-energy widths.

namespace {

// Both methods below take a pixel as inside the circle of radius b / kBinsPerPixel about the
// centroid when (x - xc)^2 + (y - yc)^2 < b^2 / kBinsPerPixel^2, in double precision and in
// that order, so they give the same sum inside every bin edge b (Radius2, BinOf):
// - with a threshold of 0 or more no counting pixel is negative and the sum inside an edge
//   grows with it: one pass keeps every row's running sums (RowSums...), and for each level
//   the first edge whose sum reaches the level's share is searched (EncircledBySearch), the
//   sums inside a few edges taken row by row over the run of columns inside them
//   (SumsInside), so only the pixels of a thin ring get a radius;
// - below 0 every counting pixel is binned by its radius into a histogram.
// The width is then interpolated inside the bin where the cumulative sum crosses the share.
constexpr int kBinsPerPixel = 8;
constexpr double kBinArea = 1.0 / (kBinsPerPixel * kBinsPerPixel);

inline double Radius2(int x, double xc, double dy2) {
    const double d = x - xc;
    return d * d + dy2;
}

// The largest b with b^2 / kBinsPerPixel^2 <= r2 (the sqrt is correctly rounded, so the
// truncation is at most one too large), limited to maxBin.
inline int BinOf(double r2, int maxBin) {
    int b = static_cast<int>(std::sqrt(r2) * kBinsPerPixel);
    b -= static_cast<double>(b) * b * kBinArea > r2;
    return std::min(b, maxBin);
}

// ---- the running sums of the rows (thresholds of 0 and more)

constexpr int kSpan = 32;
// The edges one window pass (SumsInside) takes in at the most.
constexpr int kWindow = 32;

inline std::int32_t SumCounting(const std::int16_t* p, int n, std::int16_t level) {
    std::int32_t s = 0;
    for (int i = 0; i < n; ++i) s += p[i] >= level ? p[i] : 0;
    return s;
}

// What both versions keep: the image, the rows' totals and a table of `perRow` entries a row.
class RowSumsData {
public:
    const std::vector<std::int64_t>& RowTotals() const { return rowTotals_; }

protected:
    RowSumsData(const std::int16_t* image, int width, int height, std::int16_t level, int span, std::size_t perRow)
        : image_(image), width_(width), level_(level), spans_(width / span), perRow_(perRow),
          at_(new std::int32_t[static_cast<std::size_t>(height) * perRow]), rowTotals_(height) {}
    const std::int16_t* Row(int y) const { return image_ + static_cast<std::size_t>(y) * width_; }
    std::int32_t* Table(int y) const { return at_.get() + static_cast<std::size_t>(y) * perRow_; }

    const std::int16_t* image_;
    int width_;
    std::int16_t level_;
    int spans_;
    std::size_t perRow_;
    std::unique_ptr<std::int32_t[]> at_;
    std::vector<std::int64_t> rowTotals_;
};

// Baseline: per row the sums over columns [0, 32 k), k = 0 .. spans. A row's sum is below
// 16384 * 32767 < 2^29.
class RowSumsBaseline : public RowSumsData {
public:
    RowSumsBaseline(const std::int16_t* image, int width, int height, std::int16_t level)
        : RowSumsData(image, width, height, level, kSpan, static_cast<std::size_t>(width / kSpan) + 1) {
        for (int y = 0; y < height; ++y) {
            const std::int16_t* row = Row(y);
            std::int32_t* a = Table(y);
            std::int32_t run = 0;
            a[0] = 0;
            for (int k = 0; k < spans_; ++k) a[k + 1] = run += SumCounting(row + kSpan * k, kSpan, level);
            rowTotals_[static_cast<std::size_t>(y)] =
                run + SumCounting(row + kSpan * spans_, width - kSpan * spans_, level);
        }
    }
    // The sum of row y over columns [xl, xr], 0 <= xl <= xr < width.
    std::int64_t Range(int y, int xl, int xr) const { return Before(y, xr + 1) - Before(y, xl); }

private:
    std::int64_t Before(int y, int x) const {
        const int k = std::min(x / kSpan, spans_);
        return Table(y)[k] + SumCounting(Row(y) + kSpan * k, x - kSpan * k, level_);
    }
};

#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 inline std::int64_t SumLanes(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 1));
    return _mm_cvtsi128_si32(s);
}

// AVX2: per row and span of kLaneSpan columns the running sums over columns [0, kLaneSpan (k + 1))
// in eight 32-bit lanes (lane i: the columns 2i and 2i + 1 modulo 16), left unsummed so the pass
// is one addition per span; a range adds its two ends' lanes once. The spans are twice the
// baseline's: the table is written for every row but read only near the beam, and its writes
// cost more than the longer spans the ends of a range add. The pixels are multiplied by their
// comparison with the level (-1 or 0), so the lanes hold the sums negated. A lane holds at most
// 2048 pixels of a row (< 2^27) and the eight lanes of a row's range sum below 2^29.
constexpr int kLaneSpan = 64;
constexpr int kSpanVectors = kLaneSpan / 16;

// 16 pixels from p masked by the level, negated, in pairs.
VANTREL_TARGET_AVX2 inline __m256i MaskedPairs(const std::int16_t* p, __m256i below) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_madd_epi16(v, _mm256_cmpgt_epi16(v, below));
}

class RowSumsAvx2 : public RowSumsData {
public:
    VANTREL_TARGET_AVX2 RowSumsAvx2(const std::int16_t* image, int width, int height, std::int16_t level)
        : RowSumsData(image, width, height, level, kLaneSpan, static_cast<std::size_t>(width / kLaneSpan) * 8) {
        const __m256i below = _mm256_set1_epi16(static_cast<std::int16_t>(level - 1));
        const int tailVectors = (width - kLaneSpan * spans_) / 16;
        for (int y = 0; y < height; ++y) {
            const std::int16_t* row = Row(y);
            std::int32_t* a = Table(y);
            __m256i run = _mm256_setzero_si256();
            for (int k = 0; k < spans_; ++k) {
                const std::int16_t* p = row + kLaneSpan * k;
                static_assert(kSpanVectors == 4);
                run = _mm256_add_epi32(
                    run, _mm256_add_epi32(_mm256_add_epi32(MaskedPairs(p, below), MaskedPairs(p + 16, below)),
                                          _mm256_add_epi32(MaskedPairs(p + 32, below), MaskedPairs(p + 48, below))));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + 8 * k), run);
            }
            // The whole vectors after the last span count only in the row's total.
            __m256i tail = run;
            const std::int16_t* rest = row + kLaneSpan * spans_;
            for (int t = 0; t < tailVectors; ++t) tail = _mm256_add_epi32(tail, MaskedPairs(rest + 16 * t, below));
            rowTotals_[static_cast<std::size_t>(y)] =
                SumCounting(rest + 16 * tailVectors, width - kLaneSpan * spans_ - 16 * tailVectors, level) -
                SumLanes(tail);
        }
    }
    VANTREL_TARGET_AVX2 std::int64_t Range(int y, int xl, int xr) const {
        std::int64_t rest = 0;
        const __m256i right = Before(y, xr + 1, rest, 1);
        const __m256i left = Before(y, xl, rest, -1);
        return rest - SumLanes(_mm256_sub_epi32(right, left));
    }

private:
    // The sum of row y over columns [0, x) as lanes, and (times sign, into rest) the part right
    // of the last whole span.
    VANTREL_TARGET_AVX2 __m256i Before(int y, int x, std::int64_t& rest, int sign) const {
        const std::int32_t* a = Table(y);
        const int k = x / kLaneSpan;
        if (k >= spans_) {
            rest += sign * SumCounting(Row(y) + kLaneSpan * spans_, x - kLaneSpan * spans_, level_);
            return spans_ > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8 * (spans_ - 1)))
                              : _mm256_setzero_si256();
        }
        __m256i sum =
            k > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 8 * (k - 1))) : _mm256_setzero_si256();
        const int j = x - kLaneSpan * k; // pixels of span k before x
        if (j == 0) return sum;
        const std::int16_t* p = Row(y) + kLaneSpan * k;
        const __m256i below = _mm256_set1_epi16(static_cast<std::int16_t>(level_ - 1));
        const __m256i upTo = _mm256_set1_epi16(static_cast<std::int16_t>(j));
        const __m256i lane0 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Only the vectors that hold columns before x.
        for (int t = 0; 16 * t < j; ++t) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16 * t));
            const __m256i lanes = _mm256_add_epi16(lane0, _mm256_set1_epi16(static_cast<std::int16_t>(16 * t)));
            const __m256i keep = _mm256_and_si256(_mm256_cmpgt_epi16(v, below), _mm256_cmpgt_epi16(upTo, lanes));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, keep));
        }
        return sum;
    }
};
#endif

// floor(v) for |v| < 2^20.
inline int FloorSmall(double v) { return static_cast<int>(v + 1048576.0) - 1048576; }

// One end of a run of columns that the rule takes in, near the estimate e: `dir` is -1 for the
// first column (the columns inside grow with x there), +1 for the last one (mirrored). The
// tests at e - 2 .. e + 1 settle it when it lies within one column of e, as it does but for
// rounding at the very edge; else it is walked to.
template <class In>
inline int RunEnd(int e, int dir, In&& in) {
    const bool a = in(e + dir), b = in(e), c = in(e - dir), far = in(e + 2 * dir);
    int end = a ? e + dir : (b ? e : e - dir);
    if ((a && far) || !c) [[unlikely]] {
        end = e;
        while (!in(end)) end -= dir;
        while (in(end + dir)) end += dir;
    }
    return end;
}

// The run of columns of row y (dy2 = (y - yc)^2) that edge r2 takes in, as [xl, xr] (not
// clipped to the image); false when it takes in none. The square root gives the ends to within
// a column.
inline bool RunInside(double r2, double dy2, double xc, int xn, double dn, int& xl, int& xr) {
    if (!(dn * dn + dy2 < r2)) return false;
    const double half = std::sqrt(r2 - dy2);
    xl = FloorSmall(xc - half) + 1;
    xr = FloorSmall(xc + half);
    if (xr - xl >= 4) {
        // d + k is x + k - xc exactly, so these are Radius2's tests.
        const double dl = xl - xc, dr = xr - xc;
        xl += RunEnd(0, -1, [&](int k) {
            const double d = dl + k;
            return d * d + dy2 < r2;
        });
        xr += RunEnd(0, 1, [&](int k) {
            const double d = dr + k;
            return d * d + dy2 < r2;
        });
        return true;
    }
    auto in = [&](int x) { return Radius2(x, xc, dy2) < r2; };
    xl = std::min(xl, xn);
    xr = std::max(xr, xn);
    while (!in(xl)) ++xl;
    while (in(xl - 1)) --xl;
    while (!in(xr)) --xr;
    while (in(xr + 1)) ++xr;
    return true;
}

// The sums inside the edges b0 .. b1 (0 <= b0 <= b1, at most kWindow apart) in one pass: per
// row the run inside edge b0 from the rows' sums, and the pixels between the runs of b0 and b1
// binned one by one, walking outwards from the inner run so the squared radius only grows and
// the bin is found among the edges' squares (the largest edge b with b^2 / 64 <= r2, as in
// BinOf). sums[j] is the sum inside edge b0 + j.
template <class RowSums>
void SumsInside(const RowSums& rows, const std::int16_t* image, int width, int height, std::int16_t level, double xc,
                double yc, int b0, int b1, std::int64_t* sums) {
    double edge[kWindow + 2];
    for (int j = 0; j <= b1 - b0; ++j) edge[j] = static_cast<double>(b0 + j) * (b0 + j) * kBinArea;
    const double r2in = edge[0], r2out = edge[b1 - b0];
    const double reach = std::sqrt(r2out);
    const int y0 = std::max(0, FloorSmall(yc - reach) - 1);
    const int y1 = std::min(height - 1, FloorSmall(yc + reach) + 1);
    const int xn = FloorSmall(xc + 0.5); // the column nearest the centroid
    const double dn = xn - xc;
    std::fill(sums, sums + (b1 - b0 + 1), std::int64_t(0));
    std::int64_t inner = 0;
    for (int y = y0; y <= y1; ++y) {
        const double dy = y - yc;
        const double dy2 = dy * dy;
        int ol = 0, orr = -1, il = 0, ir = -1;
        if (!RunInside(r2out, dy2, xc, xn, dn, ol, orr)) continue;
        if (b0 == b1) {
            il = ol;
            ir = orr;
        } else if (b0 == 0 || !RunInside(r2in, dy2, xc, xn, dn, il, ir)) {
            il = xn + 1; // no inner run: the outer one is binned from xn outwards
            ir = xn;
        }
        if (il <= ir) {
            const int cl = std::max(il, 0), cr = std::min(ir, width - 1);
            if (cl <= cr) inner += rows.Range(y, cl, cr);
        }
        const std::int16_t* row = image + static_cast<std::size_t>(y) * width;
        // Outwards from the inner run, over the columns of the image (the walk among the edges
        // may start further out).
        auto binRun = [&](int from, int to, int dir) {
            int j = 0;
            for (int x = from; x != to + dir; x += dir) {
                const double r2 = Radius2(x, xc, dy2);
                while (j + 1 < b1 - b0 && edge[j + 1] <= r2) ++j;
                if (row[x] >= level) sums[j + 1] += row[x];
            }
        };
        if (std::max(ol, 0) <= std::min(il - 1, width - 1)) binRun(std::min(il - 1, width - 1), std::max(ol, 0), -1);
        if (std::max(ir + 1, 0) <= std::min(orr, width - 1)) binRun(std::max(ir + 1, 0), std::min(orr, width - 1), 1);
    }
    sums[0] = inner;
    for (int j = 1; j <= b1 - b0; ++j) sums[j] += sums[j - 1];
}

// ---- the histogram (thresholds below 0)

// Four interleaved histograms (by column modulo 4), so neighbouring pixels of a row that fall
// in one bin do not wait for each other's store.
constexpr int kCopies = 4;

// One row of the encircled-energy histogram. Only the counting pixels that are not 0 add
// anything: the row is first packed into their columns and values, and only those get a bin
// (BinOf, the same in both versions); the sums are integers, so the order of the additions
// does not matter.
struct EncircledRow {
    const std::int16_t* row;
    int width;
    std::int16_t level;
    double xc, dy2;
    int maxBin;
    std::int32_t* xs;   // width + 8 entries of scratch
    std::int32_t* vs;   // width + 8
    std::int32_t* bins; // width + 8
    std::int64_t* hist;
};

inline int HistogramIndex(const EncircledRow& r, int x) {
    return BinOf(Radius2(x, r.xc, r.dy2), r.maxBin) * kCopies + (x & (kCopies - 1));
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
    for (int i = 0; i < count; ++i) r.hist[HistogramIndex(r, xs[i])] += vs[i];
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
    // BinOf in four double lanes: the same operations, so the same bins.
    int i = 0;
    const __m256d vxc = _mm256_set1_pd(r.xc), vdy2 = _mm256_set1_pd(r.dy2);
    const __m256d scale = _mm256_set1_pd(kBinsPerPixel), area = _mm256_set1_pd(kBinArea);
    const __m256d one = _mm256_set1_pd(1.0), top = _mm256_set1_pd(r.maxBin);
    const __m128i low = _mm_set1_epi32(kCopies - 1);
    for (; i + 4 <= count; i += 4) {
        const __m128i xi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i));
        const __m256d d = _mm256_sub_pd(_mm256_cvtepi32_pd(xi), vxc);
        const __m256d r2 = _mm256_add_pd(_mm256_mul_pd(d, d), vdy2);
        __m256d b = _mm256_round_pd(_mm256_mul_pd(_mm256_sqrt_pd(r2), scale), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d over = _mm256_cmp_pd(_mm256_mul_pd(_mm256_mul_pd(b, b), area), r2, _CMP_GT_OQ);
        b = _mm256_min_pd(_mm256_sub_pd(b, _mm256_and_pd(over, one)), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + i),
                         _mm_add_epi32(_mm_slli_epi32(_mm256_cvttpd_epi32(b), 2), _mm_and_si128(xi, low)));
    }
    for (; i < count; ++i) bins[i] = HistogramIndex(r, xs[i]);
    for (int k = 0; k < count; ++k) hist[bins[k]] += vs[k];
}
#endif

// The sums inside every bin edge, cum[b] for b = 0 .. nb, from the histogram.
std::vector<double> HistogramSums(const std::int16_t* image, int width, int height, std::int16_t level, double xc,
                                  double yc, int nb) {
    std::vector<std::int64_t> hist(static_cast<std::size_t>(nb) * kCopies, 0);
    const std::size_t scratch = static_cast<std::size_t>(width) + 8;
    std::vector<std::int32_t> xs(scratch), vs(scratch), bins(scratch);
    EncircledRow er{nullptr, width, level, xc, 0.0, nb - 1, xs.data(), vs.data(), bins.data(), hist.data()};
#if VANTREL_HAVE_AVX2_PATH
    const bool avx2 = vectorpath::UseAvx2();
#endif
    for (int y = 0; y < height; ++y) {
        er.row = image + static_cast<std::size_t>(y) * width;
        const double dy = y - yc;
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
    return cum;
}

// The diameter for each usable level from the sums inside the bin edges, sum(b) for b = 0 .. nb
// (sum(nb) the total): the first edge b whose sum reaches the level's share, interpolated in
// the bin before it. `edge` finds that edge for a share; without it every edge is read in
// turn from the first.
template <class Sum, class Edge>
int WidthsFromSums(Sum&& sum, Edge* edge, int nb, int levelCount, const std::uint16_t* levels, float* widths0,
                   float* widths1) {
    const double total = static_cast<double>(sum(nb));
    if (!(total > 0.0)) return 0;
    int measured = 0;
    for (int k = 0; k < levelCount; ++k) {
        if (!LevelUsable(levels[k])) continue;
        const double target = (1000 - levels[k]) / 1000.0 * total;
        int b = 1;
        if (edge != nullptr) {
            b = (*edge)(target);
        } else {
            while (b <= nb && static_cast<double>(sum(b)) < target) ++b;
            if (b > nb) continue;
        }
        const double lo = static_cast<double>(sum(b - 1)), hi = static_cast<double>(sum(b));
        const double r = (b - 1 + (hi > lo ? (target - lo) / (hi - lo) : 0.0)) / kBinsPerPixel;
        widths0[k] = widths1[k] = static_cast<float>(2.0 * r);
        ++measured;
    }
    return measured > 0 ? 1 : 0;
}

// Thresholds of 0 and more: the sums do not fall with the edge, which is searched. Every sum
// found is kept (known, -1 while unknown) and bounds the search of the next level. An edge
// that takes in only rows whose totals stay below a share has a sum below it (every pixel
// inside lies in a row with (y - yc)^2 < r^2), which bounds the search from below; windows
// of kWindow edges placed where the sums' trend puts the share (guess) then find the edge,
// the bracket halved after two windows that missed, so any profile is found.
template <class RowSums>
int EncircledBySearch(const RowSums& rows, const std::int16_t* image, int width, int height, std::int16_t level,
                      double xc, double yc, int nb, int levelCount, const std::uint16_t* levels, float* widths0,
                      float* widths1) {
    // The rows in order of their distance from the centroid, with the running sum of their
    // totals.
    const std::vector<std::int64_t>& totals = rows.RowTotals();
    std::vector<double> rowDy2;
    std::vector<std::int64_t> rowRun;
    rowDy2.reserve(static_cast<std::size_t>(height));
    rowRun.reserve(static_cast<std::size_t>(height));
    std::int64_t total = 0;
    for (int up = static_cast<int>(std::floor(yc)), down = up + 1; up >= 0 || down < height;) {
        const double du = up - yc, dd = down - yc;
        const bool takeUp = up >= 0 && (down >= height || (up < height && du * du <= dd * dd));
        const int y = takeUp ? up-- : down++;
        if (y < 0 || y >= height) continue;
        const double dy = y - yc;
        total += totals[static_cast<std::size_t>(y)];
        rowDy2.push_back(dy * dy);
        rowRun.push_back(total);
    }
    std::vector<std::int64_t> known(static_cast<std::size_t>(nb) + 1, -1); // sums are >= 0
    known[0] = 0;
    known[static_cast<std::size_t>(nb)] = total;
    std::int64_t window[kWindow + 1];
    auto fill = [&](int b0, int b1) {
        SumsInside(rows, image, width, height, level, xc, yc, b0, b1, window);
        for (int b = b0; b <= b1; ++b) known[static_cast<std::size_t>(b)] = window[b - b0];
    };
    auto sum = [&](int b) {
        if (known[static_cast<std::size_t>(b)] < 0) fill(b, b);
        return known[static_cast<std::size_t>(b)];
    };
    auto edge = [&](double target) {
        // Below: the rows' bound, then the nearest known edges on either side.
        int lo = 0, hi = nb; // sum(lo) < target <= sum(hi)
        const auto first = std::find_if(rowRun.begin(), rowRun.end(),
                                        [&](std::int64_t run) { return static_cast<double>(run) >= target; });
        if (first != rowRun.end()) lo = BinOf(rowDy2[static_cast<std::size_t>(first - rowRun.begin())], nb - 1);
        for (int j = lo + 1; j < hi; ++j) {
            const std::int64_t s = known[static_cast<std::size_t>(j)];
            if (s < 0) continue;
            if (static_cast<double>(s) < target) lo = j;
            else hi = j;
        }
        // The guess: b^2 linear in -ln(1 - sum / total), exact for a round Gaussian beam, through
        // two known edges: the bracket's lower end and its upper one (or, while that is the
        // last edge, the origin), then the last window's ends. After two windows that missed,
        // the bracket is halved once.
        auto guess = [&](int a, int c) {
            auto u = [&](double s) { return -std::log(std::max(1.0 - s / static_cast<double>(total), 1e-12)); };
            const double ua = u(static_cast<double>(sum(a))), uc = u(static_cast<double>(sum(c)));
            const double a2 = static_cast<double>(a) * a, c2 = static_cast<double>(c) * c;
            const double g2 = a2 + (u(target) - ua) / (uc - ua) * (c2 - a2);
            const double top = static_cast<double>(nb) * nb;
            return uc != ua && std::isfinite(g2) ? static_cast<int>(std::lround(std::sqrt(std::clamp(g2, 0.0, top))))
                                                 : lo + (hi - lo) / 2;
        };
        int pa = 0, pc = hi, missed = 0;
        if (hi == nb) pc = lo > 0 ? lo : hi;
        else if (known[static_cast<std::size_t>(lo)] >= 0) pa = lo;
        while (hi - lo > 1) {
            int b0 = lo, b1 = hi;
            if (hi - lo > kWindow) {
                if (missed == 2) {
                    b0 = b1 = lo + (hi - lo) / 2;
                    missed = 0;
                } else {
                    b0 = std::clamp(guess(pa, pc) - kWindow / 2, lo, hi - kWindow);
                    b1 = b0 + kWindow;
                    ++missed;
                }
            }
            fill(b0, b1);
            auto reaches = [&](int b) { return static_cast<double>(known[static_cast<std::size_t>(b)]) >= target; };
            if (!reaches(b1)) {
                lo = b1;
            } else if (reaches(b0)) {
                hi = b0;
            } else {
                int b = b0 + 1;
                while (!reaches(b)) ++b;
                lo = b - 1;
                hi = b;
            }
            pa = b0 < b1 ? b0 : lo;
            pc = b0 < b1 ? b1 : hi;
        }
        return hi;
    };
    return WidthsFromSums(sum, &edge, nb, levelCount, levels, widths0, widths1);
}

} // namespace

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
    if (level >= 0) {
#if VANTREL_HAVE_AVX2_PATH
        if (vectorpath::UseAvx2())
            return EncircledBySearch(RowSumsAvx2(image, width, height, level), image, width, height, level, xc, yc, nb,
                                     levelCount, levels, widths0, widths1);
#endif
        return EncircledBySearch(RowSumsBaseline(image, width, height, level), image, width, height, level, xc, yc, nb,
                                 levelCount, levels, widths0, widths1);
    }
    const std::vector<double> cum = HistogramSums(image, width, height, level, xc, yc, nb);
    return WidthsFromSums([&](int b) { return cum[static_cast<std::size_t>(b)]; },
                          static_cast<int (*)(double)>(nullptr), nb, levelCount, levels, widths0, widths1);
}
