#pragma once
// The kernels of a new frame's one pass out of the camera's buffer: each vector of pixels,
// as the copy leaves it, taken into the running average's 16-bit sums (a run's first frame,
// one of its middle ones, or the last, which becomes the rounded mean) while it is in the
// registers, and the largest pixels seen on the way. One load of the camera's pixels, one of
// the sums and one store of each, where separate passes read the frame back three times.
#include <cstddef>
#include <cstdint>

enum class PassStep {
    Copy,  // the frame only
    Start, // the sums become the frame
    Add,   // the frame added to the sums (16-bit, wrapping: the caller checks the frame's peak)
    Mean,  // the frame becomes (sums + frame + n/2) / n; the sums are left as they are
};

// The rounded mean's division by a run's count n (2 .. 65535) of any 16-bit value, as a
// multiply and shifts: m = floor(2^16 (2^l - n) / n) + 1 with 2^l >= n > 2^(l-1).
struct PassDivisor {
    std::uint16_t multiplier = 1;
    int shift = 1; // l
    std::uint16_t half = 0;
    static PassDivisor For(int n);
};

// The largest pixel of the frame as the copy leaves it (what the 16-bit sums must hold) and of
// the frame as it leaves the pass (the mean, for Mean).
struct PassPeaks {
    std::uint16_t frame = 0;
    std::uint16_t out = 0;
};

// `count` pixels: out[i] takes in[i], or with `reverse` in[count - 1 - i], through `step`,
// `sums` the 16-bit sums of the same pixels of `out`. `out` may be `in` (then without
// `reverse`): the pass over a frame already copied. Every version gives the same pixels.
void PassPixels(PassStep step, const std::uint16_t* in, std::uint16_t* out, std::uint16_t* sums, std::size_t count,
                bool reverse, const PassDivisor& d, PassPeaks& peaks);
