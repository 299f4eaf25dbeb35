// The slit projection that the slit-scan widths and the slit profile share: the counting pixels
// projected on one or two axes, with its row kernels in each vector version.
#include "mirovex_internal.h"
#include "vectorpath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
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

// One axis of a projection while its rows are added.
struct SlitWork {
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

// A shifted axis: its bins, its accumulator (in the thread's buffers of axis a) and every row's
// shift and split.
void StartShifted(SlitAxis& ax, SlitWork& w, int a, int width, int height, int y0, bool shortcuts) {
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
            n,
            static_cast<std::int32_t>(static_cast<std::uint32_t>(kSplitOne - q) << 16 | static_cast<std::uint32_t>(q))};
    }
    w.rows = shifts.data();
    w.uniform = shortcuts && std::all_of(shifts.begin(), shifts.end(), [&](const SplitShift& r) {
                    return r.n == shifts[0].n && r.pair == shifts[0].pair;
                });
    if (w.uniform) {
        t_scratch.cols[a].assign(static_cast<std::size_t>(WideCeil(width)), 0);
        w.cols = t_scratch.cols[a].data();
    }
}

// An axis of bin edges: the bins that the image's corners span.
void StartEdges(const SlitAxis& ax, SlitWork& w, int width, int height, int x0, int y0) {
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

// A uniform axis: the step's masked rows M added into its column sums, in 16 bits while their
// largest values allow it.
void AddColumns(SlitWork& w, const MaskedRow* masked, std::int16_t* const* M, int count, ColumnFn columns) {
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
}

// A shifted axis: the step's masked rows M (from row y) added, shifted and split, into the
// block's accumulator, which goes into the sums before a new block and before it could
// overflow.
void AddSplitRows(SlitWork& w, const MaskedRow* masked, std::int16_t* const* M, int y, int count, int width, int height,
                  const SplitFn* split, FlushFn flush) {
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

// The axes of bin edges: masked row y, m, at each of their edges inside its piece of u. P: the
// reference's prefix sums (without shortcuts).
void AddRowEdges(SlitWork* work, int axisCount, const std::int16_t* m, const MaskedRow& masked, int y, int width,
                 int x0, int y0, bool shortcuts, RangeFn range, std::int32_t* P) {
    // The row's sums before column k: the reference takes them all; otherwise only
    // those the edges read, walked to from the last one (the edges of a row move one way).
    std::int32_t total = 0;
    if (shortcuts) {
        total = range(m, masked.first, masked.last + 1);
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
        SlitWork& w = work[a];
        if (w.shift) continue;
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
            const int k = std::min(static_cast<int>(z), width - 1);
            const double fr = z - k;
            const std::int32_t pk = sumBefore(k), pk1 = pk + m[k];
            const double cum = pk + fr * (pk1 - pk);
            g[j] += w.forward ? cum : total - cum;
        }
        w.dsum[static_cast<std::size_t>(j1 + 1)] += total;
    }
}

// A shifted axis' bins from its sums, in units of the pixel values and in the order of u, and
// where they start.
void FinishShifted(SlitAxis& ax, SlitWork& w, int width, int x0, FlushFn flush) {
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
}

// An axis of bin edges: each bin the difference of the cumulative values at its edges.
void FinishEdges(SlitAxis& ax, const SlitWork& w) {
    std::vector<double>& bins = ax.bins;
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
    SlitWork work[2];
    bool needPrefix = false;
    for (int a = 0; a < axisCount; ++a) {
        SlitWork& w = work[a];
        w.c = axes[a].cosA;
        w.s = axes[a].sinA;
        if (std::fabs(w.c) >= kMinShift) {
            StartShifted(axes[a], w, a, width, height, y0, shortcuts);
        } else {
            needPrefix = true;
            StartEdges(axes[a], w, width, height, x0, y0);
        }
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
            SlitWork& w = work[a];
            if (!w.shift) continue;
            if (w.uniform) AddColumns(w, masked, M, count, columns);
            else AddSplitRows(w, masked, M, y, count, width, height, split, flush);
        }
        if (!needPrefix) continue;
        for (int i = 0; i < count; ++i)
            if (masked[i].largest != 0)
                AddRowEdges(work, axisCount, M[i], masked[i], y + i, width, x0, y0, shortcuts, range, P);
    }

    for (int a = 0; a < axisCount; ++a) {
        if (work[a].shift) FinishShifted(axes[a], work[a], width, x0, flush);
        else FinishEdges(axes[a], work[a]);
    }
}

} // namespace mirovex_detail
