// The beam calculations on generated images with known answers.
#include "platform/mirovex/mirovex.h"
#include "platform/mirovex/mirovex_internal.h"
#include "platform/mirovex/vectorpath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

struct Image {
    int width = 0, height = 0;
    std::vector<std::int16_t> pixels;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
    std::int16_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const std::int16_t* data() const { return pixels.data(); }
};

// Elliptical Gaussian, sigmas along the major and minor axis, major axis at `angle`; with a
// generator, normal noise of that rms added before each pixel is rounded to its count, as a
// camera quantises signal and noise together (noise added to rounded pixels would leave the
// wings below half a count cut off).
Image Gaussian(int w, int h, double x0, double y0, double sMajor, double sMinor, double angle, double peak = 3000.0,
               std::mt19937* rng = nullptr, double noiseRms = 0.0) {
    Image img(w, h);
    std::normal_distribution<double> noise(0.0, noiseRms > 0.0 ? noiseRms : 1.0);
    const double c = std::cos(angle), s = std::sin(angle);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - x0, dy = y - y0;
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            const double n = rng ? noise(*rng) : 0.0;
            img.at(x, y) = static_cast<std::int16_t>(
                std::lround(peak * std::exp(-0.5 * (u * u / (sMajor * sMajor) + v * v / (sMinor * sMinor))) + n));
        }
    return img;
}

struct Analysis {
    MirovexMoments m{};
    float centroid[2] = {0, 0};
    float angles[2] = {0, 0};
    int cx = 0, cy = 0;
};

Analysis Analyse(const Image& img, int threshold) {
    Analysis a;
    EXPECT_NE(Mirovex_GetMoments(img.data(), img.width, img.height, threshold, &a.m, 3), 0);
    EXPECT_NE(Mirovex_GetCentroid(&a.m, a.centroid), 0);
    EXPECT_NE(Mirovex_GetAngles(&a.m, a.angles), 0);
    a.cx = static_cast<int>(a.centroid[0] + 0.5f);
    a.cy = static_cast<int>(a.centroid[1] + 0.5f);
    return a;
}

// Angle difference modulo pi.
double AxisDiff(double a, double b) {
    double d = std::fmod(a - b, kPi);
    if (d > kPi / 2) d -= kPi;
    if (d < -kPi / 2) d += kPi;
    return std::fabs(d);
}

TEST(MirovexBeam, FourSigmaWidthsKeepTheWingsBelowTheThreshold) {
    // Dim beams with a noise threshold above their wings, on a corrected image whose noise
    // (rms 1.3 counts) goes below zero: cut at the threshold, the peak-500 beam loses 2.4 % of
    // its width; counted inside the integration area (three times its widths) it keeps them
    // but for the noise, where the ellipse of twice its 1/e^2 radius lost 0.14 % (without
    // noise, on a peak high enough that rounding leaves its wings, within 0.05 %).
    struct Case {
        double peak;
        int threshold;
        double noise, tolerance;
    } cases[] = {{500, 5, 1.3, 0.004},
                 {500, 20, 1.3, 0.004},
                 {2000, 5, 1.3, 0.002},
                 {3000, 0, 1.3, 0.002},
                 {30000, 7, 0.0, 0.0005}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "peak " << c.peak << ", threshold " << c.threshold << ", noise " << c.noise);
        const Image img =
            Gaussian(400, 300, 190.3, 160.8, 24.0, 12.0, 30.0 * kDeg, c.peak, c.noise > 0 ? &rng : nullptr, c.noise);
        const Analysis a = Analyse(img, c.threshold);
        float w[2] = {0, 0};
        ASSERT_NE(Mirovex_Get4SigmaWidthIndex(img.data(), 400, 300, a.cx, a.cy, &a.m, 1, w), 0);
        EXPECT_NEAR(w[0], 96.0, c.tolerance * 96.0);
        EXPECT_NEAR(w[1], 48.0, c.tolerance * 48.0);
        RECT rc{};
        ASSERT_NE(Mirovex_GetBeamRegion(img.data(), 400, 300, &a.m, &rc), 0);
        // Three times the widths along x and y: sigma_x = sigma_y = sqrt(24^2 cos^2 30 + 12^2 sin^2 30).
        const double sx = std::sqrt(24.0 * 24.0 * 0.75 + 12.0 * 12.0 * 0.25),
                     sy = std::sqrt(24.0 * 24.0 * 0.25 + 144 * 0.75);
        EXPECT_NEAR(rc.right - rc.left, 12.0 * sx, 2.0);
        EXPECT_NEAR(rc.bottom - rc.top, 12.0 * sy, 2.0);
        EXPECT_NEAR(0.5 * (rc.left + rc.right - 1), 190.3, 1.0);
        EXPECT_NEAR(0.5 * (rc.top + rc.bottom - 1), 160.8, 1.0);
    }
}

// A frame left with an offset (no background subtracted) has no integration area: its pedestal
// would grow the area to the whole frame and the widths with it. The widths are those of the
// counting pixels, which the threshold above the pedestal keeps to the beam.
TEST(MirovexBeam, OffsetFrameIsMeasuredOnItsCountingPixels) {
    Image img = Gaussian(400, 300, 190.3, 160.8, 24.0, 12.0, 30.0 * kDeg);
    for (auto& v : img.pixels) v = static_cast<std::int16_t>(v + 6);
    const Analysis a = Analyse(img, 12);
    RECT rc{};
    EXPECT_EQ(Mirovex_GetBeamRegion(img.data(), 400, 300, &a.m, &rc), 0);
    float w[2] = {0, 0};
    ASSERT_NE(Mirovex_Get4SigmaWidthIndex(img.data(), 400, 300, a.cx, a.cy, &a.m, 1, w), 0);
    EXPECT_NEAR(w[0], 96.0, 0.02 * 96.0);
    EXPECT_NEAR(w[1], 48.0, 0.02 * 48.0);
}

