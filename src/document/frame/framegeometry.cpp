#include "document/frame/framegeometry.h"

#include <algorithm>
#include <cstring>

namespace {
// Square tiles keep both the rows read and the rows written of a quarter turn in cache.
constexpr int kTile = 16;
} // namespace

std::size_t PixelIndex(FrameSize size, int row, int col) {
    row = std::clamp(row, 0, std::max(size.height - 1, 0));
    col = std::clamp(col, 0, std::max(size.width - 1, 0));
    return static_cast<std::size_t>(size.height - 1 - row) * static_cast<std::size_t>(size.width) +
           static_cast<std::size_t>(col);
}

void RotatePixels(const std::uint16_t* src, std::uint16_t* dst, FrameSize srcSize, int angle) {
    const std::size_t sw = static_cast<std::size_t>(srcSize.width);
    const std::size_t sh = static_cast<std::size_t>(srcSize.height);
    const std::size_t n = sw * sh;
    if (angle == 180) {
        std::reverse_copy(src, src + n, dst);
        return;
    }
    if (!SwapsSides(angle)) {
        std::memcpy(dst, src, n * sizeof(std::uint16_t));
        return;
    }
    // In memory rows (bottom-up) the destination, W = sh wide and H = sw high, takes for
    // element (column C, memory row R):
    //   90:  source column sw - 1 - R of memory row C
    //   270: source column R of memory row sh - 1 - C
    const std::size_t dw = sh;
    for (std::size_t r0 = 0; r0 < sw; r0 += kTile) {
        const std::size_t r1 = std::min(r0 + kTile, sw);
        for (std::size_t c0 = 0; c0 < dw; c0 += kTile) {
            const std::size_t c1 = std::min(c0 + kTile, dw);
            for (std::size_t r = r0; r < r1; ++r) {
                std::uint16_t* out = dst + r * dw;
                if (angle == 90) {
                    const std::uint16_t* in = src + (sw - 1 - r);
                    for (std::size_t c = c0; c < c1; ++c) out[c] = in[c * sw];
                } else {
                    const std::uint16_t* in = src + r;
                    for (std::size_t c = c0; c < c1; ++c) out[c] = in[(sh - 1 - c) * sw];
                }
            }
        }
    }
}

void Rotate180InPlace(std::uint16_t* frame, FrameSize size) {
    std::reverse(frame, frame + static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
}

void FlipPixels(std::uint16_t* frame, FrameSize size, int type) {
    const std::size_t w = static_cast<std::size_t>(size.width);
    const std::size_t h = static_cast<std::size_t>(size.height);
    if (type == 1) {
        for (std::size_t r = 0; r < h; ++r) std::reverse(frame + r * w, frame + (r + 1) * w);
    } else if (type == 2) {
        for (std::size_t r = 0; r < h / 2; ++r)
            std::swap_ranges(frame + r * w, frame + (r + 1) * w, frame + (h - 1 - r) * w);
    }
}

RECT RotateRect(const RECT& rc, int angle, FrameSize after) {
    const std::int32_t W = after.width, H = after.height;
    switch (angle) {
    case 90: return {W - 1 - rc.bottom, rc.left, W - 1 - rc.top, rc.right};
    case 180: return {W - 1 - rc.right, H - 1 - rc.bottom, W - 1 - rc.left, H - 1 - rc.top};
    case 270: return {rc.top, H - 1 - rc.right, rc.bottom, H - 1 - rc.left};
    default: return rc;
    }
}

RECT FlipRect(const RECT& rc, int type, FrameSize size) {
    RECT out = rc;
    if (type == 1) {
        out.left = MirrorIn(rc.right, size.width);
        out.right = MirrorIn(rc.left, size.width);
    } else if (type == 2) {
        out.top = MirrorIn(rc.bottom, size.height);
        out.bottom = MirrorIn(rc.top, size.height);
    }
    return out;
}
