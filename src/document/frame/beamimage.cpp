/*
 * Reads 16-bit frame pixels by display row and subtracts a background, either a stored frame or
 * one mean count, clamping each result to the signed 16-bit range. PixelCorrection::For picks the
 * correction once. CorrectedPixel, CorrectedRow, CorrectedRowLargest and CutImage then apply it to
 * a pixel, a row, a row with its maximum, or a clipped rectangle. Row work goes through AVX2
 * kernels when vectorpath::UseAvx2() allows it, and through plain loops otherwise, and both give
 * the same pixels.
 */
#include "document/frame/beamimage.h"

#include "document/vantreldocdata.h"
#include "platform/mirovex/vectorpath.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

PixelCorrection PixelCorrection::For(bool calibrated, int correction, const std::uint16_t* background,
                                     std::uint16_t mean) {
    PixelCorrection c;
    // An uncalibrated background, or a frame correction with no background frame, leaves kind
    // None, so pixels pass through only clamped.
    if (!calibrated) return c;
    if (correction == BKGND_FRAME && background) {
        c.kind = Frame;
        c.background = background;
    } else if (correction == BKGND_MEAN) {
        c.kind = Mean;
        c.mean = mean;
    }
    return c;
}

int CorrectedPixel(const FrameView& frame, const PixelCorrection& corr, int x, int row) {
    // The offset is counted from the frame's start, and the background frame uses it too because
    // it has the same layout. With width 4 and height 3, display row 0 is memory row 2, so the
    // offset is 8 + x.
    const std::size_t offset = std::size_t(frame.Row(row) - frame.pixels) + std::size_t(x);
    const int v = frame.pixels[offset];
    switch (corr.kind) {
    case PixelCorrection::Frame: return ToSigned16(v - int(corr.background[offset]));
    case PixelCorrection::Mean: return ToSigned16(v - int(corr.mean));
    default: return ToSigned16(v);
    }
}

namespace {
// The three corrections of a row on the portable baseline, one loop per correction, so the
// inner loops carry no branch.
void SubtractFrameBaseline(const std::uint16_t* __restrict src, const std::uint16_t* __restrict bg, int n,
                           std::int16_t* __restrict dst) {
    for (int i = 0; i < n; ++i) dst[i] = ToSigned16(int(src[i]) - int(bg[i]));
}
void SubtractMeanBaseline(const std::uint16_t* __restrict src, int m, int n, std::int16_t* __restrict dst) {
    for (int i = 0; i < n; ++i) dst[i] = ToSigned16(int(src[i]) - m);
}
void CopyBaseline(const std::uint16_t* __restrict src, int n, std::int16_t* __restrict dst) {
    for (int i = 0; i < n; ++i) dst[i] = ToSigned16(src[i]);
}

#if VANTREL_HAVE_AVX2_PATH
// In 16-bit lanes throughout: a - b held to the signed 16-bit range is the lesser of
// max(a - b, 0) and 32767 less the lesser of max(b - a, 0) and 32768 (the one difference that
// is not 0 and, in 16 bits, 0 - 32768 is -32768), so no pixel is widened to 32 bits.
template <PixelCorrection::Kind kKind>
VANTREL_KERNEL_BODY VANTREL_TARGET_AVX2 __m256i Corrected16(__m256i a, __m256i b) {
    const __m256i top = _mm256_set1_epi16(0x7fff);
    if constexpr (kKind == PixelCorrection::None) return _mm256_min_epu16(a, top);
    // Traced: a = 0 and b = 40000 give 0 from the first min and 32768 from the second, and 0 -
    // 32768 wraps to -32768. a = 100 and b = 300 give 0 - 200 = -200.
    return _mm256_sub_epi16(_mm256_min_epu16(_mm256_subs_epu16(a, b), top),
                            _mm256_min_epu16(_mm256_subs_epu16(b, a), _mm256_set1_epi16(INT16_MIN)));
}

// n corrected pixels into dst, and the largest of them (INT16_MIN for none): the largest is
// kept while the pixels are in the registers.
template <PixelCorrection::Kind kKind>
VANTREL_TARGET_AVX2 std::int16_t CorrectRowAvx2(const std::uint16_t* src, const std::uint16_t* bg, std::uint16_t mean,
                                                int n, std::int16_t* dst) {
    const __m256i m = _mm256_set1_epi16(static_cast<std::int16_t>(mean));
    // Starts at INT16_MIN, so a row under 16 pixels takes its maximum from the scalar tail alone
    // and an empty row returns INT16_MIN.
    __m256i best = _mm256_set1_epi16(INT16_MIN);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i b =
            kKind == PixelCorrection::Frame ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bg + i)) : m;
        const __m256i d = Corrected16<kKind>(a, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), d);
        // Signed maximum, since the corrected values are signed.
        best = _mm256_max_epi16(best, d);
    }
    const __m128i half = _mm_max_epi16(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    alignas(16) std::int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), half);
    std::int16_t largest = *std::max_element(lanes, lanes + 8);
    // The last n % 16 pixels go through ToSigned16 as in the portable loops, so both paths agree.
    for (; i < n; ++i) {
        const int b = kKind == PixelCorrection::Frame ? int(bg[i]) : kKind == PixelCorrection::Mean ? int(mean) : 0;
        dst[i] = ToSigned16(int(src[i]) - b);
        largest = std::max(largest, dst[i]);
    }
    return largest;
}