TEST(MirovexBeam, EllipticalGaussianMomentsAnglesAndWidths) {
    const Image img = Gaussian(400, 300, 200.37, 150.61, 20.0, 10.0, 30.0 * kDeg);
    const Analysis a = Analyse(img, 0);

    std::int64_t sum = 0;
    for (std::int16_t v : img.pixels) sum += v;
    EXPECT_EQ(a.m.nTotalCounts, sum);
    EXPECT_NEAR(a.centroid[0], 200.37, 0.01);
    EXPECT_NEAR(a.centroid[1], 150.61, 0.01);
    EXPECT_NEAR(a.angles[0], 30.0 * kDeg, 0.1 * kDeg);
    EXPECT_FLOAT_EQ(a.angles[1], static_cast<float>(a.angles[0] + kPi / 2));

    float w[2] = {0, 0};
    ASSERT_NE(Mirovex_Get4SigmaWidthIndex(img.data(), 400, 300, a.cx, a.cy, &a.m, 1, w), 0);
    EXPECT_NEAR(w[0], 80.0, 0.4);
    EXPECT_NEAR(w[1], 40.0, 0.2);
    // Along x and y: sigma^2 = 400 cos^2 + 100 sin^2 and 400 sin^2 + 100 cos^2.
    ASSERT_NE(Mirovex_Get4SigmaWidthIndex(img.data(), 400, 300, a.cx, a.cy, &a.m, 0, w), 0);
    EXPECT_NEAR(w[0], 4.0 * std::sqrt(325.0), 0.005 * 4.0 * std::sqrt(325.0));
    EXPECT_NEAR(w[1], 4.0 * std::sqrt(175.0), 0.005 * 4.0 * std::sqrt(175.0));

    const std::uint16_t levels[3] = {135, 500, 0};
    float w0[3] = {-1, -1, -1}, w1[3] = {-1, -1, -1};
    ASSERT_NE(Mirovex_GetSlitScanWidthIndex(img.data(), 400, 300, a.cx, a.cy, 0, a.angles, 3, levels, 1, w0, w1), 0);
    EXPECT_NEAR(w0[0], 80.0, 0.8);
    EXPECT_NEAR(w1[0], 40.0, 0.4);
    // Full width at half maximum: 2 sqrt(2 ln 2) sigma.
    EXPECT_NEAR(w0[1], 2.35482 * 20.0, 0.01 * 47.1);
    EXPECT_NEAR(w1[1], 2.35482 * 10.0, 0.01 * 23.5);
    // A level that cannot be measured gets 0; the others are still measured.
    EXPECT_EQ(w0[2], 0.0f);
    EXPECT_EQ(w1[2], 0.0f);
}

// The slit projection spreads every pixel over the length it covers; pixels treated as points
// would give a rippled profile at angles where the pixel rows project unevenly on the bins.
TEST(MirovexBeam, SlitWidthsHoldAtEveryAngle) {
    for (double deg : {0.0, 26.565, 45.0, 80.0, 88.5, -60.0, 90.0}) {
        SCOPED_TRACE(deg);
        const Image img = Gaussian(300, 260, 151.3, 128.8, 24.0, 12.0, deg * kDeg);
        const Analysis a = Analyse(img, 0);
        EXPECT_LT(AxisDiff(a.angles[0], deg * kDeg), 0.1 * kDeg);
        const std::uint16_t level = 135;
        float w0 = 0, w1 = 0;
        ASSERT_NE(Mirovex_GetSlitScanWidthIndex(img.data(), 300, 260, a.cx, a.cy, 0, a.angles, 1, &level, 1, &w0, &w1),
                  0);
        EXPECT_NEAR(w0, 96.0, 0.96);
        EXPECT_NEAR(w1, 48.0, 0.48);
    }
}

// A beam of a few bins: its wing bends between the samples, and the crossings follow it; the
// rows split between two bins at an angle spread it, which is taken out. A 20 x 12 px beam at
// every angle and at every place across a pixel keeps its 13.5 % widths within 0.2 % (its
// 12 px axis within 0.3 %), where they were up to 0.4 % (1 %) wider.
TEST(MirovexBeam, SlitWidthsOfASmallBeam) {
    for (double deg : {0.0, 30.0, 45.0, 71.0})
        for (double shift : {0.0, 0.25, 0.5}) {
            SCOPED_TRACE(testing::Message() << deg << " degrees, shifted by " << shift);
            const Image img = Gaussian(64, 56, 31.0 + shift, 27.0 + shift / 2, 5.0, 3.0, deg * kDeg, 30000.0);
            const Analysis a = Analyse(img, 0);
            const std::uint16_t level = 135;
            float w0 = 0, w1 = 0;
            ASSERT_NE(
                Mirovex_GetSlitScanWidthIndex(img.data(), 64, 56, a.cx, a.cy, 0, a.angles, 1, &level, 1, &w0, &w1), 0);
            EXPECT_NEAR(w0, 20.0, 0.002 * 20.0);
            EXPECT_NEAR(w1, 12.0, 0.003 * 12.0);
        }
}

// A single bright column gives a slit profile of one bin wherever it stands, so its widths are
// 2 (1 - level) bins: also when that bin is among the profile's first or last few, which the
// search for the profile's peak must not miss, at every width of the frame.
TEST(MirovexBeam, SlitWidthsOfOneColumnAtEitherEdge) {
    const std::uint16_t levels[3] = {135, 500, 900};
    const float angles[2] = {0.0f, 1.5707964f};
    for (int w = 8; w <= 24; ++w)
        for (const int column : {0, 1, w / 2, w - 2, w - 1}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " column " << column);
            Image img(w, 5);
            for (int y = 0; y < 5; ++y) img.at(column, y) = 1000;
            float w0[3] = {}, w1[3] = {};
            ASSERT_NE(Mirovex_GetSlitScanWidthIndex(img.data(), w, 5, column, 2, 1, angles, 3, levels, 1, w0, w1), 0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(w0[k], 2.0 * (1.0 - levels[k] / 1000.0), 1e-5) << levels[k];
        }
}

// The slit sums are exact: the same beam 8 times brighter (near the 16-bit limit, where the
// sums must be taken a few rows at a time) gives the same widths to the last bit, at an angle
// and across the rows.
// Along the rows or columns the slit sums are taken as column sums, or from the rows' sums at
// the few edges a row reaches: the same bins, to the last bit, as every row split on its own,
// in every version of the kernels, for beams on noise, thresholds that let negative values
// count and values over the whole 16-bit range.
TEST(MirovexBeam, SlitSumsAlongTheAxesMatchEveryRowOnItsOwn) {
    struct Case {
        int w, h;
        bool anyValue;
        int threshold;
    };
    const Case cases[] = {{300, 203, false, 7}, {257, 66, true, -32768}, {33, 130, false, -20}, {1000, 37, true, 0}};
    const float angles[] = {0.0f, 1.5707964f, 3.1415927f, -1.5707964f, 1.0e-9f, 1.56f, 1.52f, -0.0001f};
    struct Guard {
        ~Guard() { vectorpath::ForceBaseline(false); }
    } guard;
    for (const Case& c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.w * 7 + c.h));
        std::normal_distribution<double> noise(0.0, 6.0);
        std::uniform_int_distribution<int> any(-32768, 32767);
        Image img = Gaussian(c.w, c.h, 0.4 * c.w, 0.55 * c.h, 0.2 * c.w + 1, 0.15 * c.h + 1, 0.3, 3000.0);
        for (std::int16_t& v : img.pixels)
            v = static_cast<std::int16_t>(c.anyValue ? any(rng)
                                                     : std::clamp(v + std::lround(noise(rng)), -4095L, 4095L));
        for (const float angle : angles) {
            for (const vectorpath::Path path : vectorpath::Available()) {
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " threshold " << c.threshold << " angle "
                                                << angle << " " << vectorpath::Name(path));
                vectorpath::Limit(path);
                mirovex_detail::SlitAxis fast[2], each[2];
                for (int a = 0; a < 2; ++a) {
                    const double t = angle + a * (kPi / 2);
                    fast[a].cosA = each[a].cosA = std::cos(t);
                    fast[a].sinA = each[a].sinA = std::sin(t);
                    fast[a].step = each[a].step = 1.0 / std::max(std::fabs(std::cos(t)), std::fabs(std::sin(t)));
                }
                const std::int16_t level = static_cast<std::int16_t>(c.threshold);
                mirovex_detail::ProjectSlits(img.data(), c.w, c.h, level, c.w / 2, c.h / 3, fast, 2, true);
                mirovex_detail::ProjectSlits(img.data(), c.w, c.h, level, c.w / 2, c.h / 3, each, 2, false);
                for (int a = 0; a < 2; ++a) {
                    EXPECT_EQ(fast[a].u0, each[a].u0);
                    EXPECT_EQ(fast[a].h, each[a].h);
                    ASSERT_EQ(fast[a].bins.size(), each[a].bins.size());
                    EXPECT_EQ(
                        std::memcmp(fast[a].bins.data(), each[a].bins.data(), fast[a].bins.size() * sizeof(double)), 0)
                        << "axis " << a;
                }
            }
        }
    }
}

