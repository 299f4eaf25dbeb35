/*
 * Builds one pixel pass from framepass_lanes.inc three times, once in each namespace, each over
 * its own Ops: a portable one-pixel set, a 16-pixel AVX2 set and a 32-pixel AVX-512 set. The
 * shared code sees only the Ops primitives, so all three builds do the same work on different
 * vector widths. PassPixels picks the widest build the CPU allows on each call. PassDivisor::For
 * prepares the shift, 16-bit multiplier and half of a divisor ahead of the pass.
 */
#include "document/frame/framepass.h"

#include "platform/mirovex/vectorpath.h"

#include <algorithm>

#if VANTREL_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

// For example, n = 3 gives shift 2, multiplier 65536 * (4 - 3) / 3 + 1 = 21846 and half 1. An n of
// 0 or 1 is treated as 2, giving shift 1 and multiplier 1.
PassDivisor PassDivisor::For(int n) {
    PassDivisor d;
    n = std::clamp(n, 2, 65535);
    while ((1 << d.shift) < n) ++d.shift;
    // 2^shift - n is always below n, so the quotient stays under 65536 and fits the cast. An exact
    // power of two gives 0 + 1 = 1, and n = 65535 gives 2.
    d.multiplier = static_cast<std::uint16_t>(((std::uint64_t{1} << 16) * ((std::uint64_t{1} << d.shift) - n)) / n + 1);
    d.half = static_cast<std::uint16_t>(n / 2);
    return d;
}

namespace {
namespace pass_baseline {
// One pixel a step: the portable version.
struct Ops {
    using Vec = std::uint16_t;
    static constexpr std::size_t kPixels = 1;
    // Each operation below is the one-pixel meaning of its vector namesake. Add and Sub wrap
    // modulo 65536, MulHi keeps the high 16 bits of the 32-bit product, and Shift is a logical
    // right shift.
    static constexpr bool kPartialLoads = false;
    static Vec Zero() { return 0; }
    static Vec Fill(std::uint16_t v) { return v; }
    static Vec Load(const std::uint16_t* p) { return *p; }
    static void Store(std::uint16_t* p, Vec v) { *p = v; }
    static Vec LoadPart(const std::uint16_t* p, std::size_t) { return *p; }
    static void StorePart(std::uint16_t* p, std::size_t, Vec v) { *p = v; }
    static Vec Reverse(Vec v) { return v; }
    static Vec ReversePart(Vec v, std::size_t) { return v; }
    static Vec Add(Vec a, Vec b) { return static_cast<Vec>(a + b); }
    static Vec Sub(Vec a, Vec b) { return static_cast<Vec>(a - b); }
    static Vec MulHi(Vec a, Vec b) { return static_cast<Vec>((std::uint32_t(a) * b) >> 16); }
    // The amount passes through unchanged here. The vector sets turn it into the __m128i count
    // that their Shift takes, which moves every lane by the same amount.
    static int Count(int s) { return s; }
    static Vec Shift(Vec v, int s) { return static_cast<Vec>(v >> s); }
    static Vec Max(Vec a, Vec b) { return std::max(a, b); }
    static std::uint16_t Largest(Vec v) { return v; }
};
#include "framepass_lanes.inc"
} // namespace pass_baseline
} // namespace

