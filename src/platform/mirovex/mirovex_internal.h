#pragma once
// Shared pieces of the Mirovex operations: argument checks, the counting rule and the line
// geometry that the profiles, their index and their end points have in common.
#include "platform/types/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mirovex_detail {

inline constexpr int kMaxSide = 16384;
inline constexpr int kMaxCount = 16384;

inline bool ImageUsable(const std::int16_t* image, int width, int height) {
    return image != nullptr && width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

inline bool PointInside(int x, int y, int width, int height) { return x >= 0 && y >= 0 && x < width && y < height; }

// A clip level of the width methods, in thousandths: they measure 1 .. 999 and skip the others.
inline bool LevelUsable(std::uint16_t k) { return k >= 1 && k <= 999; }

// A list of clip levels that holds at least one usable level.
inline bool LevelsUsable(int levelCount, const std::uint16_t* levels) {
    if (levels == nullptr || levelCount < 1 || levelCount > kMaxCount) return false;
    return std::any_of(levels, levels + levelCount, LevelUsable);
}

// The threshold as a 16-bit level: pixels >= the level count. A threshold above every
// possible pixel gives false (nothing can count).
inline bool CountLevel(int threshold, std::int16_t& level) {
    if (threshold > 32767) return false;
    level = static_cast<std::int16_t>(threshold < -32768 ? -32768 : threshold);
    return true;
}

// The full-scale count set by Mirovex_Init.
int FullScale();

// The line through (x, y) at an angle, sampled one major-axis pixel per sample.
struct Line {
    bool xMajor = true;      // the major coordinate is x (|cos| >= |sin|)
    int majorDir = 1;        // +1 or -1 pixel per sample along the major coordinate
    double minorPerStep = 0; // minor-coordinate change per sample
    double cosA = 1, sinA = 0;
    float step = 1; // pixels per sample
    int x = 0, y = 0;
    int width = 0, height = 0;
    int tMin = 0, tMax = 0; // first and last inside sample (t = 0 is (x, y))

    int Length() const { return tMax - tMin + 1; }
    // Major coordinate (integer) and minor coordinate (real) of sample t.
    int Major(int t) const { return (xMajor ? x : y) + t * majorDir; }
    double Minor(int t) const { return (xMajor ? y : x) + t * minorPerStep; }
    bool Inside(int t) const;
    POINT PixelOf(int t) const;
};

// False for a non-finite angle or a point outside the image.
bool MakeLine(float angle, int x, int y, int width, int height, Line& line);

// Slit-integrated profile along one axis through (x0, y0): the counting pixels projected on
// u = (x - x0) cos + (y - y0) sin, each pixel spread evenly over the length
// [u - |cos|/2, u + |cos|/2) that it covers of its row (the pixels of a row tile the row's
// length, so a uniform image gives a flat profile at any angle). Out: bins[k] holds the mass in
// [u0 + k h, u0 + (k + 1) h), over the projection of the whole image.
struct SlitAxis {
    double cosA = 1, sinA = 0; // in
    double step = 1;           // in: the bin length used when the rows are nearly across u
    double u0 = 0, h = 1;      // out
    std::vector<double> bins;  // out
};
// Axes whose pixels are at least this long along u (|cos|) take the shifted and split rows; the
// others the bin edges (see ProjectSlits).
inline constexpr double kMinShift = 1.0 / 16;
// axes: one or two. shortcuts: where the geometry allows, sums along the rows or columns instead
// of every row on its own (the same whole numbers; off: the reference that the tests compare
// them with).
void ProjectSlits(const std::int16_t* image, int width, int height, std::int16_t level, int x0, int y0, SlitAxis* axes,
                  int axisCount, bool shortcuts = true);

// The beam's integration area, [x0, x1] x [y0, y1] (inclusive), and the centroid, central
// second moments (mu20, mu02, mu11) and sum of every pixel inside it.
struct BeamRegion {
    int x0, y0, x1, y1;
    double x, y, a, b, c;
    double sum;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};
// From a first guess of the centroid and the second moments; false when no area with a
// positive sum and positive second moments could be worked out.
bool FindBeamRegion(const std::int16_t* image, int width, int height, double x, double y, double a, double b, double c,
                    BeamRegion& region);
// From the moments of the pixels reaching the level.
bool FindBeamRegion(const std::int16_t* image, int width, int height, std::int16_t level, BeamRegion& region);
inline bool AngleUsable(float a) { return std::isfinite(a) && std::fabs(a) < 1.0e6f; }

} // namespace mirovex_detail