TEST(MirovexBeam, SlitWidthsDoNotDependOnTheBrightness) {
    const std::uint16_t levels[3] = {135, 500, 900};
    for (double deg : {30.0, 88.0}) {
        SCOPED_TRACE(deg);
        const Image dim = Gaussian(500, 400, 250.4, 199.7, 40.0, 25.0, deg * kDeg, 4000.0);
        Image bright = dim;
        for (std::int16_t& v : bright.pixels) v = static_cast<std::int16_t>(8 * v);
        const Analysis a = Analyse(dim, 1);
        float d0[3], d1[3], b0[3], b1[3];
        ASSERT_NE(Mirovex_GetSlitScanWidthIndex(dim.data(), 500, 400, a.cx, a.cy, 1, a.angles, 3, levels, 1, d0, d1),
                  0);
        ASSERT_NE(Mirovex_GetSlitScanWidthIndex(bright.data(), 500, 400, a.cx, a.cy, 8, a.angles, 3, levels, 1, b0, b1),
                  0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(d0[k], b0[k]) << levels[k];
            EXPECT_EQ(d1[k], b1[k]) << levels[k];
        }
        EXPECT_NEAR(d0[0], 160.0, 1.6);
        EXPECT_NEAR(d1[0], 100.0, 1.0);
    }
}

TEST(MirovexBeam, RoundGaussianAxesAndEncircledEnergy) {
    const Image img = Gaussian(240, 200, 119.6, 101.3, 15.0, 15.0, 0.0);
    const Analysis a = Analyse(img, 0);
    EXPECT_EQ(a.angles[0], 0.0f);

    const std::uint16_t levels[2] = {135, 500};
    float w0[2] = {0, 0}, w1[2] = {0, 0};
    ASSERT_NE(Mirovex_GetEncircledEnergyWidthIndex(img.data(), 240, 200, a.cx, a.cy, &a.m, 2, levels, w0, w1), 0);
    // 86.5 % lies inside the 4-sigma diameter; half the energy inside 2 sigma sqrt(2 ln 2).
    EXPECT_NEAR(w0[0], 60.0, 0.6);
    EXPECT_EQ(w1[0], w0[0]);
    EXPECT_NEAR(w0[1], 2.0 * 15.0 * std::sqrt(2.0 * std::log(2.0)), 0.01 * 35.3);
}

// The encircled-energy widths against their definition taken pixel by pixel: each counting
// pixel is the unit square it covers, the share of it inside the circle about the centroid
// counted (here on a grid of points in the pixels the circle cuts), and the width is the
// diameter of the circle that holds the level's share. Shapes where the sum grows unevenly
// with the radius (a ring with nothing inside, a beam in a corner, a flat field, two spots),
// thresholds below 0 (negative pixels count), in every version, which agree to the bit.
TEST(MirovexBeam, EncircledEnergyFollowsItsDefinitionAtEveryEdge) {
    struct Case {
        const char* name;
        int w, h, threshold;
    };
    const Case cases[] = {
        {"gaussian on noise", 200, 160, 7},
        {"ring", 161, 150, 1},
        {"corner", 120, 90, 0},
        {"flat", 64, 48, 0},
        {"two spots", 180, 120, 3},
        {"noise, all count", 90, 70, -4095},
        {"gaussian, negative threshold", 150, 110, -20},
        // Rows of several spans of the row sums' table and a part span after them; the beam's
        // runs end in every part of a span, in the part span and at the image's edge.
        {"wide gaussian on noise", 411, 140, 7},
        {"beam at the right edge", 219, 100, 5},
    };
    const std::uint16_t levels[6] = {1, 135, 368, 500, 865, 999};
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 5.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(c.w, c.h);
        const std::string name = c.name;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                double v = 0;
                const double r = std::hypot(x - 80.3, y - 74.6);
                if (name == "ring") v = r > 30 && r < 36 ? 900 : 0;
                else if (name == "corner")
                    v = 2500 * std::exp(-0.5 * (std::pow(x - 5.2, 2) + std::pow(y - 3.7, 2)) / 100);
                else if (name == "flat") v = 100;
                else if (name == "beam at the right edge")
                    v = 3000 * std::exp(-0.5 * (std::pow(x - (c.w - 9.3), 2) + std::pow(y - 47.2, 2)) / 400);
                else if (name == "two spots")
                    v = 3000 * std::exp(-0.5 * (std::pow(x - 40, 2) + std::pow(y - 60, 2)) / 64) +
                        1500 * std::exp(-0.5 * (std::pow(x - 140, 2) + std::pow(y - 50, 2)) / 36);
                else if (name != "noise, all count")
                    v = 3000 * std::exp(-0.5 * (std::pow(x - 0.45 * c.w, 2) + std::pow(y - 0.55 * c.h, 2)) / 225);
                if (name != "ring" && name != "flat") v += noise(rng);
                img.at(x, y) = static_cast<std::int16_t>(std::lround(v));
            }
        MirovexMoments m{};
        ASSERT_NE(Mirovex_GetMoments(img.data(), c.w, c.h, c.threshold, &m, 3), 0);
        float centre[2];
        ASSERT_NE(Mirovex_GetCentroid(&m, centre), 0);
        const double xc = centre[0], yc = centre[1];

        // The sum inside the circle of radius R, every pixel as its square.
        auto held = [&](double R) {
            double e = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const int v = img.at(x, y);
                    if (v < c.threshold) continue;
                    const double r = std::hypot(x - xc, y - yc);
                    if (r + 0.71 < R) e += v;
                    if (r + 0.71 < R || r - 0.71 >= R) continue;
                    const int n = r < 3 ? 32 : 8; // finer near the centroid, where a pixel is much of a circle
                    int in = 0;
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j)
                            in += std::hypot(x + (i + 0.5) / n - 0.5 - xc, y + (j + 0.5) / n - 0.5 - yc) < R;
                    e += v * in / double(n * n);
                }
            return e;
        };
        double total = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (img.at(x, y) >= c.threshold) total += img.at(x, y);
        ASSERT_GT(total, 0);

        float base0[6] = {};
        for (vectorpath::Path path : vectorpath::Available()) {
            SCOPED_TRACE(vectorpath::Name(path));
            vectorpath::Limit(path);
            float w0[6] = {}, w1[6] = {};
            const int ok =
                Mirovex_GetEncircledEnergyWidthIndex(img.data(), c.w, c.h, c.w / 2, c.h / 2, &m, 6, levels, w0, w1);
            vectorpath::ForceBaseline(false);
            ASSERT_NE(ok, 0);
            for (int k = 0; k < 6; ++k) {
                if (path == vectorpath::Available().front()) base0[k] = w0[k];
                EXPECT_EQ(w0[k], base0[k]) << "level " << levels[k];
                EXPECT_EQ(w1[k], w0[k]);
            }
        }
        // Noise alone holds no share at one radius: its sum rises and falls with it.
        if (name == "noise, all count") continue;
        for (int k = 0; k < 6; ++k) {
            const double target = (1000 - levels[k]) / 1000.0 * total;
            const double R = base0[k] / 2.0;
            // The circle a fiftieth of a pixel smaller holds less, one that much larger more.
            EXPECT_LT(held(R - 0.02), target) << "level " << levels[k];
            EXPECT_GE(held(R + 0.02), target) << "level " << levels[k];
        }
    }
}

