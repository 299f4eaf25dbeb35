/*
 * Turns one frame into a beam caustic. LayoutSpotRects splits the rotated frame into a two-by-five
 * grid. MeasureSpots walks those rectangles in order; for each one, MeasureSpot cuts the pixels
 * into the caller's work buffer and gets a pair of widths from the Mirovex moment and width
 * routines. FitCaustic then fits a parabola in z to one axis's squared widths and carries its
 * waist back through the lens, and Asymmetries compares the two axes' results. The only state
 * shared across calls is the SpotAxes reference that MeasureSpots keeps over its ten spots.
 */
#include "document/propagation/propagation.h"

#include "document/vantreldocdata.h"
#include "platform/mirovex/mirovex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

// Integer division spreads any remainder: in a 640 x 480 frame, spot 3 (row 1, right column) is
// {320, 96, 640, 192}, and neighbouring rectangles share an edge value because right and bottom
// are exclusive.
std::array<RECT, SPOT_COUNT> LayoutSpotRects(FrameSize shown) {
    std::array<RECT, SPOT_COUNT> rc{};
    const int W = shown.width, H = shown.height;
    for (int i = 0; i < SPOT_COUNT; ++i) {
        const int row = i / 2;
        rc[std::size_t(i)] = {i % 2 == 0 ? 0 : W / 2, H * row / 5, i % 2 == 0 ? W / 2 : W, H * (row + 1) / 5};
    }
    return rc;
}

