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

// Where each pixel goes when a frame is copied from one buffer into another, in the buffers'
// own terms (rows as they are stored, whatever their order on screen). Without `transpose`,
// destination row r, column c takes source row r, column c; with it, source row c, column r
// (the destination is as wide as the source is high). `reverseRows` counts those source rows
// from the last, `reverseCols` the source columns from the last.
struct PixelMap {
    bool transpose = false;
    bool reverseRows = false;
    bool reverseCols = false;
    friend bool operator==(const PixelMap&, const PixelMap&) = default;
};

// The map that copies as `first` and then `then` do, in one copy.
constexpr PixelMap Then(PixelMap first, PixelMap then) {
    // A transposing first map swaps the axes the second one reverses.
    if (first.transpose)
        return {!then.transpose, first.reverseRows != then.reverseCols, first.reverseCols != then.reverseRows};
    return {then.transpose, first.reverseRows != then.reverseRows, first.reverseCols != then.reverseCols};
}

// The map of a frame flipped by `flip`, then turned by `rotation` (the order of a new frame),
// read from a buffer whose rows are stored bottom-up as the frame store keeps them, or, with
// `topRowFirst`, top row first as the camera sends them.
PixelMap OrientationMap(bool topRowFirst, int flip, int rotation);

// Told of each run of destination pixels [first, first + count) that a copy has finished, in
// the order of the destination, while they are still in the cache.
using BandDone = void (*)(void* context, std::size_t first, std::size_t count);

// Copies `src` (of size `srcSize`) into `dst` by `map` in one pass; `dst` must not overlap it
// and holds as many pixels. With `done`, it is called for each finished band of rows.
void CopyMapped(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* dst, BandDone done = nullptr,
                void* context = nullptr);

// Told of each band of a transposing copy made in a scratch buffer: its pixels, which belong at
// [first, first + count) of the destination.
using BandMade = void (*)(void* context, const std::uint16_t* band, std::size_t first, std::size_t count);

// The pixels of the scratch buffer of TurnInBands for frames of `srcSize`.
std::size_t TurnScratchPixels(FrameSize srcSize);

// CopyMapped's transposing copy of `src` (of size `srcSize`; other maps do nothing), made a band
// at a time in `scratch` (TurnScratchPixels(srcSize) pixels), which stays in the cache while
// `made` puts each band where it belongs.
void TurnInBands(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* scratch, BandMade made,
                 void* context);

// CopyMapped's transposing copy (other maps do nothing and give 0), which also gives the largest
// pixel it copied: taken from the vectors as they are turned, so that the frame is not read again.
std::uint16_t TurnTakingPeak(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* dst);

// The rows of each band that a copy keeping the axes reports, for frames `width` pixels wide.
std::size_t RowsPerBand(std::size_t width);

// Destination rows [firstRow, firstRow + rows) of what CopyMapped writes, and nothing else, a
// pixel at a time: for a band that must be copied once more.
void CopyMappedRows(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* dst, std::size_t firstRow,
                    std::size_t rows);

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