TEST(MirovexBeam, ThresholdDecidesWhichPixelsCount) {
    Image img(3, 2);
    const std::int16_t values[6] = {-5, 0, 3, 7, -2, 10};
    std::copy(values, values + 6, img.pixels.begin());
    struct Case {
        int threshold;
        int result;
        std::int64_t total;
    };
    const Case cases[] = {
        {-40000, 1, 13}, {-4095, 1, 13}, {-5, 1, 13}, {-4, 1, 18},   {0, 1, 20},
        {4, 1, 17},      {10, 1, 10},    {11, 0, 0},  {40000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        MirovexMoments m{};
        EXPECT_EQ(Mirovex_GetMoments(img.data(), 3, 2, c.threshold, &m, 3) != 0, c.result != 0);
        EXPECT_EQ(m.nTotalCounts, c.total);
    }
    // Only 7 (at 0, 1) and 10 (at 2, 1) reach 7.
    MirovexMoments m{};
    ASSERT_NE(Mirovex_GetMoments(img.data(), 3, 2, 7, &m, 1), 0);
    float c[2];
    ASSERT_NE(Mirovex_GetCentroid(&m, c), 0);
    EXPECT_FLOAT_EQ(c[0], 20.0f / 17.0f);
    EXPECT_FLOAT_EQ(c[1], 1.0f);
    // Without bit 1 there are no second moments to give axes or 4-sigma widths.
    float angles[2], w[2];
    EXPECT_EQ(Mirovex_GetAngles(&m, angles), 0);
    EXPECT_EQ(Mirovex_Get4SigmaWidthIndex(img.data(), 3, 2, 1, 1, &m, 0, w), 0);
    // A negative sum gives no centroid.
    Image dark(2, 1);
    dark.at(0, 0) = -9;
    dark.at(1, 0) = 4;
    EXPECT_EQ(Mirovex_GetMoments(dark.data(), 2, 1, -4095, &m, 3), 0);
    EXPECT_EQ(m.nTotalCounts, -5);
    EXPECT_EQ(Mirovex_GetCentroid(&m, c), 0);
}

// Moments of random images of awkward sizes against a plain double-precision reference.
TEST(MirovexBeam, MomentsMatchReferenceOnOddSizes) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(-32768, 32767);
    const int sizes[][2] = {{1, 1}, {3, 5}, {7, 2}, {9, 3}, {17, 4}, {263, 3}, {520, 7}, {1, 9}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        for (int threshold : {-40000, -4095, 0, 2000}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " threshold " << threshold);
            Image img(w, h);
            for (auto& p : img.pixels) p = static_cast<std::int16_t>(value(rng));
            img.pixels[0] = 32767; // at least one pixel counts
            long double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
            std::int64_t total = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = img.at(x, y);
                    if (v < threshold) continue;
                    total += v;
                    n += v;
                    sx += static_cast<long double>(v) * x;
                    sy += static_cast<long double>(v) * y;
                    sxx += static_cast<long double>(v) * x * x;
                    syy += static_cast<long double>(v) * y * y;
                    sxy += static_cast<long double>(v) * x * y;
                }
            MirovexMoments m{};
            EXPECT_EQ(Mirovex_GetMoments(img.data(), w, h, threshold, &m, 3) != 0, total > 0);
            EXPECT_EQ(m.nTotalCounts, total);
            EXPECT_EQ(m.nSumX, static_cast<std::int64_t>(sx));
            EXPECT_EQ(m.nSumY, static_cast<std::int64_t>(sy));
            if (total > 0) {
                const long double mx = sx / n, my = sy / n;
                const double scale = 1.0 + w * w + h * h;
                EXPECT_NEAR(m.fMu20, static_cast<double>(sxx / n - mx * mx), 1e-5 * scale);
                EXPECT_NEAR(m.fMu02, static_cast<double>(syy / n - my * my), 1e-5 * scale);
                EXPECT_NEAR(m.fMu11, static_cast<double>(sxy / n - mx * my), 1e-5 * scale);
            }
        }
    }
}

// The moments of an image against exact 128-bit sums, in every version of the kernel.
void ExpectExactMoments(const Image& img, int threshold) {
    using Int128 = __int128;
    Int128 n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int v = img.data()[static_cast<std::size_t>(y) * img.width + x];
            if (v < threshold) continue;
            n += v;
            sx += Int128(v) * x;
            sy += Int128(v) * y;
            sxx += Int128(v) * x * x;
            syy += Int128(v) * y * y;
            sxy += Int128(v) * x * y;
        }
    ASSERT_GT(n, 0);
    auto central = [&](Int128 sab, Int128 sa, Int128 sb) {
        return static_cast<float>(static_cast<double>(n * sab - sa * sb) /
                                  (static_cast<double>(n) * static_cast<double>(n)));
    };
    for (vectorpath::Path path : vectorpath::Available()) {
        SCOPED_TRACE(testing::Message() << img.width << "x" << img.height << " threshold " << threshold << " "
                                        << vectorpath::Name(path));
        vectorpath::Limit(path);
        MirovexMoments m{};
        const int ok = Mirovex_GetMoments(img.data(), img.width, img.height, threshold, &m, 3);
        vectorpath::ForceBaseline(false);
        ASSERT_NE(ok, 0);
        EXPECT_EQ(m.nTotalCounts, static_cast<std::int64_t>(n));
        EXPECT_EQ(m.nSumX, static_cast<std::int64_t>(sx));
        EXPECT_EQ(m.nSumY, static_cast<std::int64_t>(sy));
        EXPECT_FLOAT_EQ(m.fMu20, central(sxx, sx, sx));
        EXPECT_FLOAT_EQ(m.fMu02, central(syy, sy, sy));
        EXPECT_FLOAT_EQ(m.fMu11, central(sxy, sx, sy));
    }
}

