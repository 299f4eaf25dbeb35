#pragma once
// Mirovex: the beam calculations of the program (moments, centroid, axes, widths, flat top,
// profiles and their Gaussian fit). Pure C++, no Qt; the kernels are the hot path of every
// analysed frame.
//
// Conventions, the same in every operation:
//
// Images
//   Row-major, `width` pixels per row, the first row is the top display row; x is the column,
//   y the row; a pixel's centre lies at its integer coordinates (x, y). Pixels are signed:
//   background-corrected values can be negative. A pixel counts when it reaches the threshold
//   (value >= threshold); the threshold may be negative (-4095 lets every pixel count).
//   Pixels that do not count contribute nothing. width and height are 1 .. 16384.
//
// Angles
//   Radians from +x towards +y (downwards on the display). angles[0] is the major axis of the
//   beam, in (-pi/2, pi/2]; angles[1] = angles[0] + pi/2. A round beam (principal second
//   moments equal to within a relative 1e-4) gives 0.
//
// Levels
//   Tenths of a percent, 1 .. 999; at most 16384 of them. A level outside that range gets the
//   widths 0; the call fails only when no level could be measured.
//   Slit scan: the width at level k along an axis is the distance between the outermost
//   crossings of k/1000 of the peak of the slit-integrated profile along that axis through
//   (cx, cy), interpolated between samples (the cubic through four where the wing falls
//   outwards through them, else the straight line). The slit integrates each pixel as the
//   unit square it covers, so a uniform image gives a flat profile at any angle; the spread
//   that rows split between two bins add is taken out of the profile before it is measured.
//   Encircled energy: the width for key k is the diameter of the circle about the centroid of
//   the moments record that holds (1000 - k)/1000 of the counting pixels' sum (135 gives the
//   86.5 % diameter), each pixel the unit square it covers, the share of it inside the circle
//   counted; both axes get the same diameter.
//   4-sigma: 4*sqrt(mu20) and 4*sqrt(mu02) (x then y), or with the elliptic flag the
//   principal-axis values, major first, of the second moments of every pixel inside the
//   beam's integration area (Mirovex_GetBeamRegion): the threshold finds the beam but does
//   not cut off its wings.
//
// Integration area
//   The rectangle about the beam's centroid, sides along x and y, three times its 4-sigma
//   widths long, found from the counting pixels' moments and worked out again from every pixel
//   inside it (negative ones too) until it settles. An area that would make the beam half as
//   wide again as its counting pixels do holds an offset of the frame, not the beam: there is
//   none, and the widths are taken on the counting pixels. The slit-scan and encircled-energy widths
//   of a beam are taken on that rectangle's pixels with a threshold that lets every one count
//   (the caller cuts it out), so that dim and small beams keep their wings.
//
// Profiles and line geometry
//   A profile runs along the line through (x, y) at the angle across the whole image, one
//   sample per Mirovex_GetStepSize pixels (1 / max(|cos|, |sin|), so the major coordinate
//   moves by exactly one pixel per sample). Sample t lies at (x, y) + t * step * (cos, sin);
//   a sample is inside the image when its major coordinate is a pixel and its minor
//   coordinate rounds (floor(v + 0.5)) to one. The profile holds the inside samples in order of
//   increasing t; Mirovex_GetLinearCentroid gives the index of (x, y) in it and its length,
//   Mirovex_GetEndPoints the rounded pixel positions of its first and last samples. The scans,
//   those two and Mirovex_GetStepSize agree exactly. Profile buffers hold at least 16384
//   samples; a profile is never longer than the image's larger side.
//   Pinhole scan: the pixels along the line, linearly interpolated across the minor axis;
//   a sample below the threshold is 0.
//   Slit scan: sample t is the sum of the counting pixels whose projection on the line falls
//   in [t - 1/2, t + 1/2) * step (each pixel spread over the length it covers), scaled so the
//   largest sample equals the full-scale count of Mirovex_Init.
//   The integer a scan hands out (`aux`) is the index of (x, y) in the profile; the fit takes
//   it back as its first guess of the peak position.
//
// Fit
//   kind 1: Gaussian A * exp(-(i - mu)^2 / (2 s^2)) fitted to the samples (those below the
//   threshold taken as 0) by least squares; the curve is written on the profile's scale, and
//   the coefficient is 1 - sum|profile - fit| / sum|profile|, limited to 0 .. 1 (1 for a
//   perfect Gaussian).
//
// Results
//   Every operation returns non-zero on success and 0 for unusable arguments (null pointers,
//   width or height outside 1 .. 16384, a point outside the image, counts or lengths above
//   16384, a level list with no usable level, non-finite angles, no pixel reaching the
//   threshold). It never reads or writes outside the buffers it was given, and the results it
//   writes are finite; after a failure the outputs hold zeros (or are untouched where no
//   output was reached).
//
// Threads: the operations keep no state but the full-scale count of Mirovex_Init and can run
// on any thread.

