#pragma once
// Frame averaging over N frames: the first frame of a run sets the sums, the next ones add to
// them, and the N-th becomes the rounded mean. A run is counted by `averaged` (1 after a
// restart); only the frame that completes a run passes on. And the frame's peak, a pass at
// memory speed.
#include "document/frame/framegeometry.h"

#include <cstddef>
#include <cstdint>

// Sums or averages `frame` of `count` pixels for frame number `averaged` of a run over `n`.
// n <= 1 and averaged beyond n (n was lowered during a run) do nothing.
void AccumulateFrame(std::uint16_t* frame, std::uint32_t* sums, std::size_t count, int n, int averaged);

// The frame's peak: the largest of its `count` pixels, scanned from the first on; the scan stops
// at the first pixel at or above `fullScale` (the peak then is the largest up to that pixel).
std::uint16_t FramePeak(const std::uint16_t* frame, std::size_t count, std::uint16_t fullScale);

// Advances the run: true (and `averaged` back to 1) when the frame passes, false while the run
// still needs frames.
bool AverageStep(int& averaged, int n);

// The largest of `count` pixels.
std::uint16_t FrameMax(const std::uint16_t* frame, std::size_t count);

// The sums of a running average, held in 16 bits a pixel while that is exact: for a run of n
// frames whose every pixel is at most NarrowLimit(n) (a run of up to 16 frames of 12-bit
// pixels), else in 32 bits. A run starts narrow when it can; a frame with a pixel above the
// limit, or a count changed during the run, widens the sums held so far and the run goes on
// wide. Either way the frames and the mean are those of AccumulateFrame's 32-bit sums.
struct RunningSums {
    std::uint32_t* wide = nullptr;
    std::uint16_t* narrow = nullptr; // none: always wide
    std::size_t count = 0;           // pixels of each
    bool narrowRun = false;          // the run so far is in `narrow`
    int runLength = 0;               // the count the narrow run started with
};

// The largest pixel for which a run of `n` frames can be summed in 16 bits (0: none).
constexpr int NarrowLimit(int n) { return n < 1 ? 0 : (65535 - n / 2) / n; }

// AccumulateFrame for the pixels [first, first + count) of a frame of sums.count pixels, the
// frame's pixels given from `frame[first]` on; the bands of one frame come in order, from 0.
void AccumulateBand(std::uint16_t* frame, RunningSums& sums, std::size_t first, std::size_t count, int n, int averaged);

// A new frame's one pass out of the camera's buffer: `src` (of size `srcSize`) copied into
// `frame` by `map` and, band by band while each band is still in the cache, taken into the
// running average as AccumulateBand takes it (frame number `averaged` of a run over `n`).
// Returns the largest pixel of the frame as it leaves the pass when it passes on (`averaged`
// not below `n`: the mean, or the frame itself without averaging), 0 for a frame held back.
std::uint16_t TakeNewFrame(const std::uint16_t* src, FrameSize srcSize, PixelMap map, std::uint16_t* frame,
                           RunningSums& sums, int n, int averaged);
