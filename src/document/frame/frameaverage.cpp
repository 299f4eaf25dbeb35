#include "document/frame/frameaverage.h"

#include "document/frame/framepass.h"
#include "platform/mirovex/vectorpath.h"

#include <algorithm>
#include <vector>

#if VANTREL_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

namespace {

// The largest run whose sums (n frames of 16-bit pixels plus n/2) stay below 2^31.
constexpr int kMaxFastRun = 32767;

// Every loop of the average is written once and compiled twice, for AVX2 processors and for
// the portable baseline; both give the same pixels.
VANTREL_KERNEL_BODY void StartBody(const std::uint16_t* __restrict frame, std::uint32_t* __restrict sums,
                                   std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sums[i] = frame[i];
}

VANTREL_KERNEL_BODY void AddBody(const std::uint16_t* __restrict frame, std::uint32_t* __restrict sums,
                                 std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sums[i] += frame[i];
}

// The rounded mean floor((sum + n/2) / n), taken in double: exact for every 32-bit sum.
void MeanBaseline(std::uint16_t* frame, const std::uint32_t* sums, std::size_t count, int n) {
    const double div = static_cast<double>(n);
    const double half = static_cast<double>(n / 2);
    for (std::size_t i = 0; i < count; ++i) {
        const double sum = static_cast<double>(sums[i]) + static_cast<double>(frame[i]);
        frame[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>((sum + half) / div));
    }
}

#if VANTREL_HAVE_AVX2_PATH
// The same quotient as an integer multiply and shift (with n at most kMaxFastRun every sum
// plus n/2 is below 2^31): m = ceil(2^(31 + l) / n) with 2^l >= n gives floor(x / n) =
// (x * m) >> (31 + l) for every x below 2^31 (m * n exceeds 2^(31 + l) by less than 2^l), and
// the division in double gives that integer quotient too (its rounding cannot reach the next
// integer for these values).
// A run of 2^l frames: the quotient is the sum shifted, 16 pixels a step (the loads and the
// stores set the pace).
VANTREL_TARGET_AVX2 void MeanShiftAvx2(std::uint16_t* frame, const std::uint32_t* sums, std::size_t count, int n,
                                       int l) {
    const __m256i vhalf = _mm256_set1_epi32(n / 2);
    const __m128i bits = _mm_cvtsi32_si128(l);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + i));
        const __m256i f0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(f));
        const __m256i f1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(f, 1));
        const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i));
        const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 8));
        const __m256i q0 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_add_epi32(s0, f0), vhalf), bits);
        const __m256i q1 = _mm256_srl_epi32(_mm256_add_epi32(_mm256_add_epi32(s1, f1), vhalf), bits);
        // The in-lane pack leaves the quarters in the order 0, 2, 1, 3.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(q0, q1), 0xd8));
    }
    MeanBaseline(frame + i, sums + i, count - i, n);
}

VANTREL_TARGET_AVX2 void MeanAvx2(std::uint16_t* frame, const std::uint32_t* sums, std::size_t count, int n) {
    int l = 0;
    while ((1 << l) < n) ++l;
    if ((1 << l) == n) return MeanShiftAvx2(frame, sums, count, n, l);
    const int shift = 31 + l;
    const std::uint64_t m =
        ((std::uint64_t{1} << shift) + static_cast<std::uint64_t>(n) - 1) / static_cast<std::uint64_t>(n);
    const __m256i vm = _mm256_set1_epi64x(static_cast<long long>(m));
    const __m256i vhalf = _mm256_set1_epi32(n / 2);
    const __m128i count64 = _mm_cvtsi32_si128(shift);
    const __m256i oddLanes = _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000000ull));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i f = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + i)));
        const __m256i x = _mm256_add_epi32(_mm256_add_epi32(f, vhalf),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)));
        const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(x, vm), count64);
        const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), vm), count64);
        const __m256i q = _mm256_or_si256(even, _mm256_and_si256(_mm256_slli_epi64(odd, 32), oddLanes));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(q, q), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + i), _mm256_castsi256_si128(packed));
    }
    MeanBaseline(frame + i, sums + i, count - i, n);
}
#endif

void StartBaseline(const std::uint16_t* frame, std::uint32_t* sums, std::size_t count) {
    StartBody(frame, sums, count);
}
void AddBaseline(const std::uint16_t* frame, std::uint32_t* sums, std::size_t count) { AddBody(frame, sums, count); }
#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 void StartAvx2(const std::uint16_t* frame, std::uint32_t* sums, std::size_t count) {
    StartBody(frame, sums, count);
}
VANTREL_TARGET_AVX2 void AddAvx2(const std::uint16_t* frame, std::uint32_t* sums, std::size_t count) {
    AddBody(frame, sums, count);
}
#endif

