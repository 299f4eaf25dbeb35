/*
 * Turns a calibration's state into a pixel correction and applies it to frame pixels, giving
 * signed 16-bit values through ToSigned16 either one pixel at a time or a row at a time. CutImage
 * clips a rectangle to the frame and fills a packed buffer row by row through CorrectedRow.
 */
#include "document/beamimage.h"

#include "document/vantreldocdata.h"

PixelCorrection PixelCorrection::For(bool calibrated, int correction, const std::uint16_t* background,
                                     std::uint16_t mean) {
    PixelCorrection c;
    // Uncalibrated, or Frame without a background, leaves the default correction.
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
    // The background shares the frame's layout, so the same offset indexes both; x and row are not
    // checked here.
    const std::size_t offset = std::size_t(frame.Row(row) - frame.pixels) + std::size_t(x);
    const int v = frame.pixels[offset];
    switch (corr.kind) {
    case PixelCorrection::Frame: return ToSigned16(v - int(corr.background[offset]));
    case PixelCorrection::Mean: return ToSigned16(v - int(corr.mean));
    default: return ToSigned16(v);
    }
}

void CorrectedRow(const FrameView& frame, const PixelCorrection& corr, int row, int x0, int x1, std::int16_t* dst) {
    const std::size_t offset = std::size_t(frame.Row(row) - frame.pixels);
    const std::uint16_t* src = frame.pixels + offset;
    // Unlike ExtractWindow, x1 is exclusive here: x0 2 and x1 5 give 3 pixels.
    const int n = x1 - x0;
    // One loop per correction, so the inner loops carry no branch.
    switch (corr.kind) {
    case PixelCorrection::Frame: {
        const std::uint16_t* bg = corr.background + offset;
        for (int i = 0; i < n; ++i) dst[i] = ToSigned16(int(src[x0 + i]) - int(bg[x0 + i]));
        break;
    }
    case PixelCorrection::Mean: {
        const int m = corr.mean;
        for (int i = 0; i < n; ++i) dst[i] = ToSigned16(int(src[x0 + i]) - m);
        break;
    }
    default:
        for (int i = 0; i < n; ++i) dst[i] = ToSigned16(src[x0 + i]);
        break;
    }
}

bool CutImage(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, std::int16_t* dst, int* width,
              int* height) {
    *width = 0;
    *height = 0;
    if (!frame.IsValid() || !dst) return false;
    // Right and bottom are exclusive; left -3 and right 4 on a frame 10 wide give columns 0..3 and
    // width 4, and rows are packed at that width.
    const int x0 = std::max(rc.left, 0), x1 = std::min(rc.right, frame.size.width);
    const int y0 = std::max(rc.top, 0), y1 = std::min(rc.bottom, frame.size.height);
    if (x1 <= x0 || y1 <= y0) return false;
    const int w = x1 - x0;
    for (int y = y0; y < y1; ++y) CorrectedRow(frame, corr, y, x0, x1, dst + std::size_t(y - y0) * std::size_t(w));
    *width = w;
    *height = y1 - y0;
    return true;
}