// The moments stay exact where their sums are largest: the widest and the tallest image, rows
// of the extreme pixel values, every pixel counting or all but the lowest, in every version
// of the kernel.
TEST(MirovexBeam, MomentsExactAtLargestSizesAndExtremeValues) {
    struct Case {
        int w, h;
    };
    // 16384 columns end in a short chunk of vectors, 16383 also in single pixels; 3648 columns
    // are whole chunks of either vector length, and 2100 rows are summed in three parts.
    const Case cases[] = {{16384, 4}, {16383, 4}, {16, 16384}, {3648, 2100}};
    for (const Case& c : cases) {
        Image img(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int pattern = c.w == 16 ? (y % 4 == 1 ? 1 : 0) : y;
                const bool low = pattern == 1 || (pattern == 3 && x % 2 == 1);
                img.at(x, y) = low ? std::int16_t(-32768) : std::int16_t(32767);
            }
        for (int threshold : {-32768, -32767}) ExpectExactMoments(img, threshold);
    }
}

// Every width up to a few vectors of the widest kernel: the row's whole vectors, its partial
// last vector or its single last pixels, whichever the version uses.
TEST(MirovexBeam, MomentsExactAtEveryWidthAroundTheVectorLengths) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> value(-500, 4095); // sums above 0 at every threshold
    for (int w = 1; w <= 100; ++w)
        for (int h : {1, 3}) {
            Image img(w, h);
            for (auto& v : img.pixels) v = static_cast<std::int16_t>(value(rng));
            img.at(w - 1, h - 1) = 4000; // something counts at every threshold
            for (int threshold : {-32768, 0, 7}) ExpectExactMoments(img, threshold);
        }
}

// Every operation on tiny and odd-sized images: nothing outside the buffers (the sanitizers
// watch), and every result finite.
TEST(MirovexBeam, EveryOperationRunsOnOddSizes) {
    const int sizes[][2] = {{1, 1}, {3, 5}, {5, 3}, {13, 1}, {1, 11}, {37, 23}};
    const std::uint16_t levels[4] = {1, 135, 500, 999};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Image img = Gaussian(w, h, (w - 1) / 2.0, (h - 1) / 2.0, 1.0 + w / 4.0, 1.0 + h / 5.0, 0.4, 2000.0);
        Analysis a = Analyse(img, 1);
        float w0[4], w1[4];
        for (float angle : {0.0f, 0.4f, 1.2f, -0.8f}) {
            const float angles[2] = {angle, angle + static_cast<float>(kPi / 2)};
            ASSERT_NE(Mirovex_GetSlitScanWidthIndex(img.data(), w, h, a.cx, a.cy, 1, angles, 4, levels, 1, w0, w1), 0);
            for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(w0[k]) && std::isfinite(w1[k]));
            std::vector<std::int16_t> profile(16384), fit(16384);
            std::uint16_t length = 0;
            int aux = -1;
            ASSERT_NE(Mirovex_GetPinholeScan(profile.data(), &length, &aux, img.data(), w, h, a.cx, a.cy, 1, angle), 0);
            EXPECT_GE(length, 1);
            EXPECT_LE(length, std::max(w, h));
            float coefficient = -1;
            if (Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), length, 1, aux, &coefficient, 1)) {
                EXPECT_TRUE(coefficient >= 0.0f && coefficient <= 1.0f);
            }
            ASSERT_NE(Mirovex_GetSlitScan(profile.data(), &length, &aux, img.data(), w, h, a.cx, a.cy, 1, angle), 0);
        }
        ASSERT_NE(Mirovex_GetEncircledEnergyWidthIndex(img.data(), w, h, a.cx, a.cy, &a.m, 4, levels, w0, w1), 0);
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(w0[k]) && w0[k] >= 0.0f);
        FlatTopResults ft{};
        EXPECT_NE(Mirovex_GetFlatTopAnalysis(img.data(), w, h, 1, &ft, 2), 0);
        EXPECT_NE(Mirovex_GetFlatTopAnalysis(img.data(), w, h, 1, &ft, 1), 0);
    }
}