#if VANTREL_HAVE_AVX2_PATH
VANTREL_BEGIN_AVX2
namespace {
namespace pass_avx2 {
struct Ops {
    using Vec = __m256i;
    static constexpr std::size_t kPixels = 16;
    static constexpr bool kPartialLoads = false;
    static Vec Zero() { return _mm256_setzero_si256(); }
    static Vec Fill(std::uint16_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static Vec Load(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(std::uint16_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    // Never called: the tails go pixel by pixel.
    static Vec LoadPart(const std::uint16_t*, std::size_t) { return Zero(); }
    static void StorePart(std::uint16_t*, std::size_t, Vec) {}
    static Vec ReversePart(Vec v, std::size_t) { return v; }
    // 16 pixels reversed: the 16-bit words within each 128-bit lane, then the lanes.
    static Vec Reverse(Vec v) {
        const __m256i words = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                                               11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
        // 0x4e picks 64-bit quarters 2, 3, 0, 1, which swaps the two 128-bit lanes after the words
        // in each lane were reversed. Pixel i therefore ends at 15 - i.
        return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, words), 0x4e);
    }
    static Vec Add(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
    static Vec MulHi(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
    static __m128i Count(int s) { return _mm_cvtsi32_si128(s); }
    static Vec Shift(Vec v, __m128i s) { return _mm256_srl_epi16(v, s); }
    static Vec Max(Vec a, Vec b) { return _mm256_max_epu16(a, b); }
    static std::uint16_t Largest(Vec v) {
        __m128i m = _mm_max_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        // The largest of 8 words: the minimum of their complements.
        m = _mm_minpos_epu16(_mm_xor_si128(m, _mm_set1_epi16(-1)));
        // minpos leaves the minimum in the low 16 bits with its index above them. Complementing
        // and truncating to 16 bits keeps only the value: a largest word of 9 has the smallest
        // complement, 65526, which ~ turns back into 9.
        return static_cast<std::uint16_t>(~_mm_cvtsi128_si32(m));
    }
};
#include "framepass_lanes.inc"
} // namespace pass_avx2
} // namespace
VANTREL_END
#endif

#if VANTREL_HAVE_AVX512_PATH
// GCC 12's 512-bit extracts start their results from an undefined register, which it then
// reports as used uninitialized.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
VANTREL_BEGIN_AVX512
namespace {
namespace pass_avx512 {
struct Ops {
    using Vec = __m512i;
    static constexpr std::size_t kPixels = 32;
    // Only this set has real masked LoadPart and StorePart.
    static constexpr bool kPartialLoads = true;
    static Vec Zero() { return _mm512_setzero_si512(); }
    static Vec Fill(std::uint16_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static Vec Load(const std::uint16_t* p) { return _mm512_loadu_si512(p); }
    static void Store(std::uint16_t* p, Vec v) { _mm512_storeu_si512(p, v); }
    // The shift is done in 64 bits so that it stays defined. For example, n = 5 gives the mask
    // 0b11111.
    static __mmask32 First(std::size_t n) { return static_cast<__mmask32>((std::uint64_t{1} << n) - 1); }
    // The first n < 32 pixels from p, zeros after them; nothing past them is read or written.
    static Vec LoadPart(const std::uint16_t* p, std::size_t n) { return _mm512_maskz_loadu_epi16(First(n), p); }
    static void StorePart(std::uint16_t* p, std::size_t n, Vec v) { _mm512_mask_storeu_epi16(p, First(n), v); }
    static Vec Reverse(Vec v) {
        // set_epi16 lists lanes from the highest down, so lane i takes element 31 - i.
        const __m512i order = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                               21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        return _mm512_permutexvar_epi16(order, v);
    }
    // The first n lanes of v reversed among themselves.
    static Vec ReversePart(Vec v, std::size_t n) {
        const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                               13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        // Lane i gets the index n - 1 - i, so for n = 3 lanes 0, 1, 2 take elements 2, 1, 0. Lanes
        // from n on take element (n - 1 - i) mod 32, because only the low five bits of each index
        // are used.
        const __m512i order = _mm512_sub_epi16(_mm512_set1_epi16(static_cast<short>(n - 1)), lanes);
        return _mm512_permutexvar_epi16(order, v);
    }
    static Vec Add(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
    static Vec Sub(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
    static Vec MulHi(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
    static __m128i Count(int s) { return _mm_cvtsi32_si128(s); }
    static Vec Shift(Vec v, __m128i s) { return _mm512_srl_epi16(v, s); }
    static Vec Max(Vec a, Vec b) { return _mm512_max_epu16(a, b); }
    static std::uint16_t Largest(Vec v) {
        // The 32 words are halved to 16 and then to 8 before the same minpos step the AVX2 set
        // uses.
        const __m256i h = _mm256_max_epu16(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
        __m128i m = _mm_max_epu16(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
        m = _mm_minpos_epu16(_mm_xor_si128(m, _mm_set1_epi16(-1)));
        return static_cast<std::uint16_t>(~_mm_cvtsi128_si32(m));
    }
};
#include "framepass_lanes.inc"
} // namespace pass_avx512
} // namespace
VANTREL_END
#pragma GCC diagnostic pop
#endif

void PassPixels(PassStep step, const std::uint16_t* in, std::uint16_t* out, std::uint16_t* sums, std::size_t count,
                bool reverse, const PassDivisor& d, PassPeaks& peaks) {
#if VANTREL_HAVE_AVX512_PATH
    // The widest path is tried first, and the checks run again on every call.
    if (vectorpath::UseAvx512()) return pass_avx512::Pass(step, in, out, sums, count, reverse, d, peaks);
#endif
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) return pass_avx2::Pass(step, in, out, sums, count, reverse, d, peaks);
#endif
    // This portable one-pixel build runs when no vector path was built in or when the CPU allows
    // none of them.
    pass_baseline::Pass(step, in, out, sums, count, reverse, d, peaks);
}
