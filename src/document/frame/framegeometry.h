#pragma once
// Frame geometry: how a pixel is addressed, the frame size after rotation, and the rotation
// and flip of frames and rectangles. Pure functions over plain buffers.
//
// A frame is width x height 16-bit pixels stored row after row with the bottom row first:
// display row r (counted from the top) starts at element width * (height - 1 - r). Rotations
// and flips are defined on display coordinates (x the column, y the display row):
//   90:  (x, y) -> (W - 1 - y, x)
//   180: (x, y) -> (W - 1 - x, H - 1 - y)
//   270: (x, y) -> (y, H - 1 - x)
// with W x H the size after the turn; a horizontal flip mirrors every row, a vertical flip
// reverses the order of the rows. Any other angle or flip type leaves the frame as it is.
#include "platform/types/geometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct FrameSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// True for 90 and 270, the turns that swap width and height.
constexpr bool SwapsSides(int angle) { return angle == 90 || angle == 270; }

// The size of a sensor frame shown at `rotation`.
constexpr FrameSize RotatedSize(FrameSize sensor, int rotation) {
    return SwapsSides(rotation) ? FrameSize{sensor.height, sensor.width} : sensor;
}

// The element index of display row `row`, column `col` in a frame of `size`; both are
// clamped to the frame (below 0 to 0, beyond the last to the last).
std::size_t PixelIndex(FrameSize size, int row, int col);

// Writes `src` (of size `srcSize`) turned by `angle` into `dst`, which must not overlap it and
// holds as many pixels. An angle other than 90, 180, 270 copies the frame unchanged.
void RotatePixels(const std::uint16_t* src, std::uint16_t* dst, FrameSize srcSize, int angle);

// Turns a frame by 180 degrees in place.
void Rotate180InPlace(std::uint16_t* frame, FrameSize size);

// Flips a frame in place: 1 horizontal, 2 vertical; other types do nothing.
void FlipPixels(std::uint16_t* frame, FrameSize size, int type);

// A rectangle (inclusive) of a frame turned by `angle`; `after` is the frame size after the
// turn. Other angles give the rectangle unchanged.
RECT RotateRect(const RECT& rc, int angle, FrameSize after);

// A rectangle (inclusive) of a frame of `size` flipped: 1 horizontal, 2 vertical.
RECT FlipRect(const RECT& rc, int type, FrameSize size);

// A point inside a span of `extent` pixels mirrored: p -> extent - 1 - p. A point far outside
// it (a file's value, kept until it is used) goes to the nearest value a coordinate holds.
constexpr std::int32_t MirrorIn(std::int32_t p, std::int32_t extent) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(extent) - 1 - p, INT32_MIN, INT32_MAX));
}