TEST(MirovexBeam, UnusableArgumentsGiveZero) {
    const Image img = Gaussian(20, 10, 9.5, 4.5, 3.0, 2.0, 0.0);
    const std::int16_t* p = img.data();
    MirovexMoments m{};
    ASSERT_NE(Mirovex_GetMoments(p, 20, 10, 0, &m, 3), 0);
    float two[2];
    const float angles[2] = {0.0f, 1.5707964f};
    const float badAngles[2] = {NAN, 0.0f};
    const std::uint16_t levels[1] = {135};
    const std::uint16_t noLevels[2] = {0, 1000};
    float w0[2], w1[2];
    std::vector<std::int16_t> profile(16384), fit(16384);
    std::uint16_t length = 0, index = 0, second = 0;
    int aux = 0;
    FlatTopResults ft{};
    POINT e1, e2;
    MirovexMoments empty{};

    EXPECT_EQ(Mirovex_Init(0), 0);
    EXPECT_EQ(Mirovex_GetMoments(nullptr, 20, 10, 0, &m, 3), 0);
    EXPECT_EQ(Mirovex_GetMoments(p, 0, 10, 0, &m, 3), 0);
    EXPECT_EQ(Mirovex_GetMoments(p, 20, -1, 0, &m, 3), 0);
    EXPECT_EQ(Mirovex_GetMoments(p, 16385, 1, 0, &m, 3), 0);
    EXPECT_EQ(Mirovex_GetMoments(p, 20, 10, 0, nullptr, 3), 0);
    EXPECT_EQ(Mirovex_GetMoments(p, 20, 10, 0, &empty, 2), 0);
    EXPECT_EQ(empty.nTotalCounts, 0);
    EXPECT_EQ(Mirovex_GetCentroid(nullptr, two), 0);
    EXPECT_EQ(Mirovex_GetCentroid(&empty, two), 0);
    EXPECT_EQ(Mirovex_GetAngles(&m, nullptr), 0);
    EXPECT_EQ(Mirovex_Get4SigmaWidthIndex(p, 20, 10, 20, 5, &m, 1, two), 0);
    EXPECT_EQ(Mirovex_Get4SigmaWidthIndex(p, 20, 10, 5, -1, &m, 1, two), 0);
    EXPECT_EQ(Mirovex_Get4SigmaWidthIndex(p, 20, 10, 5, 5, nullptr, 1, two), 0);

    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 0, angles, 1, levels, 2, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 10, 0, angles, 1, levels, 1, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 0, badAngles, 1, levels, 1, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 0, nullptr, 1, levels, 1, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 0, angles, 2, noLevels, 1, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 0, angles, 0, levels, 1, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 0, angles, 16385, levels, 1, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 0, angles, 1, levels, 1, w0, nullptr), 0);
    EXPECT_EQ(Mirovex_GetSlitScanWidthIndex(p, 20, 10, 10, 5, 5000, angles, 1, levels, 1, w0, w1), 0);
    EXPECT_EQ(w0[0], 0.0f);
    EXPECT_EQ(Mirovex_GetEncircledEnergyWidthIndex(p, 20, 10, 10, 5, &empty, 1, levels, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetEncircledEnergyWidthIndex(p, 20, 10, -1, 5, &m, 1, levels, w0, w1), 0);
    EXPECT_EQ(Mirovex_GetEncircledEnergyWidthIndex(p, 20, 10, 10, 5, &m, 1, nullptr, w0, w1), 0);

    EXPECT_EQ(Mirovex_GetFlatTopAnalysis(nullptr, 20, 10, 0, &ft, 1), 0);
    EXPECT_EQ(Mirovex_GetFlatTopAnalysis(p, 20, 10, 5000, &ft, 1), 0);
    EXPECT_EQ(ft.nRoiCounts, 0);

    EXPECT_EQ(Mirovex_GetPinholeScan(profile.data(), &length, &aux, p, 20, 10, 20, 0, 0, 0.0f), 0);
    EXPECT_EQ(Mirovex_GetPinholeScan(nullptr, &length, &aux, p, 20, 10, 1, 1, 0, 0.0f), 0);
    EXPECT_EQ(Mirovex_GetPinholeScan(profile.data(), &length, &aux, p, 20, 10, 1, 1, 0, INFINITY), 0);
    EXPECT_EQ(Mirovex_GetSlitScan(profile.data(), &length, nullptr, p, 20, 10, 1, 1, 0, 0.0f), 0);
    EXPECT_EQ(Mirovex_GetSlitScan(profile.data(), &length, &aux, p, 20, 10, 1, 1, 5000, 0.0f), 0);
    EXPECT_EQ(Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), 0, 0, 0, two, 1), 0);
    EXPECT_EQ(Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), 20, 0, 0, two, 2), 0);
    EXPECT_EQ(Mirovex_Fit1dTheoreticalDistrib(nullptr, fit.data(), 20, 0, 0, two, 1), 0);
    std::fill(profile.begin(), profile.end(), std::int16_t(0));
    EXPECT_EQ(Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), 20, 0, 0, two, 1), 0);

    EXPECT_EQ(Mirovex_GetLinearCentroid(0.0f, 20, 0, 20, 10, &index, &second), 0);
    EXPECT_EQ(Mirovex_GetLinearCentroid(NAN, 1, 1, 20, 10, &index, &second), 0);
    EXPECT_EQ(Mirovex_GetLinearCentroid(0.0f, 1, 1, 20, 10, nullptr, &second), 0);
    EXPECT_EQ(Mirovex_GetStepSize(NAN, two), 0);
    EXPECT_EQ(Mirovex_GetStepSize(0.0f, nullptr), 0);
    EXPECT_EQ(Mirovex_GetEndPoints(&e1, &e2, 1, 10, 20, 10, 0.0f), 0);
    EXPECT_EQ(Mirovex_GetEndPoints(&e1, nullptr, 1, 1, 20, 10, 0.0f), 0);
    EXPECT_EQ(Mirovex_GetEndPoints(&e1, &e2, 1, 1, 0, 10, 0.0f), 0);
}

// The profile, its index, its end points and its step describe one line.
TEST(MirovexLine, ScansIndexEndPointsAndStepAgree) {
    const int W = 37, H = 23;
    Image img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.at(x, y) = static_cast<std::int16_t>(1 + x + 100 * y);
    const float angles[] = {0.0f,
                            static_cast<float>(kPi / 4),
                            static_cast<float>(-kPi / 4),
                            static_cast<float>(kPi / 2),
                            1.0e-6f,
                            0.5236f,
                            -2.0f,
                            3.0f};
    const int points[][2] = {{0, 0}, {36, 22}, {18, 11}, {5, 20}, {30, 2}};
    for (float angle : angles)
        for (const auto& pt : points) {
            const int x = pt[0], y = pt[1];
            SCOPED_TRACE(testing::Message() << "angle " << angle << " at " << x << "," << y);
            float step = 1.0f;
            ASSERT_NE(Mirovex_GetStepSize(angle, &step), 0);
            EXPECT_NEAR(step, 1.0 / std::max(std::fabs(std::cos(angle)), std::fabs(std::sin(angle))), 1e-6);
            std::uint16_t index = 0, count = 0;
            ASSERT_NE(Mirovex_GetLinearCentroid(angle, x, y, W, H, &index, &count), 0);
            POINT e1, e2;
            ASSERT_NE(Mirovex_GetEndPoints(&e1, &e2, x, y, W, H, angle), 0);
            std::vector<std::int16_t> pin(16384), slit(16384);
            std::uint16_t pinLength = 0, slitLength = 0;
            int pinAux = -1, slitAux = -1;
            ASSERT_NE(Mirovex_GetPinholeScan(pin.data(), &pinLength, &pinAux, img.data(), W, H, x, y, -4095, angle), 0);
            ASSERT_NE(Mirovex_GetSlitScan(slit.data(), &slitLength, &slitAux, img.data(), W, H, x, y, -4095, angle), 0);
            EXPECT_EQ(pinLength, count);
            EXPECT_EQ(slitLength, count);
            EXPECT_EQ(pinAux, index);
            EXPECT_EQ(slitAux, index);
            ASSERT_LT(index, count);
            // The sample at the index is the pixel (x, y) itself.
            EXPECT_EQ(pin[index], img.at(x, y));
            // The ends are pixels of the image on its border, (count - 1) steps apart, and the
            // line runs through (x, y) from end 1 to end 2.
            for (const POINT& e : {e1, e2}) {
                EXPECT_TRUE(e.x >= 0 && e.x < W && e.y >= 0 && e.y < H);
                EXPECT_TRUE(e.x == 0 || e.x == W - 1 || e.y == 0 || e.y == H - 1);
            }
            const double length = std::hypot(e2.x - e1.x, e2.y - e1.y);
            EXPECT_NEAR(length, (count - 1) * step, 1.0);
            const double along = (x - e1.x) * std::cos(angle) + (y - e1.y) * std::sin(angle);
            EXPECT_NEAR(along, index * step, 1.0);
        }
    // The plain cases exactly.
    std::uint16_t index = 0, count = 0;
    POINT e1, e2;
    ASSERT_NE(Mirovex_GetLinearCentroid(0.0f, 5, 7, W, H, &index, &count), 0);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(count, W);
    ASSERT_NE(Mirovex_GetEndPoints(&e1, &e2, 5, 7, W, H, 0.0f), 0);
    EXPECT_EQ(e1, (POINT{0, 7}));
    EXPECT_EQ(e2, (POINT{W - 1, 7}));
    ASSERT_NE(Mirovex_GetLinearCentroid(static_cast<float>(kPi / 2), 5, 7, W, H, &index, &count), 0);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(count, H);
    ASSERT_NE(Mirovex_GetEndPoints(&e1, &e2, 5, 7, W, H, static_cast<float>(kPi / 2)), 0);
    EXPECT_EQ(e1, (POINT{5, 0}));
    EXPECT_EQ(e2, (POINT{5, H - 1}));
    ASSERT_NE(Mirovex_GetEndPoints(&e1, &e2, 5, 7, W, H, static_cast<float>(kPi / 4)), 0);
    EXPECT_EQ(e1, (POINT{0, 2}));
    EXPECT_EQ(e2, (POINT{20, 22}));
}

