#pragma once
// The beam area and the energy ROI rules, the peak search that finds a beam in a raw frame,
// AutoTrack's area search, the area search of one spot, and the crosshair position.
//
// Beam-area rectangles are frame pixels with left and top inclusive; the analysis cuts
// columns left .. right - 1 and rows top .. bottom - 1. The energy ROI and the user crosshair
// are relative to the beam area's left and top.
#include "document/frame/beamimage.h"
#include "platform/types/geometry.h"

#include <array>
#include <cstdint>
#include <vector>

// Empty as the program has always meant it: no width or no height.
constexpr bool IsRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Exchanges left and right, and top and bottom, where they are reversed.
void NormalizeRect(RECT* r);
inline bool RectsDiffer(const RECT* a, const RECT* b) { return !(*a == *b); }

// A requested beam area made usable for a frame of `frame`: normalised, an empty one becomes
// the whole frame (0, 0, W, H). False when it reaches outside the frame (left or top below 0,
// right beyond W, bottom beyond H).
bool CheckBeamArea(RECT* r, FrameSize frame);

// `r` normalised and cut at the edges of a frame of `frame` (right up to W, bottom up to H).
RECT ClampAreaToFrame(RECT r, FrameSize frame);

// The energy ROI fitted into `area` for `shape` (0 rectangle, 1 square, 2 ellipse, 3 circle).
RECT FitRoiInArea(const RECT& area, RECT roi, int shape);

// True when `next` moved one of its edges by more than a fifteenth of the present area's size.
bool AreaMovedEnough(const RECT& present, const RECT& next);

// The level above which AutoTrack counts a pixel as beam: threshold + 0.5 % of full scale.
int TrackLevel(int threshold, int maxCount);

// Where the crosshair of `mode` (0 centroid, 1 peak, 2 user) stands, relative to the beam
// area of areaWidth x areaHeight. The user position starts at the centroid when it is (0, 0)
// and is kept inside the area; both changes are stored into `user`.
POINT CrossHairPoint(int mode, const std::array<float, 2>& centroid, POINT peak, POINT* user, int areaWidth,
                     int areaHeight);

// The beam search on a raw frame: it keeps the two profiles through the peak it found (in
// buffers the caller lends, PROFILE_CAPACITY samples each) for the area search that follows.
class CBeamTracker {
public:
    struct Peak {
        std::array<std::int16_t, 2> max{};  // maximum of each profile
        std::array<std::uint16_t, 2> pos{}; // column, row of the peak (frame pixels)
    };

    // Finds the beam's peak: from `start` (frame pixels; null: the column and row of the
    // largest sums of the positive corrected pixels) along its row and its column. False when
    // either profile's maximum is not above threshold + 1.
    bool FindBeamPeak(const FrameView& frame, const PixelCorrection& corr, const POINT* start, int threshold,
                      std::int16_t* profile0, std::int16_t* profile1);

    // Corrected pixels above `level`: direction 1 in the rows top and bottom (columns left ..
    // right - 1), direction 0 in the columns left and right (rows top .. bottom - 1).
    static int CountEdgePixels(const FrameView& frame, const PixelCorrection& corr, int left, int top, int right,
                               int bottom, int level, int direction);

    // After FindBeamPeak: the area about the peak, four times the half-maximum width across,
    // grown while its edges hold two neighbouring pixels above `level` (a lone hot pixel is no
    // beam), snapped to a tenth of the width. False
    // (and an empty *p) when no width could be measured.
    bool AutoTrackArea(const FrameView& frame, const PixelCorrection& corr, RECT* p, int level);

    // The area of the beam inside (left, top, right, bottom) of the frame, for one spot. False
    // (and an empty *p) when no beam is there.
    bool FindBeamInRect(const FrameView& frame, const PixelCorrection& corr, int left, int top, int right, int bottom,
                        int threshold, int level, RECT* p, std::int16_t* profile0, std::int16_t* profile1);

    const Peak& GetPeak() const { return m_peak; }
    // The peak search of the present frame can be used by AutoTrackArea.
    bool HasPeak() const { return m_bHavePeak; }
    void Forget() { m_bHavePeak = false; }

private:
    Peak m_peak;
    bool m_bHavePeak = false;
    std::array<const std::int16_t*, 2> m_profile{};
    std::array<int, 2> m_length{};
    std::vector<std::int32_t> m_columnSums; // scratch, kept between frames
    std::vector<std::int32_t> m_rowSums;
};