#include "platform/types/geometry.h"

#include <cstddef>
#include <cstdint>

// Zeroth, first and central second moments of the counting pixels of one image.
struct MirovexMoments {
    std::int64_t nTotalCounts; // sum of the counting pixels
    std::int64_t nSumX;        // sum of value * x
    std::int64_t nSumY;        // sum of value * y
    float fMu20;               // central second moments (pixels^2), when bit 1 of nFlags
    float fMu02;
    float fMu11;
    std::int32_t nThreshold; // the threshold the moments were taken with
    std::int32_t nFlags;     // the flags passed to Mirovex_GetMoments
    std::int32_t nReserved;
};
static_assert(sizeof(MirovexMoments) == 48);

// Flat-top values inside the energy ROI, over the ROI pixels reaching the level.
struct FlatTopResults {
    float fMin;
    float fMax;
    float fMean;
    float fFlatness;                    // mean / max
    float fUniformity;                  // standard deviation / mean
    alignas(8) std::int64_t nRoiCounts; // sum of every pixel inside the ROI shape
};
static_assert(sizeof(FlatTopResults) == 32);
static_assert(offsetof(FlatTopResults, nRoiCounts) == 24);

// Full-scale count (1 .. 32767) that slit profiles are scaled to; non-zero when accepted.
int Mirovex_Init(std::uint16_t fullScale);
void Mirovex_Exit();

// flags: bit 0 first moments (always), bit 1 also the central second moments.
int Mirovex_GetMoments(const std::int16_t* image, int width, int height, int threshold, MirovexMoments* moments,
                       int flags);
int Mirovex_GetCentroid(const MirovexMoments* moments, float centroid[2]);
int Mirovex_GetAngles(const MirovexMoments* moments, float angles[2]);

// method 1 (the only one). widths0/widths1: levelCount floats each, in pixels.
int Mirovex_GetSlitScanWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy, int threshold,
                                  const float angles[2], int levelCount, const std::uint16_t* levels, int method,
                                  float* widths0, float* widths1);
int Mirovex_GetEncircledEnergyWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy,
                                         const MirovexMoments* moments, int levelCount, const std::uint16_t* levels,
                                         float* widths0, float* widths1);
int Mirovex_Get4SigmaWidthIndex(const std::int16_t* image, int width, int height, int cx, int cy,
                                const MirovexMoments* moments, int elliptic, float widths[2]);
// The integration area (left, top inclusive; right, bottom exclusive) of the beam whose
// counting pixels' moments are given (the second moments are taken from the record when it
// holds them, else worked out from its threshold).
int Mirovex_GetBeamRegion(const std::int16_t* image, int width, int height, const MirovexMoments* moments,
                          RECT* region);

// shape 2: the ellipse inscribed in the ROI rectangle (pixel centres inside it); else every
// pixel of the ROI.
int Mirovex_GetFlatTopAnalysis(const std::int16_t* roi, int width, int height, int threshold, FlatTopResults* results,
                               int shape);

int Mirovex_GetPinholeScan(std::int16_t* profile, std::uint16_t* length, int* aux, const std::int16_t* image, int width,
                           int height, int x, int y, int threshold, float angle);
int Mirovex_GetSlitScan(std::int16_t* profile, std::uint16_t* length, int* aux, const std::int16_t* image, int width,
                        int height, int x, int y, int threshold, float angle);
// kind 1 (Gaussian, the only one). fit: length samples.
int Mirovex_Fit1dTheoreticalDistrib(const std::int16_t* profile, std::int16_t* fit, std::uint16_t length, int threshold,
                                    int aux, float* coefficient, int kind);

// index: the sample of (x, y) in the profile; second: the profile's length.
int Mirovex_GetLinearCentroid(float angle, int x, int y, int width, int height, std::uint16_t* index,
                              std::uint16_t* second);
int Mirovex_GetStepSize(float angle, float* step);
int Mirovex_GetEndPoints(POINT* end1, POINT* end2, int x, int y, int width, int height, float angle);

// Width in samples * step at the level base + (peak - base) * permille / 1000, between the
// crossings nearest to peakIndex on either side, linearly interpolated; a side with no crossing
// inside the profile ends at the outer edge of its last sample.
int Mirovex_FindPeakWidthInterpolated(const std::int16_t* profile, int length, float step, int base, int peak,
                                      int peakIndex, int permille, float* width);