// Every pinhole sample, whichever of its neighbours it is taken with, interpolates the pixels
// across the line: on an image that is linear in x and y it is the image's value at the
// sample's place, rounded. Checked where the place lies within the outer pixel centres, which
// leaves out at most the last sample at either end.
TEST(MirovexProfile, PinholeSamplesInterpolateAcrossTheLine) {
    const int W = 41, H = 29;
    Image img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) img.at(x, y) = static_cast<std::int16_t>(7 + 3 * x + 50 * y);
    const float angles[] = {0.3f, -0.3f, 0.7f, 1.2f, -1.2f, 2.5f, 1.5f};
    const int points[][2] = {{20, 14}, {3, 25}, {37, 2}, {1, 14}, {20, 1}};
    for (float angle : angles)
        for (const auto& pt : points) {
            SCOPED_TRACE(testing::Message() << "angle " << angle << " at " << pt[0] << "," << pt[1]);
            std::vector<std::int16_t> pin(16384);
            std::uint16_t length = 0;
            int index = 0;
            ASSERT_NE(Mirovex_GetPinholeScan(pin.data(), &length, &index, img.data(), W, H, pt[0], pt[1], -4095, angle),
                      0);
            // The major coordinate moves by one pixel a sample.
            const double c = std::cos(angle), s = std::sin(angle);
            const double step = 1.0 / std::max(std::fabs(c), std::fabs(s));
            // A sample up to half a pixel outside the image reads the border pixel's value.
            for (int i = 0; i < length; ++i) {
                const double x = std::clamp(pt[0] + (i - index) * step * c, 0.0, W - 1.0);
                const double y = std::clamp(pt[1] + (i - index) * step * s, 0.0, H - 1.0);
                EXPECT_NEAR(pin[static_cast<std::size_t>(i)], 7 + 3 * x + 50 * y, 0.5 + 1e-6) << "sample " << i;
            }
        }
}

TEST(MirovexProfile, SlitScanIsScaledToFullScale) {
    const Image img = Gaussian(120, 90, 60.2, 44.7, 12.0, 6.0, 0.3);
    std::vector<std::int16_t> profile(16384);
    std::uint16_t length = 0;
    int aux = 0;
    for (std::uint16_t fullScale : {4095, 255}) {
        ASSERT_NE(Mirovex_Init(fullScale), 0);
        ASSERT_NE(Mirovex_GetSlitScan(profile.data(), &length, &aux, img.data(), 120, 90, 60, 45, 0, 0.3f), 0);
        EXPECT_EQ(*std::max_element(profile.begin(), profile.begin() + length), fullScale);
        // Its half-maximum width is the major axis' 2.3548 sigma.
        float width = 0;
        const auto peak = std::max_element(profile.begin(), profile.begin() + length);
        float step = 0;
        Mirovex_GetStepSize(0.3f, &step);
        ASSERT_NE(Mirovex_FindPeakWidthInterpolated(profile.data(), length, step, 0, *peak,
                                                    static_cast<int>(peak - profile.begin()), 500, &width),
                  0);
        EXPECT_NEAR(width, 2.35482 * 12.0, 0.3);
    }
    Mirovex_Exit();
}

TEST(MirovexProfile, PeakWidthOfBoxAndTriangle) {
    std::vector<std::int16_t> box(40, 0), triangle(41, 0);
    for (int i = 10; i < 20; ++i) box[static_cast<std::size_t>(i)] = 100;
    for (int i = 0; i <= 40; ++i)
        triangle[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::max(0, 100 - 10 * std::abs(i - 20)));
    float w = 0;
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(box.data(), 40, 1.0f, 0, 100, 12, 500, &w), 0);
    EXPECT_FLOAT_EQ(w, 10.0f);
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(box.data(), 40, 2.0f, 0, 100, 12, 500, &w), 0);
    EXPECT_FLOAT_EQ(w, 20.0f);
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(triangle.data(), 41, 1.0f, 0, 100, 20, 500, &w), 0);
    EXPECT_FLOAT_EQ(w, 10.0f);
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(triangle.data(), 41, 1.0f, 0, 100, 20, 250, &w), 0);
    EXPECT_FLOAT_EQ(w, 15.0f);
    // A base lifts the level: (100 + 60) / 2 = 80 on the triangle.
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(triangle.data(), 41, 1.0f, 60, 100, 20, 500, &w), 0);
    EXPECT_FLOAT_EQ(w, 4.0f);
    // A side without a crossing ends at the profile's edge: the box cut at its third sample,
    // at either end, and a profile above the level from end to end.
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(box.data() + 12, 28, 1.0f, 0, 100, 0, 500, &w), 0);
    EXPECT_FLOAT_EQ(w, 8.0f);
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(box.data(), 18, 1.0f, 0, 100, 12, 500, &w), 0);
    EXPECT_FLOAT_EQ(w, 8.0f);
    ASSERT_NE(Mirovex_FindPeakWidthInterpolated(box.data() + 12, 6, 2.0f, 0, 100, 3, 500, &w), 0);
    EXPECT_FLOAT_EQ(w, 12.0f);
    // A peak index off the profile, a level above the sample.
    EXPECT_EQ(Mirovex_FindPeakWidthInterpolated(box.data(), 40, 1.0f, 0, 100, 40, 500, &w), 0);
    EXPECT_EQ(Mirovex_FindPeakWidthInterpolated(box.data(), 40, 1.0f, 0, 100, 5, 500, &w), 0);
    EXPECT_EQ(Mirovex_FindPeakWidthInterpolated(box.data(), 40, 1.0f, 0, 100, 12, 1000, &w), 0);
}