// The peak is taken a block at a time, so that a scan that reaches full scale stops near where
// the pixel-by-pixel scan stopped.
constexpr std::size_t kPeakBlock = 8192;

std::uint16_t BlockMaxBaseline(const std::uint16_t* p, std::size_t n) {
    std::uint16_t m = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Unsigned 16-bit maximum with SSE2 only: max(a, b) = (a -sat b) + b.
    __m128i m0 = _mm_setzero_si128(), m1 = m0;
    const auto umax = [](__m128i a, __m128i b) { return _mm_adds_epu16(_mm_subs_epu16(a, b), b); };
    for (; i + 16 <= n; i += 16) {
        m0 = umax(m0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        m1 = umax(m1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)));
    }
    alignas(16) std::uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), umax(m0, m1));
    m = *std::max_element(lanes, lanes + 8);
#endif
    for (; i < n; ++i) m = std::max(m, p[i]);
    return m;
}

#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 std::uint16_t BlockMaxAvx2(const std::uint16_t* p, std::size_t n) {
    __m256i m0 = _mm256_setzero_si256(), m1 = m0, m2 = m0, m3 = m0;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        m0 = _mm256_max_epu16(m0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        m1 = _mm256_max_epu16(m1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16)));
        m2 = _mm256_max_epu16(m2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        m3 = _mm256_max_epu16(m3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 48)));
    }
    alignas(32) std::uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_max_epu16(_mm256_max_epu16(m0, m1), _mm256_max_epu16(m2, m3)));
    std::uint16_t m = *std::max_element(lanes, lanes + 16);
    for (; i < n; ++i) m = std::max(m, p[i]);
    return m;
}
#endif

} // namespace

std::uint16_t FramePeak(const std::uint16_t* frame, std::size_t count, std::uint16_t fullScale) {
    [[maybe_unused]] const bool avx2 = vectorpath::UseAvx2();
    std::uint16_t peak = 0;
    for (std::size_t at = 0; at < count && peak < fullScale; at += kPeakBlock) {
        const std::size_t n = std::min(kPeakBlock, count - at);
#if VANTREL_HAVE_AVX2_PATH
        const std::uint16_t block = avx2 ? BlockMaxAvx2(frame + at, n) : BlockMaxBaseline(frame + at, n);
#else
        const std::uint16_t block = BlockMaxBaseline(frame + at, n);
#endif
        if (block < fullScale) {
            peak = std::max(peak, block);
            continue;
        }
        // The block that reaches full scale: the peak up to its first pixel at full scale.
        for (std::size_t i = at; i < at + n && peak < fullScale; ++i) peak = std::max(peak, frame[i]);
    }
    return peak;
}

void AccumulateFrame(std::uint16_t* frame, std::uint32_t* sums, std::size_t count, int n, int averaged) {
    if (n <= 1 || averaged < 1 || averaged > n) return;
    [[maybe_unused]] const bool avx2 = vectorpath::UseAvx2();
    if (averaged == 1) {
#if VANTREL_HAVE_AVX2_PATH
        if (avx2) return StartAvx2(frame, sums, count);
#endif
        return StartBaseline(frame, sums, count);
    }
    if (averaged < n) {
#if VANTREL_HAVE_AVX2_PATH
        if (avx2) return AddAvx2(frame, sums, count);
#endif
        return AddBaseline(frame, sums, count);
    }
    // The last frame of the run: add it and round half up.
#if VANTREL_HAVE_AVX2_PATH
    if (avx2 && n <= kMaxFastRun) return MeanAvx2(frame, sums, count, n);
#endif
    MeanBaseline(frame, sums, count, n);
}

bool AverageStep(int& averaged, int n) {
    if (averaged < n) {
        ++averaged;
        return false;
    }
    averaged = 1;
    return true;
}

std::uint16_t FrameMax(const std::uint16_t* frame, std::size_t count) {
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) return BlockMaxAvx2(frame, count);
#endif
    return BlockMaxBaseline(frame, count);
}

namespace {
// The 16-bit sums' loops, written once and compiled for AVX2 and for the baseline.
VANTREL_KERNEL_BODY void AddNarrowBody(const std::uint16_t* __restrict frame, std::uint16_t* __restrict sums,
                                       std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + frame[i]);
}
// A run of 2^l frames: the sum, the last frame and n/2 stay within 16 bits, then the shift.
VANTREL_KERNEL_BODY void MeanShiftNarrowBody(std::uint16_t* __restrict frame, const std::uint16_t* __restrict sums,
                                             std::size_t count, std::uint16_t half, int l) {
    for (std::size_t i = 0; i < count; ++i)
        frame[i] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(sums[i] + frame[i] + half) >> l);
}
void AddNarrowBaseline(const std::uint16_t* frame, std::uint16_t* sums, std::size_t count) {
    AddNarrowBody(frame, sums, count);
}
void MeanShiftNarrowBaseline(std::uint16_t* frame, const std::uint16_t* sums, std::size_t count, std::uint16_t half,
                             int l) {
    MeanShiftNarrowBody(frame, sums, count, half, l);
}
#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 void AddNarrowAvx2(const std::uint16_t* frame, std::uint16_t* sums, std::size_t count) {
    AddNarrowBody(frame, sums, count);
}
VANTREL_TARGET_AVX2 void MeanShiftNarrowAvx2(std::uint16_t* frame, const std::uint16_t* sums, std::size_t count,
                                             std::uint16_t half, int l) {
    MeanShiftNarrowBody(frame, sums, count, half, l);
}
#endif