std::int16_t FitCaustic(std::span<const float, SPOT_COUNT> z, std::span<const float, SPOT_COUNT> widthsUm,
                        bool weighted, const PropagationOptics& optics, AxisPropagation& out, FitCurve& curve) {
    // Both outputs are cleared first, so every early return leaves `out` at zero and the curve at
    // zero width; only the curve's start and step are set before the fit can fail.
    out = AxisPropagation{};
    std::fill(curve.points.begin(), curve.points.end(), 0.0f);
    curve.fStart = z[0];
    // The span is divided by the point count, not by count minus one, so the last point lies one
    // step short of z[9]: for z from 0 to 90 mm and a count of 100, the step is 0.9 and the last
    // point is 89.1.
    curve.fStep = (z[SPOT_COUNT - 1] - z[0]) / float(FIT_CURVE_POINTS);

    // These are the sums of the weighted normal equations for w² = q0 + q1 z + q2 z², with w in
    // mm: S_k sums g z^k and T_k sums g w² z^k.
    double S0 = 0, S1 = 0, S2 = 0, S3 = 0, S4 = 0, T0 = 0, T1 = 0, T2 = 0;
    int usable = 0;
    for (int i = 0; i < SPOT_COUNT; ++i) {
        const double zi = z[std::size_t(i)];
        const double w = double(widthsUm[std::size_t(i)]) / 1000.0;
        // An unmeasured spot (width 0) is no point of the caustic: unweighted it would pull the
        // fit to zero width, weighted it would divide by zero.
        if (!(w > 0.0) || !std::isfinite(w) || !std::isfinite(zi)) continue;
        ++usable;
        const double w2 = w * w;
        const double g = weighted ? 1.0 / w2 : 1.0;
        const double zz = zi * zi;
        S0 += g;
        S1 += g * zi;
        S2 += g * zz;
        S3 += g * zz * zi;
        S4 += g * zz * zz;
        T0 += g * w2;
        T1 += g * w2 * zi;
        T2 += g * w2 * zz;
    }
    // Three unknowns need at least three points; with fewer, the parabola is not determined.
    if (usable < 3) return FIT_SINGULAR;

    // det, D and S4 are the three divisors of the solution below, and a magnitude under kTiny in
    // any of them is treated as singular.
    const double D = S4 * S2 - S3 * S3, E = T1 * S4 - T2 * S3, P = S4 * S1, Q = S3 * S2, R = P - Q;
    const double det = D * S4 * S0 + (Q * R - S2 * S2 * D) - R * P;
    constexpr double kTiny = 1.1754943508222875e-38;
    if (std::fabs(det) < kTiny || std::fabs(D) < kTiny || std::fabs(S4) < kTiny) return FIT_SINGULAR;

    const double q0 = ((T0 * S4 * D - P * E) - T2 * S2 * D + Q * E) / det;
    const double q1 = (E - R * q0) / D;
    // q2 comes from the last normal equation, S2 q0 + S3 q1 + S4 q2 = T2, once q0 and q1 are
    // known.
    const double q2 = ((T2 - q1 * S3) - q0 * S2) / S4;

    // The measured caustic: K is the product of waist width and full divergence angle.
    const double K = std::sqrt(q0 * q2 - q1 * q1 / 4.0);
    // K² = q0 q2 - q1²/4 = q2 w0², so K = w0 theta; for example, q0 = 1, q1 = 0, q2 = 1 gives K =
    // 1, z0 = 0 and zR = 1. The wavelength in nm times 1e-6 is in mm, matching K. A negative
    // radicand gives NaN, which the finite check below turns into FIT_NOT_FINITE.
    const float ratio = float(K * 3.141592653589793 / (4.0 * double(optics.fWavelengthNm) * 1e-6));
    const double w0 = std::sqrt(q0 - q1 * q1 / (4.0 * q2));
    // zR = K / q2 = w0 / theta, the distance from the waist at which the width has grown by a
    // factor of sqrt 2.
    const double zR = K / q2;
    const double theta = std::sqrt(q2);
    const double z0 = -0.5 * q1 / q2;

    // Back through the lens to the laser side.
    const double f = optics.fLensFocalMm;
    // V carries the spot-side caustic to the laser side: widths are divided by V, the Rayleigh
    // length by V², and the divergence is multiplied by V. A focal length of 0 makes V infinite,
    // so the divergence is not finite.
    const double V = std::sqrt((z0 - f) * (z0 - f) + zR * zR) / f;
    const float Zi = float((z0 - f) / (V * V) + f);

    AxisPropagation r;
    r.fRatio = ratio;
    r.fWaistWidthFromFit = float(w0 * 1000.0);
    r.fWaistWidth = float(w0 / V * 1000.0);
    r.fWaistLocation = float(double(optics.fLaserPosMm) - double(Zi) + 69.25 - double(optics.fLensPosMm));
    r.fRayleighLength = float(zR / (V * V));
    r.fDivergence = float(V * theta * 1000.0);

    // The caustic of the spots themselves stands without the lens: its waist and its curve are
    // kept wherever they are numbers, also when the transform to the laser side fails.
    if (std::isfinite(r.fWaistWidthFromFit)) out.fWaistWidthFromFit = r.fWaistWidthFromFit;
    // Each point is the hyperbola sqrt(theta² (z - z0)² + w0²) at start + k * step, converted back
    // to µm.
    for (int k = 0; k < FIT_CURVE_POINTS; ++k) {
        const double zk = double(curve.fStart + float(k) * curve.fStep) - z0;
        curve.points[std::size_t(k)] = float(std::sqrt(zk * zk * theta * theta + w0 * w0) * 1000.0);
    }
    // A single non-finite point zeroes the whole curve, so a drawn curve is either complete or
    // flat.
    if (!std::all_of(curve.points.begin(), curve.points.end(), [](float v) { return std::isfinite(v); }))
        std::fill(curve.points.begin(), curve.points.end(), 0.0f);

    const float results[] = {r.fRatio, r.fWaistWidth, r.fWaistLocation, r.fRayleighLength, r.fDivergence};
    // On this return, `out` keeps only fWaistWidthFromFit from above; the five laser-side values
    // stay at 0 from the reset.
    if (!std::all_of(std::begin(results), std::end(results), [](float v) { return std::isfinite(v); }))
        return FIT_NOT_FINITE;
    out = r;
    // M² below 1 still delivers its values, but under its own code so the caller can flag it.
    return ratio < 1.0f ? FIT_BELOW_ONE : FIT_DONE;
}

// Astigmatism is the waist separation over the mean Rayleigh length, in percent: locations 10 and
// 11 mm with Rayleigh lengths 4 and 6 mm give 1 / 10 * 200 = 20. Each asymmetry is min over max,
// within (0, 1] for positive values; two zeros give 0/0, which `finite` turns into 0.
PropagationAsymmetry Asymmetries(const AxisPropagation& x, const AxisPropagation& y) {
    auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    auto ratio = [](float a, float b) { return std::min(a, b) / std::max(a, b); };
    PropagationAsymmetry a;
    a.fAstigmatism = finite(std::fabs(x.fWaistLocation - y.fWaistLocation) / (x.fRayleighLength + y.fRayleighLength) *
                            2.0f * 100.0f);
    a.fWaistAsymmetry = finite(ratio(x.fWaistWidth, y.fWaistWidth));
    a.fDivergenceAsymmetry = finite(ratio(x.fDivergence, y.fDivergence));
    return a;
}