TEST(MirovexProfile, GaussianFitTellsGaussianFromTopHat) {
    const int n = 200;
    std::vector<std::int16_t> gauss(n), hat(n, 0), fit(n);
    for (int i = 0; i < n; ++i)
        gauss[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(3000.0 * std::exp(-0.5 * std::pow((i - 97.3) / 14.0, 2))));
    for (int i = 70; i < 130; ++i) hat[static_cast<std::size_t>(i)] = 2500;
    float cg = 0, ch = 0;
    ASSERT_NE(Mirovex_Fit1dTheoreticalDistrib(gauss.data(), fit.data(), n, 0, 97, &cg, 1), 0);
    EXPECT_GT(cg, 0.99f);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(fit[static_cast<std::size_t>(i)], gauss[static_cast<std::size_t>(i)], 3) << i;
    ASSERT_NE(Mirovex_Fit1dTheoreticalDistrib(hat.data(), fit.data(), n, 0, 100, &ch, 1), 0);
    EXPECT_LT(ch, cg - 0.1f);
    EXPECT_GT(ch, 0.0f);
    // The curve is on the profile's scale: its top is near the hat's level.
    EXPECT_NEAR(*std::max_element(fit.begin(), fit.end()), 2500, 500);
}

// Narrow and wide curves, up to the longest profile, and one cut by the profile's start: the
// fitted curve stays within rounding of the samples.
TEST(MirovexProfile, GaussianFitAtEveryScale) {
    struct Case {
        int n;
        double mu, sigma, peak;
    };
    const Case cases[] = {{200, 97.3, 0.8, 3000},
                          {64, 30.6, 1.7, 32000},
                          {300, 5.2, 20.0, 3000},
                          {6000, 2900.2, 700.0, 4000},
                          {16384, 8000.5, 2500.0, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " samples, sigma " << c.sigma);
        std::vector<std::int16_t> profile(static_cast<std::size_t>(c.n)), fit(static_cast<std::size_t>(c.n));
        for (int i = 0; i < c.n; ++i)
            profile[static_cast<std::size_t>(i)] =
                static_cast<std::int16_t>(std::lround(c.peak * std::exp(-0.5 * std::pow((i - c.mu) / c.sigma, 2))));
        float coefficient = 0;
        ASSERT_NE(Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), static_cast<std::uint16_t>(c.n), 0,
                                                  static_cast<int>(c.mu), &coefficient, 1),
                  0);
        EXPECT_GT(coefficient, 0.999f);
        int worst = 0;
        for (int i = 0; i < c.n; ++i)
            worst = std::max(worst, std::abs(fit[static_cast<std::size_t>(i)] - profile[static_cast<std::size_t>(i)]));
        EXPECT_LE(worst, 1);
    }
}

// The fit takes the samples below the threshold as 0, at every threshold up to the ends of
// the sample range: the same fit as of the profile with those samples set to 0.
TEST(MirovexProfile, GaussianFitCountsTheSamplesAtOrAboveTheThreshold) {
    const int n = 37;
    std::vector<std::int16_t> profile(n);
    for (int i = 0; i < n; ++i)
        profile[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
            i % 9 == 4 ? -32768 : std::lround(30000.0 * std::exp(-0.5 * std::pow((i - 17.6) / 5.0, 2))) - 20);
    // Thresholds at sample values too: those samples count.
    for (int threshold : {INT_MIN, -40000, -32768, -32767, 0, int{profile[12]}, int{profile[17]}, int{profile[35]}}) {
        SCOPED_TRACE(threshold);
        std::vector<std::int16_t> counted(profile), fit(n), expected(n);
        for (std::int16_t& v : counted)
            if (v < threshold) v = 0;
        float coefficient = -1, expectedCoefficient = -1;
        const int ok = Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), n, threshold, 17, &coefficient, 1);
        ASSERT_EQ(ok, Mirovex_Fit1dTheoreticalDistrib(counted.data(), expected.data(), n, -40000, 17,
                                                      &expectedCoefficient, 1));
        EXPECT_EQ(fit, expected);
        EXPECT_EQ(coefficient, expectedCoefficient);
    }
    // Above every sample nothing counts.
    std::vector<std::int16_t> fit(n, 5);
    float coefficient = -1;
    EXPECT_EQ(Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), n, 32768, 17, &coefficient, 1), 0);
    EXPECT_EQ(fit, std::vector<std::int16_t>(n, 0));
    EXPECT_EQ(coefficient, 0.0f);
}

TEST(MirovexFlatTop, UniformDiscIsFlat) {
    Image img(41, 35);
    std::int64_t disc = 0;
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 41; ++x)
            if ((x - 20) * (x - 20) + (y - 17) * (y - 17) <= 14 * 14) {
                img.at(x, y) = 1000;
                disc += 1000;
            } else {
                img.at(x, y) = (x + y) % 3 == 0 ? -3 : 2; // background around 0
            }
    for (int shape : {1, 2}) {
        SCOPED_TRACE(shape);
        FlatTopResults r{};
        ASSERT_NE(Mirovex_GetFlatTopAnalysis(img.data(), 41, 35, 500, &r, shape), 0);
        EXPECT_EQ(r.fMin, 1000.0f);
        EXPECT_EQ(r.fMax, 1000.0f);
        EXPECT_EQ(r.fMean, 1000.0f);
        EXPECT_EQ(r.fFlatness, 1.0f);
        EXPECT_EQ(r.fUniformity, 0.0f);
        std::int64_t expected = 0;
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 41; ++x) {
                const double u = (x - 20) / 20.5, v = (y - 17) / 17.5;
                if (shape == 1 || u * u + v * v <= 1.0) expected += img.at(x, y);
            }
        EXPECT_EQ(r.nRoiCounts, expected);
        if (shape == 1) {
            EXPECT_NE(r.nRoiCounts, disc); // the background outside the ellipse counts too
        }
    }
    // A ramp: min, max, mean, flatness and uniformity of the pixels at or above the level.
    Image ramp(4, 1);
    const std::int16_t values[4] = {10, 20, 30, 40};
    std::copy(values, values + 4, ramp.pixels.begin());
    FlatTopResults r{};
    ASSERT_NE(Mirovex_GetFlatTopAnalysis(ramp.data(), 4, 1, 20, &r, 1), 0);
    EXPECT_EQ(r.fMin, 20.0f);
    EXPECT_EQ(r.fMax, 40.0f);
    EXPECT_EQ(r.fMean, 30.0f);
    EXPECT_FLOAT_EQ(r.fFlatness, 0.75f);
    EXPECT_FLOAT_EQ(r.fUniformity, static_cast<float>(std::sqrt(200.0 / 3.0) / 30.0));
    EXPECT_EQ(r.nRoiCounts, 100);
}

} // namespace