void AddNarrow(const std::uint16_t* frame, std::uint16_t* sums, std::size_t count) {
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) return AddNarrowAvx2(frame, sums, count);
#endif
    AddNarrowBaseline(frame, sums, count);
}

// The last frame of a narrow run: the rounded mean. A power of two shifts in 16 bits; any other
// count takes the 32-bit mean of a small piece at a time.
void MeanNarrow(std::uint16_t* frame, const std::uint16_t* sums, std::size_t count, int n) {
    int l = 0;
    while ((1 << l) < n) ++l;
    if ((1 << l) == n) {
        const auto half = static_cast<std::uint16_t>(n / 2);
#if VANTREL_HAVE_AVX2_PATH
        if (vectorpath::UseAvx2()) return MeanShiftNarrowAvx2(frame, sums, count, half, l);
#endif
        return MeanShiftNarrowBaseline(frame, sums, count, half, l);
    }
    constexpr std::size_t kPiece = 2048;
    std::uint32_t wide[kPiece];
    for (std::size_t at = 0; at < count; at += kPiece) {
        const std::size_t m = std::min(kPiece, count - at);
        std::copy_n(sums + at, m, wide);
        AccumulateFrame(frame + at, wide, m, n, n);
    }
}

void Widen(RunningSums& sums) {
    std::copy_n(sums.narrow, sums.count, sums.wide);
    sums.narrowRun = false;
}

// The new frame's pass over a band of it, the pixels [first, first + count): the copy out of
// the camera's buffer (`copy`, the band's pixels through a step) and, in the same loads, what
// AccumulateBand does with them, and the largest pixel of the band as it passes on.
struct FramePass {
    const std::uint16_t* src;
    FrameSize srcSize;
    PixelMap map;
    std::uint16_t* frame;
    RunningSums& sums;
    int n, averaged;
    PassDivisor divisor;
    std::uint16_t max = 0;

    bool Averages(std::size_t first, std::size_t count) const {
        return n > 1 && averaged >= 1 && averaged <= n && sums.wide && first + count <= sums.count;
    }
    bool Passes() const { return averaged >= n; }
    PassStep NarrowStep() const {
        return averaged == 1 ? PassStep::Start : averaged < n ? PassStep::Add : PassStep::Mean;
    }

    // `copy(step, peaks)` copies the band through `step` into the frame's band (a copy already
    // made: the band taken in place), the sums' band where the step asks for them.
    template <class Copy>
    void Band(std::size_t first, std::size_t count, std::size_t firstRow, std::size_t rows, Copy copy) {
        PassPeaks peaks;
        if (!Averages(first, count)) {
            copy(PassStep::Copy, peaks);
            if (Passes()) max = std::max(max, peaks.out);
            return;
        }
        if (averaged == 1 && first == 0) {
            // A new run: narrow when a run of n frames of 12-bit pixels fits 16 bits.
            sums.narrowRun = sums.narrow && NarrowLimit(n) >= 4095;
            sums.runLength = n;
        }
        if (sums.narrowRun && sums.runLength == n) {
            const PassStep step = NarrowStep();
            copy(step, peaks);
            if (peaks.frame <= NarrowLimit(n)) {
                if (Passes()) max = std::max(max, peaks.out);
                return;
            }
            // A pixel that the 16-bit sums cannot take: the band's sums and pixels as they were
            // (a wrapping addition undone by a wrapping subtraction), then the 32-bit sums.
            std::uint16_t* narrow = sums.narrow + first;
            if (step == PassStep::Add)
                for (std::size_t i = 0; i < count; ++i)
                    narrow[i] = static_cast<std::uint16_t>(narrow[i] - frame[first + i]);
            if (step == PassStep::Mean) CopyMappedRows(src, srcSize, map, frame, firstRow, rows);
        } else {
            copy(PassStep::Copy, peaks);
        }
        AccumulateBand(frame + first, sums, first, count, n, averaged);
        if (Passes()) max = std::max(max, FrameMax(frame + first, count));
    }
};