// The centroid is rounded to the nearest pixel and must lie inside the cut rectangle, edges
// included; the width routines measure around that pixel.
bool MeasureSpot(const FrameView& frame, const PixelCorrection& corr, const RECT& rc, const SpotInput& in,
                 std::int16_t* work, SpotAxes& axes, std::array<float, 2>& widthsUm) {
    widthsUm = {};
    int w = 0, h = 0;
    if (!work || !CutImage(frame, corr, rc, work, &w, &h)) return false;
    MirovexMoments m{};
    if (Mirovex_GetMoments(work, w, h, in.nThreshold, &m, in.nFlags) == 0) return false;
    float c[2] = {0.0f, 0.0f};
    if (Mirovex_GetCentroid(&m, c) == 0) return false;
    if (c[0] < 0.0f || c[0] > float(w) || c[1] < 0.0f || c[1] > float(h)) return false;
    const int cx = static_cast<int>(c[0] + 0.5f), cy = static_cast<int>(c[1] + 0.5f);

    // Without an ellipse, the axes are the image's x and y (angles 0 and pi/2).
    float angles[2] = {0.0f, 1.5707964f};
    bool swapped = false;
    if (in.bElliptic) {
        if (Mirovex_GetAngles(&m, angles) == 0) return false;
        // Only the first ellipse sets the reference. Each later spot whose major angle differs
        // from it by an amount inside the window has its two angles swapped, so axis 0 follows the
        // same beam direction. For slit scan the swapped angles alone reorder the widths; the
        // 4-sigma result is swapped afterwards.
        if (!axes.bHaveReference) {
            axes = {true, angles[0]};
        } else {
            const float d = angles[0] - axes.fReference;
            if (d > 1.3962634f && d < 1.7453292519943295f) {
                std::swap(angles[0], angles[1]);
                swapped = true;
            }
        }
    }

    float px[2] = {0.0f, 0.0f};
    if (in.nIsoMethod == ISO_SLITSCAN) {
        const std::uint16_t level = 135;
        if (Mirovex_GetSlitScanWidthIndex(work, w, h, cx, cy, in.nThreshold, angles, 1, &level, 1, &px[0], &px[1]) == 0)
            return false;
    } else if (in.nIsoMethod == ISO_ENCIRCLED) {
        return false;
    } else {
        if (Mirovex_Get4SigmaWidthIndex(work, w, h, cx, cy, &m, in.bElliptic ? 1 : 0, px) == 0) return false;
        if (swapped) std::swap(px[0], px[1]);
    }
    // Pixel widths become µm using each axis's own pixel size: 20 px at 5.5 µm is 110 µm.
    widthsUm = {px[0] * in.fPixelSizeUm[0], px[1] * in.fPixelSizeUm[1]};
    return true;
}

// The outputs are zeroed first, so spots after a failure read as width 0, which FitCaustic skips.
// One SpotAxes lives across the loop, so spot 0's ellipse angle is the reference for the rest. The
// index of the failing spot equals the number measured: a failure at spot 4 returns 4.
int MeasureSpots(const FrameView& frame, const PixelCorrection& corr, std::span<const RECT, SPOT_COUNT> rects,
                 const SpotInput& in, std::int16_t* work, const SpotFinder& find, std::span<float, SPOT_COUNT> widths0,
                 std::span<float, SPOT_COUNT> widths1) {
    std::fill(widths0.begin(), widths0.end(), 0.0f);
    std::fill(widths1.begin(), widths1.end(), 0.0f);
    SpotAxes axes;
    for (int i = 0; i < SPOT_COUNT; ++i) {
        RECT rc = rects[std::size_t(i)];
        // A finder that returns false leaves the layout rectangle in place.
        if (find) {
            RECT found{};
            if (find(rc, &found)) rc = found;
        }
        std::array<float, 2> w{};
        if (!MeasureSpot(frame, corr, rc, in, work, axes, w)) return i;
        widths0[std::size_t(i)] = w[0];
        widths1[std::size_t(i)] = w[1];
    }
    return SPOT_COUNT;
}