std::int16_t CorrectedRowAvx2(const FrameView& frame, const PixelCorrection& corr, int row, int x0, int x1,
                              std::int16_t* dst) {
    // Unlike the portable path, this offset already includes x0, so the background pointer below
    // starts at the same column as src.
    const std::size_t offset = std::size_t(frame.Row(row) - frame.pixels) + std::size_t(x0);
    const std::uint16_t* src = frame.pixels + offset;
    const int n = x1 - x0;
    switch (corr.kind) {
    case PixelCorrection::Frame:
        return CorrectRowAvx2<PixelCorrection::Frame>(src, corr.background + offset, 0, n, dst);
    case PixelCorrection::Mean: return CorrectRowAvx2<PixelCorrection::Mean>(src, nullptr, corr.mean, n, dst);
    default: return CorrectRowAvx2<PixelCorrection::None>(src, nullptr, 0, n, dst);
    }
}
#endif
} // namespace

void CorrectedRow(const FrameView& frame, const PixelCorrection& corr, int row, int x0, int x1, std::int16_t* dst) {
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) {
        // The AVX2 row kernel also computes the row's maximum, which is discarded here.
        CorrectedRowAvx2(frame, corr, row, x0, x1, dst);
        return;
    }
#endif
    const std::size_t offset = std::size_t(frame.Row(row) - frame.pixels);
    const std::uint16_t* src = frame.pixels + offset + x0;
    const int n = x1 - x0;
    switch (corr.kind) {
    case PixelCorrection::Frame: return SubtractFrameBaseline(src, corr.background + offset + x0, n, dst);
    case PixelCorrection::Mean: return SubtractMeanBaseline(src, corr.mean, n, dst);
    default: return CopyBaseline(src, n, dst);
    }
}

std::int16_t CorrectedRowLargest(const FrameView& frame, const PixelCorrection& corr, int row, int x0, int x1,
                                 std::int16_t* dst) {
#if VANTREL_HAVE_AVX2_PATH
    if (vectorpath::UseAvx2()) return CorrectedRowAvx2(frame, corr, row, x0, x1, dst);
#endif
    CorrectedRow(frame, corr, row, x0, x1, dst);
    // This matches the AVX2 path, which also yields INT16_MIN for an empty row.
    return x1 > x0 ? *std::max_element(dst, dst + (x1 - x0)) : std::int16_t(INT16_MIN);
}

bool CutImage(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, std::int16_t* dst, int* width,
              int* height) {
    *width = 0;
    *height = 0;
    // Width and height are zeroed first, so every false return leaves 0 x 0.
    if (!frame.IsValid() || !dst) return false;
    // Right and bottom are exclusive. A 640 x 480 frame with left -10, top 5, right 700 and bottom
    // 20 gives columns 0..639 and rows 5..19, a 640 x 15 image.
    const int x0 = std::max(rc.left, 0), x1 = std::min(rc.right, frame.size.width);
    const int y0 = std::max(rc.top, 0), y1 = std::min(rc.bottom, frame.size.height);
    if (x1 <= x0 || y1 <= y0) return false;
    const int w = x1 - x0;
    // Each row lands in dst at stride w, so dst must hold w * h values.
    for (int y = y0; y < y1; ++y) CorrectedRow(frame, corr, y, x0, x1, dst + std::size_t(y - y0) * std::size_t(w));
    *width = w;
    *height = y1 - y0;
    return true;
}
