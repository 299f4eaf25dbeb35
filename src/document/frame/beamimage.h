#pragma once
// The frame as the beam analysis and the beam search read it: 16-bit pixels, rows bottom-up
// in memory, addressed here by display rows counted from the top, and corrected for the
// background while they are read. Pure functions over plain buffers.
#include "document/frame/framegeometry.h"
#include "platform/types/geometry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// One frame of the frame store (rows bottom-up).
struct FrameView {
    const std::uint16_t* pixels = nullptr;
    FrameSize size{};

    bool IsValid() const { return pixels && size.width > 0 && size.height > 0; }
    // The first pixel of display row `row` (0 is the top row).
    const std::uint16_t* Row(int row) const {
        return pixels + std::size_t(size.width) * std::size_t(size.height - 1 - row);
    }
};

// How a pixel is corrected: the correction chosen applies only while the background is
// calibrated; a frame correction needs the background frame (same layout as the frame).
struct PixelCorrection {
    enum Kind { None, Frame, Mean };
    Kind kind = None;
    const std::uint16_t* background = nullptr;
    std::uint16_t mean = 0;

    // correction: BKGND_NONE, BKGND_FRAME or BKGND_MEAN of the settings record.
    static PixelCorrection For(bool calibrated, int correction, const std::uint16_t* background, std::uint16_t mean);
};

// A difference of two 16-bit counts kept inside the signed 16-bit range of the beam library.
constexpr std::int16_t ToSigned16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// The corrected pixel at column x of display row `row` (both inside the frame).
int CorrectedPixel(const FrameView& frame, const PixelCorrection& corr, int x, int row);

// Columns x0 .. x1 - 1 of display row `row`, corrected, into dst (x0 <= x1, inside the frame).
void CorrectedRow(const FrameView& frame, const PixelCorrection& corr, int row, int x0, int x1, std::int16_t* dst);

// The same row, and the largest of its corrected pixels (INT16_MIN when x0 == x1), taken in the
// same pass.
std::int16_t CorrectedRowLargest(const FrameView& frame, const PixelCorrection& corr, int row, int x0, int x1,
                                 std::int16_t* dst);

// The rectangle `rc` of the frame, columns left .. right - 1 and rows top .. bottom - 1 (a
// rectangle reaching outside the frame is cut at its edges), corrected, into dst top row first;
// width and height receive its size. False, and 0 x 0, when nothing of it lies in the frame.
bool CutImage(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, std::int16_t* dst, int* width,
              int* height);
