#include "document/frame/beamimage.h"

#include "document/vantreldocdata.h"
#include "platform/mirovex/vectorpath.h"

PixelCorrection PixelCorrection::For(bool calibrated, int correction, const std::uint16_t* background,
                                     std::uint16_t mean) {
    PixelCorrection c;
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
    const std::size_t offset = std::size_t(frame.Row(row) - frame.pixels) + std::size_t(x);
    const int v = frame.pixels[offset];
    switch (corr.kind) {
    case PixelCorrection::Frame: return ToSigned16(v - int(corr.background[offset]));
    case PixelCorrection::Mean: return ToSigned16(v - int(corr.mean));
    default: return ToSigned16(v);
    }
}

namespace {
// The three corrections of a row, written once and compiled for AVX2 processors and for the
// portable baseline (integer arithmetic: both give the same pixels). One loop per correction,
// so the inner loops carry no branch.
VANTREL_KERNEL_BODY void SubtractFrameBody(const std::uint16_t* __restrict src, const std::uint16_t* __restrict bg,
                                           int n, std::int16_t* __restrict dst) {
    for (int i = 0; i < n; ++i) dst[i] = ToSigned16(int(src[i]) - int(bg[i]));
}
VANTREL_KERNEL_BODY void SubtractMeanBody(const std::uint16_t* __restrict src, int m, int n,
                                          std::int16_t* __restrict dst) {
    for (int i = 0; i < n; ++i) dst[i] = ToSigned16(int(src[i]) - m);
}
VANTREL_KERNEL_BODY void CopyBody(const std::uint16_t* __restrict src, int n, std::int16_t* __restrict dst) {
    for (int i = 0; i < n; ++i) dst[i] = ToSigned16(src[i]);
}

void SubtractFrameBaseline(const std::uint16_t* src, const std::uint16_t* bg, int n, std::int16_t* dst) {
    SubtractFrameBody(src, bg, n, dst);
}
void SubtractMeanBaseline(const std::uint16_t* src, int m, int n, std::int16_t* dst) {
    SubtractMeanBody(src, m, n, dst);
}
void CopyBaseline(const std::uint16_t* src, int n, std::int16_t* dst) { CopyBody(src, n, dst); }
#if VANTREL_HAVE_AVX2_PATH
VANTREL_TARGET_AVX2 void SubtractFrameAvx2(const std::uint16_t* src, const std::uint16_t* bg, int n,
                                           std::int16_t* dst) {
    SubtractFrameBody(src, bg, n, dst);
}
VANTREL_TARGET_AVX2 void SubtractMeanAvx2(const std::uint16_t* src, int m, int n, std::int16_t* dst) {
    SubtractMeanBody(src, m, n, dst);
}
VANTREL_TARGET_AVX2 void CopyAvx2(const std::uint16_t* src, int n, std::int16_t* dst) { CopyBody(src, n, dst); }
#endif
} // namespace

void CorrectedRow(const FrameView& frame, const PixelCorrection& corr, int row, int x0, int x1, std::int16_t* dst) {
    const std::size_t offset = std::size_t(frame.Row(row) - frame.pixels);
    const std::uint16_t* src = frame.pixels + offset + x0;
    const int n = x1 - x0;
    [[maybe_unused]] const bool avx2 = vectorpath::UseAvx2();
    switch (corr.kind) {
    case PixelCorrection::Frame: {
        const std::uint16_t* bg = corr.background + offset + x0;
#if VANTREL_HAVE_AVX2_PATH
        if (avx2) return SubtractFrameAvx2(src, bg, n, dst);
#endif
        return SubtractFrameBaseline(src, bg, n, dst);
    }
    case PixelCorrection::Mean:
#if VANTREL_HAVE_AVX2_PATH
        if (avx2) return SubtractMeanAvx2(src, corr.mean, n, dst);
#endif
        return SubtractMeanBaseline(src, corr.mean, n, dst);
    default:
#if VANTREL_HAVE_AVX2_PATH
        if (avx2) return CopyAvx2(src, n, dst);
#endif
        return CopyBaseline(src, n, dst);
    }
}

bool CutImage(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, std::int16_t* dst, int* width,
              int* height) {
    *width = 0;
    *height = 0;
    if (!frame.IsValid() || !dst) return false;
    const int x0 = std::max(rc.left, 0), x1 = std::min(rc.right, frame.size.width);
    const int y0 = std::max(rc.top, 0), y1 = std::min(rc.bottom, frame.size.height);
    if (x1 <= x0 || y1 <= y0) return false;
    const int w = x1 - x0;
    for (int y = y0; y < y1; ++y) CorrectedRow(frame, corr, y, x0, x1, dst + std::size_t(y - y0) * std::size_t(w));
    *width = w;
    *height = y1 - y0;
    return true;
}
