#pragma once
// Beam propagation from one frame: the ten spot rectangles of the frame, the width of the beam
// in each spot, and the fit of the beam caustic to the ten widths with the transform back
// through the lens to the laser side. Pure functions over plain buffers; the document gathers
// the settings and keeps the results.
#include "document/frame/beamimage.h"
#include "document/frame/framegeometry.h"
#include "document/frame/framestore.h"
#include "platform/types/geometry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

// Results of the caustic fit of one axis.
enum : std::int16_t {
    FIT_DONE = 1,
    FIT_BELOW_ONE = -1,  // M² below 1: the values stay, but the beam cannot be real
    FIT_NOT_FINITE = -2, // a value of the fit was not a finite number
    FIT_SINGULAR = -3,   // fewer than three usable spots, or the sums are singular
    FIT_NONE = 0,        // no fit since the results were cleared
};

// The ten spot rectangles (right and bottom exclusive) of a frame of `shown` size (after the
// rotation): spot i in column i % 2 of two and row i / 2 of five.
std::array<RECT, SPOT_COUNT> LayoutSpotRects(FrameSize shown);

// The lens and laser of the Beam Propagation settings.
struct PropagationOptics {
    float fWavelengthNm = 632.8f;
    float fLaserPosMm = 100.0f;
    float fLensPosMm = 0.0f;
    float fLensFocalMm = 200.0f;
};

// One axis's results, laser side unless named otherwise.
struct AxisPropagation {
    float fRatio = 0.0f;             // M²
    float fWaistWidth = 0.0f;        // µm
    float fRayleighLength = 0.0f;    // mm
    float fWaistLocation = 0.0f;     // mm
    float fDivergence = 0.0f;        // mrad, full angle
    float fWaistWidthFromFit = 0.0f; // µm, the waist of the spots' caustic itself
};

// The fitted caustic width along z: point k lies at start + k * step (mm) and is in µm.
struct FitCurve {
    std::span<float, FIT_CURVE_POINTS> points;
    float fStart = 0.0f;
    float fStep = 0.0f;
};

// Fits w² = q0 + q1 z + q2 z² to the spots (z in mm, widths in µm), each weighted 1 or, when
// `weighted`, 1 / w². A spot whose width is 0 (not measured), negative or not finite does not
// enter the fit: with fewer than three usable spots the result is FIT_SINGULAR. On FIT_DONE
// and FIT_BELOW_ONE `out` and the curve hold the fit. On FIT_NOT_FINITE (M², waist width,
// waist location, Rayleigh length or divergence not a number, a lens focal length of 0 among
// the causes) those five are 0 while the waist width from the fit and the curve stay, each 0
// when it is no number itself; on FIT_SINGULAR `out` and the curve are zero.
std::int16_t FitCaustic(std::span<const float, SPOT_COUNT> z, std::span<const float, SPOT_COUNT> widthsUm,
                        bool weighted, const PropagationOptics& optics, AxisPropagation& out, FitCurve& curve);

// Astigmatism (percent), waist asymmetry and divergence asymmetry of the two axes; a value
// that is not finite (an axis without a fit) is 0.
struct PropagationAsymmetry {
    float fAstigmatism = 0.0f;
    float fWaistAsymmetry = 0.0f;
    float fDivergenceAsymmetry = 0.0f;
};
PropagationAsymmetry Asymmetries(const AxisPropagation& x, const AxisPropagation& y);

// How one spot is measured.
struct SpotInput {
    int nFlags = 1;     // moments flags
    int nThreshold = 0; // pixel threshold
    int nIsoMethod = 1; // 1 slit scan at 13.5 %, 2 makes no widths, else 4-sigma
    bool bElliptic = false;
    std::array<float, 2> fPixelSizeUm{1.0f, 1.0f};
};

// The ellipse orientation of spot 0, against which the later spots are matched so that each
// axis follows the same direction of the beam through all ten.
struct SpotAxes {
    bool bHaveReference = false;
    float fReference = 0.0f;
};

// Measures the spot in `rc` of `frame` into widthsUm (axis 0, axis 1); false when it cannot be
// measured (no image, no counting pixel, centroid outside, or the width method 2). `work`
// holds the rectangle's pixels.
bool MeasureSpot(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, const SpotInput& in,
                 std::int16_t* work, SpotAxes& axes, std::array<float, 2>& widthsUm);

// Measures the ten spots in order into widths0 and widths1 (µm), each spot first searched
// inside its rectangle by `find` when one is given (the rectangle itself when it finds
// nothing). The first spot that cannot be measured ends the loop: it and the later ones keep
// width 0. Returns the number of spots measured.
using SpotFinder = std::function<bool(const RECT& search, RECT* found)>;
int MeasureSpots(const FrameView& frame, const PixelCorrection& corr, std::span<const RECT, SPOT_COUNT> rects,
                 const SpotInput& in, std::int16_t* work, const SpotFinder& find, std::span<float, SPOT_COUNT> widths0,
                 std::span<float, SPOT_COUNT> widths1);