// A band of a transposing copy, made in the scratch buffer: copied into the frame through the
// step.
void TakeTurnedBand(void* context, const std::uint16_t* band, std::size_t first, std::size_t count) {
    auto& f = *static_cast<FramePass*>(context);
    const std::size_t width = static_cast<std::size_t>(f.srcSize.height);
    f.Band(first, count, first / width, count / width, [&](PassStep step, PassPeaks& peaks) {
        PassPixels(step, band, f.frame + first, step == PassStep::Copy ? nullptr : f.sums.narrow + first, count, false,
                   f.divisor, peaks);
    });
}
} // namespace

void AccumulateBand(std::uint16_t* frame, RunningSums& sums, std::size_t first, std::size_t count, int n,
                    int averaged) {
    if (n <= 1 || averaged < 1 || averaged > n || !sums.wide || first + count > sums.count) return;
    if (averaged == 1 && first == 0) {
        // A new run: narrow when a run of n frames of 12-bit pixels fits 16 bits.
        sums.narrowRun = sums.narrow && NarrowLimit(n) >= 4095;
        sums.runLength = n;
    }
    if (sums.narrowRun && (sums.runLength != n || FrameMax(frame, count) > NarrowLimit(n))) Widen(sums);
    if (!sums.narrowRun) return AccumulateFrame(frame, sums.wide + first, count, n, averaged);
    std::uint16_t* narrow = sums.narrow + first;
    if (averaged == 1) std::copy_n(frame, count, narrow);
    else if (averaged < n) AddNarrow(frame, narrow, count);
    else MeanNarrow(frame, narrow, count, n);
}

std::uint16_t TakeNewFrame(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* frame,
                           RunningSums& sums, int n, int averaged) {
    FramePass f{src, srcSize, map, frame, sums, n, averaged, PassDivisor::For(n)};
    const std::size_t w = static_cast<std::size_t>(std::max(srcSize.width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(srcSize.height, 0));
    if (map.transpose && !f.Averages(0, w * h)) {
        // Nothing to average: the turn straight into the frame, its peak taken from the
        // vectors as they are turned.
        const std::uint16_t max = TurnTakingPeak(src, srcSize, map, frame);
        return f.Passes() ? max : 0;
    }
    if (map.transpose) {
        // The turn writes each band into a scratch buffer that stays in the cache, and the pass
        // stores the band in the frame in order: the frame's lines are written one after the
        // other, not a piece of a row at a time.
        // The scratch buffer lies on the cache's lines as the frame does, so that the pass's
        // vectors that start a line of the frame start one of the band too.
        constexpr std::size_t kLinePixels = 64 / sizeof(std::uint16_t);
        thread_local std::vector<std::uint16_t> scratch;
        scratch.resize(std::max(scratch.size(), TurnScratchPixels(srcSize) + kLinePixels));
        const std::uintptr_t apart =
            reinterpret_cast<std::uintptr_t>(frame) - reinterpret_cast<std::uintptr_t>(scratch.data());
        TurnInBands(src, srcSize, map, scratch.data() + apart % 64 / sizeof(std::uint16_t), TakeTurnedBand, &f);
        return f.max;
    }
    if (map.reverseRows && !map.reverseCols && !f.Averages(0, w * h)) {
        // Nothing to average and the rows' order reversed: the rows from the last, so that the
        // camera's buffer is read in one run from its start, as the processor fetches ahead best.
        PassPeaks peaks;
        for (std::size_t r = h; r-- > 0;)
            PassPixels(PassStep::Copy, src + (h - 1 - r) * w, frame + r * w, nullptr, w, false, f.divisor, peaks);
        return f.Passes() ? peaks.out : 0;
    }
    // A copy that keeps the axes: each band's rows copied through the step, whole or backwards.
    const std::size_t bandRows = RowsPerBand(w);
    for (std::size_t r0 = 0; r0 < h; r0 += bandRows) {
        const std::size_t r1 = std::min(r0 + bandRows, h);
        f.Band(r0 * w, (r1 - r0) * w, r0, r1 - r0, [&](PassStep step, PassPeaks& peaks) {
            std::uint16_t* narrow = step == PassStep::Copy ? nullptr : sums.narrow;
            if (map.reverseRows == map.reverseCols) {
                // Rows in order, or every row backwards and the rows from the last: the band is one
                // run of the camera's pixels, in order or backwards.
                const std::uint16_t* in = src + (map.reverseRows ? h - r1 : r0) * w;
                return PassPixels(step, in, frame + r0 * w, narrow ? narrow + r0 * w : nullptr, (r1 - r0) * w,
                                  map.reverseRows, f.divisor, peaks);
            }
            for (std::size_t r = r0; r < r1; ++r)
                PassPixels(step, src + (map.reverseRows ? h - 1 - r : r) * w, frame + r * w,
                           narrow ? narrow + r * w : nullptr, w, map.reverseCols, f.divisor, peaks);
        });
    }
    return f.max;
}
