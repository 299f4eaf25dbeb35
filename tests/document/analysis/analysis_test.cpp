// The per-frame beam analysis, the beam area rules, AutoTrack and the crosshair, on generated
// frames: Gaussian beams of known widths at known places, and frames without a beam.
#include "document/docfixture.h"
#include "framework/windowtimers.h"
#include "framework/zelkview.h"
#include "document/analysis/beamanalysis.h"
#include "document/analysis/beamarea.h"
#include "document/frame/beamimage.h"
#include "document/vantreldoc.h"
#include "document/documentcommands.h"
#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "platform/mirovex/vectorpath.h"
#include "document/prefstore.h"

#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <limits>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// A frame of the frame store's layout (rows bottom-up) with a Gaussian beam: centre (cx, cy)
// in display pixels, standard deviations sx, sy along the axes turned by `angle` (radians from
// +x towards the display's +y), peak `amplitude` above `base`.
struct Beam {
    double cx, cy, sx, sy, angle = 0.0;
    double amplitude = 3000.0;
};

std::vector<std::uint16_t> MakeFrame(FrameSize size, const std::vector<Beam>& beams, int base = 0) {
    std::vector<std::uint16_t> f(std::size_t(size.width) * std::size_t(size.height), std::uint16_t(base));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            double v = base;
            for (const Beam& b : beams) {
                const double dx = x - b.cx, dy = y - b.cy;
                const double u = dx * std::cos(b.angle) + dy * std::sin(b.angle);
                const double w = -dx * std::sin(b.angle) + dy * std::cos(b.angle);
                v += b.amplitude * std::exp(-(u * u) / (2 * b.sx * b.sx) - (w * w) / (2 * b.sy * b.sy));
            }
            f[std::size_t(size.width) * std::size_t(size.height - 1 - y) + std::size_t(x)] =
                static_cast<std::uint16_t>(std::lround(std::min(v, 4095.0)));
        }
    return f;
}

void SetDisplayPixel(std::vector<std::uint16_t>& f, FrameSize size, int x, int y, std::uint16_t v) {
    f[std::size_t(size.width) * std::size_t(size.height - 1 - y) + std::size_t(x)] = v;
}

// Counts over the whole 16-bit range, the same every run: a linear congruential sequence.
struct AnyCounts {
    std::uint32_t x;
    std::uint16_t operator()() { return std::uint16_t((x = x * 1664525u + 1013904223u) >> 16); }
    std::vector<std::uint16_t> Frame(FrameSize size) {
        std::vector<std::uint16_t> f(std::size_t(size.width) * std::size_t(size.height));
        for (auto& p : f) p = (*this)();
        return f;
    }
};

// Profile buffers of the frame store's capacity.
struct Profiles {
    std::array<std::vector<std::int16_t>, 2> profile{std::vector<std::int16_t>(PROFILE_CAPACITY),
                                                     std::vector<std::int16_t>(PROFILE_CAPACITY)};
    std::array<std::vector<std::int16_t>, 2> fit{std::vector<std::int16_t>(PROFILE_CAPACITY),
                                                 std::vector<std::int16_t>(PROFILE_CAPACITY)};
    std::array<std::uint16_t, 2> length{};
    std::array<float, 2> coef{};
    ProfileSet Set() {
        return {{profile[0].data(), profile[1].data()}, &length, {fit[0].data(), fit[1].data()}, &coef};
    }
};

class BeamAnalysis : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(Mirovex_Init(4095), 0); }

    // Analyses `area` of `frame` with the given settings.
    bool Analyze(const std::vector<std::uint16_t>& frame, FrameSize size, const RECT& area, const AnalysisInput& in) {
        work.assign(frame.size(), 0);
        roi.assign(frame.size(), 0);
        const ProfileSet set = profiles.Set();
        return analysis.Analyze({frame.data(), size}, {}, area, in, work.data(), roi.data(), levels, &set, results);
    }

    CBeamAnalysis analysis;
    CClipLevels levels;
    BeamResults results;
    Profiles profiles;
    std::vector<std::int16_t> work, roi;
};

} // namespace

// ---- work image ----

TEST_F(BeamAnalysis, WorkImageIsTheAreaTopRowFirstWithoutItsLastColumnAndRow) {
    const FrameSize size{4, 3};
    // Display rows 0: 1 2 3 4, 1: 5 6 7 8, 2: 9 10 11 12 (stored bottom row first).
    const std::vector<std::uint16_t> frame{9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4};
    const std::vector<std::uint16_t> background{1, 1, 1, 1, 2, 2, 2, 2, 9, 9, 9, 9};
    std::vector<std::int16_t> out(12, -1);
    int w = 0, h = 0;

    struct Case {
        PixelCorrection corr;
        RECT rc;
        std::vector<std::int16_t> expected;
        int w, h;
    } cases[] = {
        {{}, {1, 0, 3, 2}, {2, 3, 6, 7}, 2, 2},
        {PixelCorrection::For(true, BKGND_FRAME, background.data(), 0), {0, 0, 2, 2}, {-8, -7, 3, 4}, 2, 2},
        {PixelCorrection::For(true, BKGND_MEAN, nullptr, 6), {2, 1, 4, 3}, {1, 2, 5, 6}, 2, 2},
        // Not calibrated: no correction whatever the setting.
        {PixelCorrection::For(false, BKGND_MEAN, nullptr, 6), {3, 2, 4, 3}, {12}, 1, 1},
        // A rectangle reaching past the frame is cut at its edges.
        {{}, {2, -5, 40, 1}, {3, 4}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc.left * 1000 + c.rc.top);
        std::fill(out.begin(), out.end(), -1);
        ASSERT_TRUE(CutImage({frame.data(), size}, c.corr, c.rc, out.data(), &w, &h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + w * h), c.expected);
    }
    EXPECT_FALSE(CutImage({frame.data(), size}, {}, RECT{5, 0, 9, 2}, out.data(), &w, &h));
    EXPECT_EQ(w * h, 0);
}

// The background subtraction has an AVX2 version beside the portable one: on counts over the
// whole 16-bit range (differences beyond the signed 16-bit range are held at its ends), with a
// cut that starts and ends inside the vectors, both give the same work image, and the right one.
TEST_F(BeamAnalysis, BothVersionsOfTheBackgroundSubtractionCutTheSameImage) {
    const FrameSize size{71, 9};
    AnyCounts any{99};
    const std::vector<std::uint16_t> frame = any.Frame(size), background = any.Frame(size);
    const RECT rc{3, 1, 70, 8};
    const int w = 67, h = 7;
    for (const PixelCorrection& corr :
         {PixelCorrection{}, PixelCorrection::For(true, BKGND_FRAME, background.data(), 0),
          PixelCorrection::For(true, BKGND_MEAN, nullptr, 40000)}) {
        SCOPED_TRACE(int(corr.kind));
        std::vector<std::int16_t> expected(std::size_t(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                expected[std::size_t(r) * w + std::size_t(c)] =
                    std::int16_t(CorrectedPixel({frame.data(), size}, corr, rc.left + c, rc.top + r));
        for (bool baseline : {false, true}) {
            vectorpath::ForceBaseline(baseline);
            std::vector<std::int16_t> out(expected.size(), -1);
            int ow = 0, oh = 0;
            ASSERT_TRUE(CutImage({frame.data(), size}, corr, rc, out.data(), &ow, &oh));
            EXPECT_EQ(out, expected) << (baseline ? "baseline" : vectorpath::Name());
        }
        vectorpath::ForceBaseline(false);
    }
}

// The analysis cuts its work image and finds its peak in one pass, with a vector version of its
// own: every version gives the image CutImage cuts and the peak FindPeakPixel finds in it, with
// each correction, on counts over the whole 16-bit range, on 12-bit counts whose highest value
// lies in several rows, and on a frame that is nowhere above its background (no peak).
TEST_F(BeamAnalysis, WorkImageAndItsPeakComeInOnePassAsTheCutAndThePeakSearchGiveThem) {
    struct Guard {
        ~Guard() { vectorpath::ForceBaseline(false); }
    } guard;
    const FrameSize size{75, 11};
    const std::size_t n = std::size_t(size.width) * size.height;
    AnyCounts next{5};
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint16_t> frame(n), background(n);
        for (std::size_t i = 0; i < n; ++i) {
            frame[i] = std::uint16_t(kind == 0 ? next() : next() % 4096);
            background[i] = std::uint16_t(kind == 0 ? next() : kind == 1 ? next() % 64 : 4095);
        }
        if (kind == 1)
            for (const int y : {7, 3, 9}) SetDisplayPixel(frame, size, 40 + y, y, 4095); // ties: row 3 wins
        for (const PixelCorrection& corr :
             {PixelCorrection{}, PixelCorrection::For(true, BKGND_FRAME, background.data(), 0),
              PixelCorrection::For(true, BKGND_MEAN, nullptr, 40000),
              PixelCorrection::For(true, BKGND_MEAN, nullptr, 7)})
            for (const RECT& rc : {RECT{3, 1, 74, 10}, RECT{0, 0, 75, 11}, RECT{60, 2, 77, 5}, RECT{9, 9, 10, 10}}) {
                std::vector<std::int16_t> expected(n, -1), out(n, -1);
                int ew = 0, eh = 0;
                ASSERT_TRUE(CutImage({frame.data(), size}, corr, rc, expected.data(), &ew, &eh));
                std::int16_t wantValue = 0;
                POINT wantAt{-1, -1};
                FindPeakPixel(expected.data(), ew, eh, wantValue, wantAt);
                for (const bool baseline : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "kind " << kind << " correction " << int(corr.kind) << " rect "
                                                    << rc.left << "," << rc.top << (baseline ? " baseline" : ""));
                    vectorpath::ForceBaseline(baseline);
                    std::int16_t value = 0;
                    POINT at{-1, -1};
                    int w = 0, h = 0;
                    ASSERT_TRUE(CutWorkImage({frame.data(), size}, corr, rc, out.data(), &w, &h, value, at));
                    EXPECT_EQ(w, ew);
                    EXPECT_EQ(h, eh);
                    EXPECT_EQ(out, expected);
                    EXPECT_EQ(value, wantValue);
                    EXPECT_EQ(at, wantAt);
                }
            }
    }
}

TEST_F(BeamAnalysis, WholeFrameAreaAnalysesAllButTheLastColumnAndRow) {
    const FrameSize size{1392, 1040};
    auto frame = MakeFrame(size, {{700, 500, 30, 30}});
    SetDisplayPixel(frame, size, 1391, 1039, 4095); // outside the work image: never the peak
    AnalysisInput in;
    ASSERT_TRUE(Analyze(frame, size, {0, 0, 1391, 1039}, in));
    EXPECT_EQ(results.nWidth, 1391);
    EXPECT_EQ(results.nHeight, 1039);
    EXPECT_EQ(results.ptPeak, (POINT{700, 500}));
}

// ---- measurement ----

TEST_F(BeamAnalysis, GaussianBeamGivesItsCentroidAndFourSigmaWidthsByEveryMethod) {
    const FrameSize size{160, 120};
    const auto frame = MakeFrame(size, {{70.0, 55.0, 8.0, 5.0}});
    const RECT area{20, 10, 140, 110};
    for (int method : {ISO_SLITSCAN, ISO_ENCIRCLED, ISO_4SIGMA}) {
        SCOPED_TRACE(method);
        levels = {};
        levels.Add(135, 1);
        levels.Add(500, 2);
        AnalysisInput in;
        in.nIsoMethod = method;
        in.nFlags = method == ISO_4SIGMA ? 3 : 1;
        in.fPixelSizeUm = {2.0f, 3.0f};
        ASSERT_TRUE(Analyze(frame, size, area, in));
        EXPECT_NEAR(results.fCentroid[0], 50.0, 0.05);
        EXPECT_NEAR(results.fCentroid[1], 45.0, 0.05);
        EXPECT_EQ(results.ptPeak, (POINT{50, 45}));
        EXPECT_NEAR(double(results.nAreaMax), 3000.0, 1.0);
        EXPECT_NEAR(double(results.nTotalCounts), 3000.0 * 2 * M_PI * 8 * 5, 3000.0);
        if (method == ISO_ENCIRCLED) {
            // One diameter for both axes, between the two 4-sigma widths.
            EXPECT_GT(levels.Width(0, 135), 20.0f * 2.0f);
            EXPECT_LT(levels.Width(0, 135), 32.0f * 2.0f);
            EXPECT_FLOAT_EQ(levels.Width(1, 135) / 3.0f, levels.Width(0, 135) / 2.0f);
        } else {
            EXPECT_NEAR(levels.Width(0, 135), 32.0 * 2.0, 1.0 * 2.0);
            EXPECT_NEAR(levels.Width(1, 135), 20.0 * 3.0, 1.0 * 3.0);
        }
        if (method == ISO_SLITSCAN) {
            // Full width at half maximum: 2.3548 sigma.
            EXPECT_NEAR(levels.Width(0, 500), 2.3548 * 8 * 2.0, 1.0 * 2.0);
        } else if (method == ISO_4SIGMA) {
            // The 4-sigma width is stored under 135 only.
            EXPECT_EQ(levels.Width(0, 500), 0.0f);
            EXPECT_EQ(levels.Width(1, 500), 0.0f);
        }
        EXPECT_EQ(results.fEllipseAngles[0], 0.0f); // not elliptic: the axes stay x and y
        EXPECT_EQ(results.fEllipseAngles[1], BeamResults::kHalfPi);
    }
}

TEST_F(BeamAnalysis, FourSigmaWithoutLevel135StoresNoWidth) {
    const FrameSize size{100, 80};
    const auto frame = MakeFrame(size, {{50, 40, 6, 6}});
    levels.Add(500, 1);
    AnalysisInput in;
    in.nIsoMethod = ISO_4SIGMA;
    in.nFlags = 3;
    ASSERT_TRUE(Analyze(frame, size, {0, 0, 100, 80}, in));
    EXPECT_EQ(levels.Width(0, 500), 0.0f);
    EXPECT_EQ(levels.Width(1, 500), 0.0f);
}

TEST_F(BeamAnalysis, EllipticAnalysisMeasuresAlongTheTurnedAxes) {
    const FrameSize size{160, 160};
    const double angle = 0.5;
    const auto frame = MakeFrame(size, {{80, 80, 10, 5, angle}});
    levels.Add(135, 1);
    AnalysisInput in;
    in.bElliptic = true;
    in.nFlags = 3;
    ASSERT_TRUE(Analyze(frame, size, {0, 0, 160, 160}, in));
    EXPECT_NEAR(results.fEllipseAngles[0], angle, 0.01);
    EXPECT_NEAR(results.fEllipseAngles[1], angle + M_PI / 2, 0.01);
    EXPECT_NEAR(levels.Width(0, 135), 40.0, 1.5);
    EXPECT_NEAR(levels.Width(1, 135), 20.0, 1.5);
}

TEST_F(BeamAnalysis, FrameWithoutBeamLeavesEveryResultCleared) {
    const FrameSize size{64, 48};
    const std::vector<std::uint16_t> dark(64 * 48, 0);
    levels.Add(135, 1);
    // Results of an earlier beam must not survive.
    const auto lit = MakeFrame(size, {{30, 20, 4, 4}});
    AnalysisInput in;
    in.bFlatTop = true;
    in.rcRoi = {0, 0, 64, 48};
    ASSERT_TRUE(Analyze(lit, size, {0, 0, 64, 48}, in));
    ASSERT_GT(levels.Width(0, 135), 0.0f);

    for (bool beamFound : {true, false}) {
        SCOPED_TRACE(beamFound);
        ASSERT_TRUE(Analyze(lit, size, {0, 0, 64, 48}, in));
        profiles.length = {12, 12};
        profiles.profile[0][3] = 77;
        in.bBeamFound = beamFound;
        in.nThreshold = 10;
        const bool measured = Analyze(beamFound ? dark : lit, size, {0, 0, 64, 48}, in);
        if (!beamFound) {
            EXPECT_FALSE(measured); // the beam search found nothing: no profiles
        }
        EXPECT_EQ(results.nTotalCounts, 0);
        EXPECT_EQ(results.fCentroid, (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(results.nAreaMax, 0);
        EXPECT_EQ(results.flatTop.fMax, 0.0f);
        EXPECT_EQ(results.flatTop.nRoiCounts, 0);
        EXPECT_EQ(levels.Width(0, 135), 0.0f);
        EXPECT_EQ(profiles.length, (std::array<std::uint16_t, 2>{0, 0}));
        EXPECT_EQ(profiles.profile[0][3], 0);
    }
}

TEST_F(BeamAnalysis, FirstOfEqualHighestPixelsIsThePeak) {
    const FrameSize size{10, 8};
    std::vector<std::uint16_t> frame(80, 100);
    SetDisplayPixel(frame, size, 7, 2, 900);
    SetDisplayPixel(frame, size, 3, 5, 900);
    SetDisplayPixel(frame, size, 2, 2, 900); // same row, earlier column: the peak
    SetDisplayPixel(frame, size, 0, 0, 899);
    ASSERT_TRUE(Analyze(frame, size, {0, 0, 10, 8}, {}));
    EXPECT_EQ(results.nAreaMax, 900);
    EXPECT_EQ(results.ptPeak, (POINT{2, 2}));
    // Relative to the beam area.
    ASSERT_TRUE(Analyze(frame, size, {1, 1, 10, 8}, {}));
    EXPECT_EQ(results.ptPeak, (POINT{1, 1}));
}

// The vector peak scan against the rule itself (a pixel strictly above the best so far takes
// its place), in every version this processor runs: ties of the highest value, images without
// a pixel above 0, lengths around the vector widths and the scan's blocks, the peak in the last
// pixels.
TEST(BeamAnalysisPeak, VectorScanFindsTheFirstOfTheHighestPixels) {
    struct Guard {
        ~Guard() { vectorpath::ForceBaseline(false); }
    } guard;
    std::mt19937 rng(7);
    const int sizes[][2] = {{1, 1}, {7, 3}, {15, 2}, {16, 1}, {33, 5}, {63, 2}, {700, 41}, {4096, 3}, {1391, 1039}};
    for (const auto& size : sizes)
        for (int kind = 0; kind < 5; ++kind) {
            const int w = size[0], h = size[1];
            std::vector<std::int16_t> img(std::size_t(w) * std::size_t(h));
            std::uniform_int_distribution<int> any(kind == 1 ? -4095 : 0, kind == 1 ? 0 : 40);
            for (auto& v : img) v = static_cast<std::int16_t>(any(rng));
            if (kind == 2) img.back() = 41;                         // the last pixel alone
            if (kind == 3) img[img.size() / 2] = img.back() = 4095; // a tie: the earlier one wins
            if (kind == 4 && img.size() >= 4)                       // ties in two blocks of the scan
                img[img.size() / 3] = img[img.size() / 3 + 1] = img[img.size() - 2] = 4095;
            std::int16_t want = 0;
            POINT wantAt{-1, -1};
            for (std::size_t i = 0; i < img.size(); ++i)
                if (img[i] > want) {
                    want = img[i];
                    wantAt = {std::int32_t(i % std::size_t(w)), std::int32_t(i / std::size_t(w))};
                }
            for (const vectorpath::Path path : vectorpath::Available()) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " kind " << kind << " " << vectorpath::Name(path));
                vectorpath::Limit(path);
                std::int16_t value = 0;
                POINT at{-1, -1};
                EXPECT_EQ(FindPeakPixel(img.data(), w, h, value, at), want > 0);
                EXPECT_EQ(value, want);
                EXPECT_EQ(at, wantAt);
            }
        }
}

TEST_F(BeamAnalysis, FlatTopLevelIsTheFractionOfThePeakKeptBetweenThresholdAndPeak) {
    struct {
        float fraction;
        int peak, floor, level;
    } cases[] = {{0.5f, 1001, 600, 600}, {0.5f, 1001, 100, 501}, {0.25f, 1000, 0, 250}, {1.5f, 800, 0, 800}};
    for (const auto& c : cases)
        EXPECT_EQ(FlatTopLevel(c.fraction, c.peak, c.floor), c.level) << c.fraction << " " << c.peak;
}

TEST_F(BeamAnalysis, FlatTopMeasuresTheRoiOfTheArea) {
    const FrameSize size{60, 40};
    std::vector<std::uint16_t> frame(60 * 40, 0);
    // A flat 1000 inside display columns 20..39, rows 10..29, with one pixel at 1200.
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 40; ++x) SetDisplayPixel(frame, size, x, y, 1000);
    SetDisplayPixel(frame, size, 25, 15, 1200);
    AnalysisInput in;
    in.bFlatTop = true;
    in.fFlatTopThreshold = 0.5f;
    in.rcRoi = {10, 5, 30, 25}; // relative to the area: frame columns 20..39, rows 10..29
    in.fEnergyPerCm2 = 2.0f;
    ASSERT_TRUE(Analyze(frame, size, {10, 5, 60, 40}, in));
    EXPECT_FLOAT_EQ(results.flatTop.fMax, 2400.0f);
    EXPECT_FLOAT_EQ(results.flatTop.fMin, 2000.0f);
    EXPECT_EQ(results.flatTop.nRoiCounts, 400 * 1000 + 200);
}

TEST_F(BeamAnalysis, ProfilesThroughTheBeamWithGaussianFit) {
    const FrameSize size{120, 100};
    const auto frame = MakeFrame(size, {{60, 50, 7, 4}});
    ASSERT_TRUE(Analyze(frame, size, {0, 0, 120, 100}, {}));
    Profiles out;
    const float angles[2] = {0.0f, BeamResults::kHalfPi};
    for (bool slit : {false, true}) {
        SCOPED_TRACE(slit);
        ASSERT_TRUE(MakeProfiles(slit, work.data(), 120, 100, results.RoundedCentroid(), angles, 0, true, out.Set()));
        EXPECT_EQ(out.length, (std::array<std::uint16_t, 2>{120, 100}));
        EXPECT_GT(out.coef[0], 0.95f);
        EXPECT_GT(out.coef[1], 0.95f);
        const auto peak = std::max_element(out.profile[0].begin(), out.profile[0].begin() + 120);
        EXPECT_EQ(peak - out.profile[0].begin(), 60);
        EXPECT_NEAR(out.fit[0][60], *peak, *peak * 0.03);
    }
    // No work image, or a point outside it: no profile.
    EXPECT_FALSE(MakeProfiles(false, work.data(), 0, 0, {0, 0}, angles, 0, false, out.Set()));
    EXPECT_FALSE(MakeProfiles(false, work.data(), 120, 100, {120, 5}, angles, 0, false, out.Set()));
}

// ---- clip levels ----

TEST(ClipLevels, OwnersHoldALevelUntilTheLastLetsGo) {
    CClipLevels levels;
    const auto viewA = reinterpret_cast<std::uintptr_t>(&levels);
    const std::uintptr_t automation = 1;
    levels.Add(135, viewA);
    levels.Add(135, automation);
    levels.Add(500, viewA);
    levels.Entries()[135].width = {3.0f, 4.0f};
    levels.Add(135, viewA); // the same owner twice is held once
    EXPECT_EQ(levels.Find(135)->owners, (std::vector<std::uintptr_t>{viewA, automation}));
    EXPECT_EQ(levels.Width(1, 135), 4.0f); // adding keeps the measured widths
    levels.Remove(135, viewA);
    ASSERT_NE(levels.Find(135), nullptr);
    levels.Remove(135, automation);
    EXPECT_EQ(levels.Find(135), nullptr);
    EXPECT_EQ(levels.Width(0, 135), 0.0f);
    levels.Remove(500, automation); // not its owner: the level stays
    ASSERT_NE(levels.Find(500), nullptr);
    levels.Add(500, viewA);
    levels.Remove(500, viewA); // registered twice, removed once: gone
    EXPECT_TRUE(levels.IsEmpty());
    EXPECT_EQ(levels.Width(2, 135), 0.0f);
}

// ---- beam-area rules ----

TEST(BeamAreaRules, RequestedAreasAreNormalisedFilledOrRefused) {
    const FrameSize frame{1392, 1040};
    struct {
        RECT in;
        bool ok;
        RECT out;
    } cases[] = {
        {{0, 0, 0, 0}, true, {0, 0, 1392, 1040}},         {{5, 5, 5, 90}, true, {0, 0, 1392, 1040}},
        {{300, 200, 100, 50}, true, {100, 50, 300, 200}}, {{0, 0, 1392, 1040}, true, {0, 0, 1392, 1040}},
        {{0, 0, 1393, 1040}, false, {0, 0, 1393, 1040}},  {{0, 0, 1392, 1041}, false, {0, 0, 1392, 1041}},
        {{-1, 0, 10, 10}, false, {-1, 0, 10, 10}},
    };
    for (const auto& c : cases) {
        RECT r = c.in;
        EXPECT_EQ(CheckBeamArea(&r, frame), c.ok) << c.in.left << "," << c.in.right;
        EXPECT_EQ(r, c.out);
    }
}

TEST(BeamAreaRules, EnergyRoiIsFittedIntoTheArea) {
    const RECT area{100, 100, 400, 300}; // 300 x 200
    struct {
        RECT roi;
        int shape;
        RECT out;
    } cases[] = {
        {{0, 0, 0, 0}, 0, {0, 0, 299, 199}},
        {{10, 10, 60, 40}, 0, {10, 10, 60, 40}},
        {{250, 0, 350, 50}, 0, {100, 0, 200, 50}},  // past the right edge, narrower: centred
        {{0, 100, 50, 500}, 0, {0, 0, 50, 199}},    // taller than the area: all of it
        {{-20, 10, 30, 40}, 0, {125, 10, 175, 40}}, // before the left edge: centred
        {{10, 10, 30, 40}, 1, {10, 10, 28, 29}},    // square: 20 x 30 -> 18 x 19
        {{10, 10, 40, 30}, 3, {10, 10, 29, 30}},    // circle: 30 x 20 -> 19 x 20
        {{10, 10, 30, 40}, 2, {10, 10, 30, 40}},    // an ellipse keeps its sides
        // Sides from a file whose distance does not fit in 32 bits: all of the span.
        {{-2000000000, 10, 2000000000, 40}, 0, {0, 10, 299, 40}},
        {{10, INT32_MIN, 40, INT32_MAX}, 0, {10, 0, 40, 199}},
    };
    for (const auto& c : cases) EXPECT_EQ(FitRoiInArea(area, c.roi, c.shape), c.out) << c.roi.left << " " << c.shape;
}

TEST(BeamAreaRules, TrackedAreaReplacesThePresentOneOnlyWhenAnEdgeMovedFarEnough) {
    const RECT present{100, 100, 400, 250}; // 300 x 150: 20 and 10 pixels
    struct {
        RECT next;
        bool moved;
    } cases[] = {
        {{110, 100, 410, 250}, false}, {{100, 90, 400, 260}, false}, {{121, 100, 400, 250}, true},
        {{100, 100, 400, 261}, true},  {{79, 100, 400, 250}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(AreaMovedEnough(present, c.next), c.moved) << c.next.left;
    EXPECT_EQ(TrackLevel(100, 4095), 120);
    // A threshold at the ends of an int's range (a damaged file's) stays in it.
    EXPECT_EQ(TrackLevel(std::numeric_limits<int>::max(), 4095), std::numeric_limits<int>::max());
    EXPECT_EQ(TrackLevel(std::numeric_limits<int>::min(), -4095), std::numeric_limits<int>::min());
}

TEST(BeamAreaRules, CrosshairPointByMode) {
    const std::array<float, 2> centroid{12.4f, 7.6f};
    const POINT peak{3, 4};
    POINT user{};
    EXPECT_EQ(CrossHairPoint(0, centroid, peak, &user, 50, 40), (POINT{12, 8}));
    EXPECT_EQ(CrossHairPoint(1, centroid, peak, &user, 50, 40), peak);
    EXPECT_EQ(user, (POINT{}));
    EXPECT_EQ(CrossHairPoint(2, centroid, peak, &user, 50, 40), (POINT{12, 8})); // (0, 0) starts at the centroid
    EXPECT_EQ(user, (POINT{12, 8}));
    // A position from a file outside the area is kept on its last pixels.
    for (POINT p : {POINT{50, 3}, POINT{80, 45}, POINT{-4, -2}}) {
        user = p;
        const POINT got = CrossHairPoint(2, centroid, peak, &user, 50, 40);
        EXPECT_GE(got.x, 0);
        EXPECT_LT(got.x, 50);
        EXPECT_GE(got.y, 0);
        EXPECT_LT(got.y, 40);
        EXPECT_EQ(user, got);
    }
}

// ---- beam search ----

class BeamSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(Mirovex_Init(4095), 0); }
    std::vector<std::int16_t> p0 = std::vector<std::int16_t>(PROFILE_CAPACITY);
    std::vector<std::int16_t> p1 = std::vector<std::int16_t>(PROFILE_CAPACITY);
    CBeamTracker tracker;
};

TEST_F(BeamSearch, PeakSearchFindsTheBeamOrNoBeam) {
    const FrameSize size{200, 150};
    const auto frame = MakeFrame(size, {{140, 40, 6, 9}}, 50);
    const PixelCorrection mean = PixelCorrection::For(true, BKGND_MEAN, nullptr, 50);
    ASSERT_TRUE(tracker.FindBeamPeak({frame.data(), size}, mean, nullptr, 20, p0.data(), p1.data()));
    EXPECT_EQ(tracker.GetPeak().pos, (std::array<std::uint16_t, 2>{140, 40}));
    EXPECT_NEAR(tracker.GetPeak().max[0], 3000, 1);

    // A start from the last centroid goes through it.
    const POINT start{141, 41};
    ASSERT_TRUE(tracker.FindBeamPeak({frame.data(), size}, mean, &start, 20, p0.data(), p1.data()));
    EXPECT_EQ(tracker.GetPeak().pos, (std::array<std::uint16_t, 2>{140, 40}));

    // The background alone, or a beam not above threshold + 1.
    const std::vector<std::uint16_t> flat(200 * 150, 50);
    EXPECT_FALSE(tracker.FindBeamPeak({flat.data(), size}, mean, nullptr, 20, p0.data(), p1.data()));
    EXPECT_FALSE(tracker.FindBeamPeak({frame.data(), size}, mean, nullptr, 2999, p0.data(), p1.data()));
    RECT area{1, 1, 1, 1};
    EXPECT_FALSE(tracker.AutoTrackArea({frame.data(), size}, mean, &area, 20));
    EXPECT_EQ(area, RECT{});
}

TEST_F(BeamSearch, BrightestColumnZeroStartsTheSearchAtColumnOne) {
    const FrameSize size{20, 10};
    std::vector<std::uint16_t> frame(200, 0);
    for (int y = 0; y < 10; ++y) SetDisplayPixel(frame, size, 0, y, 500);
    SetDisplayPixel(frame, size, 1, 9, 400); // the last row has the largest sum
    ASSERT_TRUE(tracker.FindBeamPeak({frame.data(), size}, {}, nullptr, 0, p0.data(), p1.data()));
    // Profile 1 is column 1: its maximum is the pixel of row 9.
    EXPECT_EQ(tracker.GetPeak().pos[1], 9);
    EXPECT_EQ(tracker.GetPeak().max[1], 400);
}

TEST_F(BeamSearch, AutoTrackAreaSurroundsTheBeamOnTheStepGrid) {
    const FrameSize size{400, 300};
    const auto frame = MakeFrame(size, {{250, 120, 10, 6}});
    const FrameView view{frame.data(), size};
    ASSERT_TRUE(tracker.FindBeamPeak(view, {}, nullptr, 0, p0.data(), p1.data()));
    RECT area{};
    ASSERT_TRUE(tracker.AutoTrackArea(view, {}, &area, 20));
    // Half-maximum widths 23.5 and 14.1 pixels: steps 2 and 1.
    EXPECT_EQ(area.left % 2, 0);
    EXPECT_EQ(area.right % 2, 0);
    EXPECT_LT(area.left, 250 - 4 * 10);
    EXPECT_GT(area.right, 250 + 4 * 10);
    EXPECT_LT(area.top, 120 - 4 * 6);
    EXPECT_GT(area.bottom, 120 + 4 * 6);
    // Its edges hold nothing above the level any more.
    EXPECT_EQ(CBeamTracker::CountEdgePixels(view, {}, area.left, area.top, area.right, area.bottom, 20, 0), 0);
    EXPECT_EQ(CBeamTracker::CountEdgePixels(view, {}, area.left, area.top, area.right, area.bottom, 20, 1), 0);
    EXPECT_LT(area.right - area.left, 140);
}

// A large sensor's long edges always cross some lone hot pixel: they are no beam, and the area
// stays about the beam instead of growing to the whole frame. A beam wider than the first area
// (a flat top) still grows it to its own edges.
TEST_F(BeamSearch, AutoTrackAreaGrowsOverTheBeamNotOverLoneHotPixels) {
    const FrameSize size{4096, 3000};
    auto frame = MakeFrame(size, {{2000, 1500, 60, 50}});
    std::uint32_t x = 7;
    for (int i = 0; i < 24000; ++i) { // one pixel in 500, none side by side
        x = x * 1664525u + 1013904223u;
        const int px = int((x >> 8) % std::uint32_t(size.width / 2)) * 2,
                  py = int((x >> 4) % std::uint32_t(size.height));
        SetDisplayPixel(frame, size, px, py,
                        std::max<std::uint16_t>(
                            400, frame[std::size_t(size.width) * std::size_t(size.height - 1 - py) + std::size_t(px)]));
    }
    const FrameView view{frame.data(), size};
    ASSERT_TRUE(tracker.FindBeamPeak(view, {}, nullptr, 0, p0.data(), p1.data()));
    RECT area{};
    ASSERT_TRUE(tracker.AutoTrackArea(view, {}, &area, 20));
    EXPECT_LT(area.left, 2000 - 4 * 60);
    EXPECT_GT(area.right, 2000 + 4 * 60);
    EXPECT_LT(area.right - area.left, 700);
    EXPECT_LT(area.bottom - area.top, 600);

    // A flat top of 300 x 200 pixels whose half-maximum profile is a narrow peak on it.
    const FrameSize small{800, 600};
    auto flat = MakeFrame(small, {{400, 300, 4, 4}});
    for (int y = 200; y < 400; ++y)
        for (int c = 250; c < 550; ++c) SetDisplayPixel(flat, small, c, y, std::max<std::uint16_t>(flat[0], 1000));
    for (int y = 296; y < 305; ++y)
        for (int c = 396; c < 405; ++c) SetDisplayPixel(flat, small, c, y, 3000);
    const FrameView flatView{flat.data(), small};
    ASSERT_TRUE(tracker.FindBeamPeak(flatView, {}, nullptr, 0, p0.data(), p1.data()));
    ASSERT_TRUE(tracker.AutoTrackArea(flatView, {}, &area, 20));
    EXPECT_LE(area.left, 250);
    EXPECT_GE(area.right, 550);
    EXPECT_LE(area.top, 200);
    EXPECT_GE(area.bottom, 400);
}

TEST_F(BeamSearch, EdgeCountsReadTheNamedRowsOrColumns) {
    const FrameSize size{10, 8};
    std::vector<std::uint16_t> frame(80, 0);
    SetDisplayPixel(frame, size, 3, 2, 90); // top row
    SetDisplayPixel(frame, size, 8, 6, 90); // bottom row, right column
    SetDisplayPixel(frame, size, 2, 4, 90); // left column
    SetDisplayPixel(frame, size, 8, 2, 90); // top row at the right column: outside left .. right - 1
    const FrameView view{frame.data(), size};
    EXPECT_EQ(CBeamTracker::CountEdgePixels(view, {}, 2, 2, 8, 6, 50, 1), 1);
    EXPECT_EQ(CBeamTracker::CountEdgePixels(view, {}, 2, 2, 8, 6, 50, 0), 2); // rows 2 .. 5 of columns 2 and 8
    EXPECT_EQ(CBeamTracker::CountEdgePixels(view, {}, 2, 2, 9, 7, 50, 1), 2); // column 8 now inside
}

// The beam search reads its profiles and edge counts a row or a column at a time: with each
// correction, on counts over the whole 16-bit range, they are the corrected pixels one by one
// (the profiles clamped at 0), with edges at the frame's borders and one outside it.
TEST_F(BeamSearch, ProfilesAndEdgeCountsAreTheCorrectedPixelsWithEveryCorrection) {
    const FrameSize size{23, 17};
    AnyCounts any{3};
    const std::vector<std::uint16_t> frame = any.Frame(size), background = any.Frame(size);
    const FrameView view{frame.data(), size};
    for (const PixelCorrection& corr :
         {PixelCorrection{}, PixelCorrection::For(true, BKGND_FRAME, background.data(), 0),
          PixelCorrection::For(true, BKGND_MEAN, nullptr, 30000)}) {
        SCOPED_TRACE(int(corr.kind));
        const POINT start{5, 11};
        tracker.FindBeamPeak(view, corr, &start, -40000, p0.data(), p1.data());
        for (int i = 0; i < size.width; ++i)
            EXPECT_EQ(p0[std::size_t(i)], std::max(CorrectedPixel(view, corr, i, 11), 0)) << "column " << i;
        for (int i = 0; i < size.height; ++i)
            EXPECT_EQ(p1[std::size_t(i)], std::max(CorrectedPixel(view, corr, 5, i), 0)) << "row " << i;
        for (const RECT& r : {RECT{0, 0, 22, 16}, RECT{2, 3, 19, 12}, RECT{-1, -1, 23, 17}})
            for (const int level : {-20000, 0, 9000})
                for (const int direction : {0, 1}) {
                    int want = 0;
                    for (int i = 0; i < (direction == 1 ? size.width : size.height); ++i)
                        for (const int edge :
                             direction == 1 ? std::array{r.top, r.bottom} : std::array{r.left, r.right}) {
                            const bool inside =
                                direction == 1
                                    ? edge >= 0 && edge < size.height && i >= std::max(r.left, 0) && i < r.right
                                    : edge >= 0 && edge < size.width && i >= std::max(r.top, 0) && i < r.bottom;
                            if (inside)
                                want += (direction == 1 ? CorrectedPixel(view, corr, i, edge)
                                                        : CorrectedPixel(view, corr, edge, i)) > level;
                        }
                    EXPECT_EQ(
                        CBeamTracker::CountEdgePixels(view, corr, r.left, r.top, r.right, r.bottom, level, direction),
                        want)
                        << r.left << "," << r.top << " level " << level << " direction " << direction;
                }
    }
}

TEST_F(BeamSearch, SpotAreaIsFoundInsideItsSearchRectangle) {
    const FrameSize size{300, 200};
    // Two spots; the search rectangle holds the lower one only.
    const auto frame = MakeFrame(size, {{60, 40, 5, 5}, {210, 150, 4, 6}});
    RECT spot{};
    ASSERT_TRUE(
        tracker.FindBeamInRect({frame.data(), size}, {}, 150, 100, 300, 200, 10, 30, &spot, p0.data(), p1.data()));
    EXPECT_GE(spot.left, 150);
    EXPECT_LE(spot.bottom, 199);
    EXPECT_LT(spot.left, 210 - 8);
    EXPECT_GT(spot.right, 210 + 8);
    EXPECT_LT(spot.top, 150 - 12);
    EXPECT_GT(spot.bottom, 150 + 12);
    // A rectangle with no spot.
    EXPECT_FALSE(
        tracker.FindBeamInRect({frame.data(), size}, {}, 100, 0, 160, 100, 10, 30, &spot, p0.data(), p1.data()));
    EXPECT_EQ(spot, RECT{});
}

// ---- the document ----

namespace {
using docfixture::NullTimers;
class MessageView : public CZelkView {
public:
    explicit MessageView(std::uint16_t kind) : CZelkView(kind) {}
    std::vector<std::pair<unsigned, std::uintptr_t>> messages;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t) override {
        messages.push_back({code, wParam});
        return 0;
    }
};

// Records each hint with the document's widths at the moment the hint arrives.
class HintView : public CZelkView {
public:
    HintView() : CZelkView(WK_GRAPHSTAT) {}
    CVantrelDoc* doc = nullptr;
    std::vector<std::pair<unsigned, std::array<float, 2>>> hints;
    void OnUpdate(CZelkView*, std::intptr_t hint) override {
        hints.push_back({HintCode(hint), {doc->GetClipWidthUm(0, 135), doc->GetClipWidthUm(1, 135)}});
    }
};

class DocumentAnalysis : public docfixture::DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        doc = std::make_unique<CVantrelDoc>();
        doc->m_nWidth = 320;
        doc->m_nHeight = 240;
        doc->m_fPixelSize = 5.0f;
        doc->m_fMagnification = 1.0f;
        doc->AllocateBuffers();
    }
    void TearDown() override {
        doc.reset();
        DocumentTest::TearDown();
    }
    void Show(const std::vector<Beam>& beams, std::uint16_t* buffer) {
        const auto f = MakeFrame(doc->GetBufferSize(), beams);
        std::copy(f.begin(), f.end(), buffer);
    }

    std::unique_ptr<CVantrelDoc> doc;
};
} // namespace

TEST_F(DocumentAnalysis, AnalysisResultsInMicrometresAndProfiles) {
    Show({{150, 100, 8, 5}}, doc->m_pCurrentFrame.get());
    RECT area{50, 40, 250, 200};
    ASSERT_TRUE(doc->SetBeamAreaRect(&area));
    EXPECT_EQ(area, (RECT{250, 200, 1250, 1000})); // handed back in micrometres
    const auto owner = reinterpret_cast<std::uintptr_t>(this);
    doc->AddClipLevel(135, owner);
    doc->m_nIsoMethod = ISO_SLITSCAN;
    doc->m_nGaussFit = 1;
    doc->m_nProfileType = 0;
    doc->m_nCrossHairMode = 0;
    doc->m_bAreaChanged = 1;
    doc->AnalyzeFrame(doc->AnalysisFlags());
    doc->PublishProfiles();

    EXPECT_NEAR(doc->GetCentroidUm(0), 150 * 5.0, 0.5);
    EXPECT_NEAR(doc->GetCentroidUm(1), 100 * 5.0, 0.5);
    EXPECT_EQ(doc->GetCentroidPx(0), 100);
    EXPECT_EQ(doc->GetCentroidPx(1), 60);
    EXPECT_EQ(doc->GetPeakPosPx(0), 100);
    EXPECT_FLOAT_EQ(doc->GetPeakPosUm(1), 500.0f);
    EXPECT_NEAR(doc->GetClipWidthUm(0, 135), 32 * 5.0, 5.0);
    EXPECT_NEAR(doc->GetClipWidthUm(1, 135), 20 * 5.0, 5.0);
    EXPECT_EQ(doc->GetClipWidthPx(0, 135), std::uint16_t(doc->GetClipWidthUm(0, 135) / 5.0f));
    EXPECT_EQ(doc->GetClipWidthUm(0, 500), 0.0f);
    EXPECT_EQ(doc->GetAreaSizePx(0), 200);
    EXPECT_EQ(doc->GetAreaSizeUm(1), 800);
    EXPECT_EQ(doc->GetPositionUm(0, 10), 300);
    EXPECT_EQ(doc->GetEllipticityAt(135), 0.0f); // only with elliptic analysis
    doc->m_bElliptic = 1;
    EXPECT_NEAR(doc->GetEllipticityAt(135), 20.0 / 32.0, 0.05);
    EXPECT_NEAR(doc->GetEccentricityAt(135), std::sqrt(1 - 0.390625), 0.05);
    doc->m_bElliptic = 0;

    ASSERT_NE(doc->GetProfile(0), nullptr);
    EXPECT_EQ(doc->GetProfileLength(0), 200);
    EXPECT_EQ(doc->GetProfileLength(1), 160);
    EXPECT_EQ(doc->GetProfile(2), nullptr);
    EXPECT_EQ(doc->GetProfileCenter(0), 100);
    EXPECT_FLOAT_EQ(doc->GetProfileStepUm(0), 5.0f);
    EXPECT_EQ(doc->GetProfileSpanUm(0), 1000);
    EXPECT_GT(doc->GetGaussFitCoef(0, 1), 0.95f);
    EXPECT_EQ(doc->GetGaussFitCoef(0, 2), 0.0f);
    std::vector<std::int16_t> fit(PROFILE_CAPACITY + 100, -1);
    EXPECT_TRUE(doc->GetGaussFitProfile(0, fit.data(), PROFILE_CAPACITY + 100)); // never past the curve
    EXPECT_EQ(fit[PROFILE_CAPACITY], -1);
    EXPECT_NEAR(fit[100], doc->GetProfile(0)[100], 100);
    EXPECT_EQ(doc->GetPeakValue(), doc->GetProfile(0)[100]);

    // A changed beam area waits for the next analysis before profiles are made again.
    RECT moved{60, 40, 250, 200};
    ASSERT_TRUE(doc->SetBeamAreaRect(&moved));
    EXPECT_FALSE(doc->MakePinholeProfiles(true));
    doc->RemoveClipLevel(135, owner);
    EXPECT_EQ(doc->GetClipWidthUm(0, 135), 0.0f);
}

TEST_F(DocumentAnalysis, BeamAreaOfTheDocument) {
    RECT area{0, 0, 0, 0};
    ASSERT_TRUE(doc->SetBeamAreaRect(&area));
    EXPECT_EQ(doc->m_rcBeamArea, (RECT{0, 0, 320, 240}));
    RECT r{10, 10, 321, 100};
    EXPECT_FALSE(doc->SetBeamAreaRect(&r));
    EXPECT_EQ(doc->m_rcBeamArea, (RECT{0, 0, 320, 240}));
    doc->m_rcBeamArea = {5, 5, 5, 90};
    EXPECT_FALSE(doc->GetBeamAreaRect(&r));
    EXPECT_EQ(r, (RECT{0, 0, 319, 239}));
    EXPECT_EQ(doc->m_rcBeamArea, r);

    // A new area brings the energy ROI inside it.
    doc->m_rcEnergyRoi = {0, 0, 300, 200};
    doc->m_nRoiShape = 0;
    RECT small{100, 100, 200, 150};
    ASSERT_TRUE(doc->SetBeamAreaRect(&small));
    EXPECT_EQ(doc->m_rcEnergyRoi, (RECT{0, 0, 99, 49}));
    RECT roi{};
    int shape = -1;
    doc->m_rcEnergyRoi = {};
    EXPECT_TRUE(doc->GetEnergyRoi(&roi, &shape));
    EXPECT_EQ(roi, (RECT{0, 0, 100, 50}));
    EXPECT_EQ(doc->m_rcEnergyRoi, RECT{}); // handed out, not stored
}

TEST_F(DocumentAnalysis, WholeFrameAreaStaysTheWholeFrameThroughTurnsAndFlips) {
    RECT whole{};
    ASSERT_TRUE(doc->SetBeamAreaRect(&whole)); // (0, 0, 320, 240)
    doc->OnImageRotation(90);
    const RECT& a = doc->m_rcBeamArea;
    EXPECT_GE(a.left, 0);
    EXPECT_GE(a.top, 0);
    EXPECT_LE(a.right, 240);
    EXPECT_LE(a.bottom, 320);
    EXPECT_GE(a.right - a.left, 239);
    EXPECT_GE(a.bottom - a.top, 319);
    doc->OnImageRotation(0);
    doc->OnImageFlip(FLIP_HORIZONTAL);
    EXPECT_GE(doc->m_rcBeamArea.left, 0);
    EXPECT_LE(doc->m_rcBeamArea.right, 320);
    EXPECT_GE(doc->m_rcBeamArea.right - doc->m_rcBeamArea.left, 319);
}

TEST_F(DocumentAnalysis, AnAreaFromAFileOutsideTheFrameIsAnalysedWithinIt) {
    Show({{300, 220, 6, 6}}, doc->m_pCurrentFrame.get());
    doc->m_rcBeamArea = {200, 150, 5000, 4000}; // as a damaged record could hold it
    doc->m_bAreaChanged = 1;
    doc->m_bFlatTop = 1;
    doc->m_rcEnergyRoi = {-300, -300, 9000, 9000};
    doc->AnalyzeFrame(1);
    EXPECT_EQ(doc->GetBeamResults().nWidth, 120);
    EXPECT_EQ(doc->GetBeamResults().nHeight, 90);
    EXPECT_GT(doc->GetBeamResults().nTotalCounts, 0);
}

// AutoTrack searches the frame it is given: a stored frame shown again is tracked where its
// beam is, whatever the buffer of the frame being received holds.
TEST_F(DocumentAnalysis, AutoTrackSearchesTheFrameItIsGiven) {
    doc->m_bAutoTrack = 1;
    doc->m_nTriggerMode = TRIGGER_CW;
    doc->m_bAreaChanged = 0;
    Show({{250, 190, 6, 6}}, doc->m_pCurrentFrame.get());
    Show({{60, 50, 6, 6}}, doc->m_pGrabBuffer.get());
    doc->AutoTrack(doc->CurrentFrameView());
    EXPECT_TRUE(doc->m_bAreaChanged);
    const RECT& a = doc->m_rcBeamArea;
    EXPECT_TRUE(a.left < 238 && a.right > 262 && a.top < 178 && a.bottom > 202) << a.left << "," << a.top;
    doc->m_bAreaChanged = 0;
    doc->AutoTrack();
    EXPECT_TRUE(doc->m_rcBeamArea.left < 48 && doc->m_rcBeamArea.right > 72) << doc->m_rcBeamArea.left;
}

TEST_F(DocumentAnalysis, AutoTrackFollowsAMovedBeam) {
    doc->m_bAutoTrack = 1;
    doc->m_nTriggerMode = TRIGGER_CW;
    doc->m_bAreaChanged = 0;
    auto frame = [&](double cx, double cy) {
        Show({{cx, cy, 6, 6}}, doc->m_pGrabBuffer.get());
        std::copy(doc->m_pGrabBuffer.get(), doc->m_pGrabBuffer.get() + doc->GetPixelCount(),
                  doc->m_pCurrentFrame.get());
        doc->AutoTrack();
        doc->AnalyzeFrame(1);
        doc->PublishProfiles();
    };
    auto contains = [&](double cx, double cy) {
        const RECT& a = doc->m_rcBeamArea;
        return a.left < cx - 12 && a.right > cx + 12 && a.top < cy - 12 && a.bottom > cy + 12 && a.right - a.left < 120;
    };
    frame(80, 60);
    EXPECT_TRUE(doc->m_bAreaChanged);
    EXPECT_TRUE(contains(80, 60));
    EXPECT_NEAR(doc->GetCentroidUm(0), 80 * 5.0, 1.0);

    const RECT before = doc->m_rcBeamArea;
    frame(81, 60); // a small move keeps the area
    EXPECT_EQ(doc->m_rcBeamArea, before);

    frame(100, 70); // along the same row and column band: followed at once
    EXPECT_TRUE(contains(100, 70));
    EXPECT_NEAR(doc->GetCentroidUm(1), 70 * 5.0, 1.0);

    // A jump far away: the search through the old centroid finds nothing, the whole frame
    // becomes the area, and the next frame finds the beam again.
    frame(250, 190);
    frame(250, 190);
    EXPECT_TRUE(doc->m_bAreaChanged);
    EXPECT_TRUE(contains(250, 190));
    EXPECT_NEAR(doc->GetCentroidUm(0), 250 * 5.0, 1.0);

    // No beam: the whole frame, and the analysis finds nothing.
    std::fill(doc->m_pGrabBuffer.get(), doc->m_pGrabBuffer.get() + doc->GetPixelCount(), 0);
    EXPECT_FALSE(doc->AutoTrack());
    EXPECT_FALSE(doc->m_bAreaChanged);
    EXPECT_EQ(doc->m_rcBeamArea, (RECT{0, 0, 320, 240}));
    doc->AnalyzeFrame(1);
    EXPECT_EQ(doc->GetCentroidUm(0), 0.0f);
    EXPECT_EQ(doc->GetProfile(0) == nullptr || doc->GetProfileLength(0) == 0, true);

    // AutoTrack off: the beam counts as found, the area stays.
    doc->SetAutoTracking(false);
    EXPECT_FALSE(doc->AutoTrack());
    EXPECT_TRUE(doc->m_bAreaChanged);
}

// Every orientation on a generated elliptic beam off the centre: the tracked beam area, the
// energy ROI and the user crosshair turn with the frame (sides swapped by a quarter turn), the
// turned frame is measured with the turned widths at once, and AutoTrack finds the beam in the
// next frame from the camera.
TEST_F(DocumentAnalysis, OrientationsTurnAreaRoiAndCrosshairWithTheFrame) {
    const FrameSize sensor{320, 240};
    const Beam beam{90, 70, 10, 4};
    struct Case {
        int rotation, flip;
        bool swapped;
        POINT (*map)(POINT);
    };
    const Case cases[] = {
        {90, FLIP_NONE, true,
         [](POINT p) {
             return POINT{239 - p.y, p.x};
         }},
        {180, FLIP_NONE, false,
         [](POINT p) {
             return POINT{319 - p.x, 239 - p.y};
         }},
        {270, FLIP_NONE, true,
         [](POINT p) {
             return POINT{p.y, 319 - p.x};
         }},
        {0, FLIP_HORIZONTAL, false,
         [](POINT p) {
             return POINT{319 - p.x, p.y};
         }},
        {0, FLIP_VERTICAL, false,
         [](POINT p) {
             return POINT{p.x, 239 - p.y};
         }},
    };
    const auto frame = MakeFrame(sensor, {beam});
    const auto owner = reinterpret_cast<std::uintptr_t>(this);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flip " << c.flip);
        doc = std::make_unique<CVantrelDoc>();
        doc->m_nWidth = sensor.width;
        doc->m_nHeight = sensor.height;
        doc->m_fPixelSize = 5.0f;
        doc->m_fMagnification = 1.0f;
        doc->AllocateBuffers();
        doc->m_bAutoTrack = 1;
        doc->m_nTriggerMode = TRIGGER_CW;
        doc->m_nIsoMethod = ISO_SLITSCAN;
        doc->m_nCrossHairMode = 2;
        doc->AddClipLevel(135, owner);
        const auto next = [&] {
            std::copy(frame.begin(), frame.end(), doc->m_pGrabBuffer.get());
            doc->OrientNewFrame();
            std::copy(doc->m_pGrabBuffer.get(), doc->m_pGrabBuffer.get() + doc->GetPixelCount(),
                      doc->m_pCurrentFrame.get());
            doc->AutoTrack();
            doc->AnalyzeFrame(doc->AnalysisFlags());
        };
        next();
        next();
        ASSERT_TRUE(doc->m_bAreaChanged);
        const RECT area = doc->m_rcBeamArea;
        const int w = area.right - area.left, h = area.bottom - area.top;
        ASSERT_LT(w, 200);
        RECT roi{2, 3, w - 3, 8}; // wider than the turned area is
        ASSERT_TRUE(doc->SetEnergyRoi(&roi, 0));
        doc->m_ptUserCross = {w / 3, h / 4};
        const POINT cross{area.left + w / 3, area.top + h / 4};
        const POINT roiCorner{area.left + roi.right, area.top + roi.bottom};

        HintView view;
        view.doc = doc.get();
        doc->AddView(&view);
        if (c.rotation) doc->OnImageRotation(c.rotation);
        else doc->OnImageFlip(c.flip);
        doc->RemoveView(&view);

        const RECT& a = doc->m_rcBeamArea;
        const RECT& r = doc->m_rcEnergyRoi;
        EXPECT_EQ(a.right - a.left, c.swapped ? h : w);
        EXPECT_EQ(a.bottom - a.top, c.swapped ? w : h);
        EXPECT_EQ(r.right - r.left, c.swapped ? roi.bottom - roi.top : roi.right - roi.left);
        EXPECT_EQ(r.bottom - r.top, c.swapped ? roi.right - roi.left : roi.bottom - roi.top);
        const POINT turnedRoi = c.map(roiCorner);
        EXPECT_TRUE(turnedRoi.x == a.left + r.left || turnedRoi.x == a.left + r.right);
        EXPECT_TRUE(turnedRoi.y == a.top + r.top || turnedRoi.y == a.top + r.bottom);
        EXPECT_EQ((POINT{a.left + doc->m_ptUserCross.x, a.top + doc->m_ptUserCross.y}), c.map(cross));

        const POINT centre = c.map(POINT{90, 70});
        const double wide = 40 * 5.0, narrow = 16 * 5.0;
        const auto measured = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_NEAR(doc->GetCentroidUm(0), centre.x * 5.0, 3.0);
            EXPECT_NEAR(doc->GetCentroidUm(1), centre.y * 5.0, 3.0);
            EXPECT_NEAR(doc->GetClipWidthUm(0, 135), c.swapped ? narrow : wide, 6.0);
            EXPECT_NEAR(doc->GetClipWidthUm(1, 135), c.swapped ? wide : narrow, 6.0);
        };
        // The views are told of the turn with the turned frame's results: a view that starts
        // over on the reset takes its first sample from them.
        measured("the turned frame");
        ASSERT_EQ(view.hints.size(), 2u);
        EXPECT_EQ(view.hints[0].first, unsigned(WM_RESETVIEWS));
        EXPECT_EQ(view.hints[1].first, unsigned(WM_NEWDATA));
        for (const auto& [code, widths] : view.hints) {
            EXPECT_NEAR(widths[0], c.swapped ? narrow : wide, 6.0) << code;
            EXPECT_NEAR(widths[1], c.swapped ? wide : narrow, 6.0) << code;
        }
        next();
        next();
        EXPECT_TRUE(doc->m_bAreaChanged);
        measured("the next frames");
        doc->RemoveClipLevel(135, owner);
    }
}

// Recompute (Ctrl+R in every view window) analyses the current frame again and tells every
// view; it is always enabled.
TEST_F(DocumentAnalysis, RecomputeAnalysesTheCurrentFrameAndTellsEveryView) {
    RegisterDocumentCommands();
    const CommandSpec* spec = CommandTable::Find(ID_RECOMPUTE);
    ASSERT_NE(spec, nullptr);
    EXPECT_STREQ(spec->text, "R&ecompute");
    EXPECT_STREQ(spec->keys, "Ctrl+R");
    EXPECT_EQ(spec->scope, KeyScope::View);
    MessageView live(WK_LIVE), profile(WK_RUDUROVFILE);
    doc->AddView(&live);
    doc->AddView(&profile);
    Show({{150, 100, 8, 5}}, doc->m_pCurrentFrame.get());
    RECT area{50, 40, 250, 200};
    ASSERT_TRUE(doc->SetBeamAreaRect(&area));
    doc->m_nIsoMethod = ISO_SLITSCAN;
    doc->m_bAutoTrack = 0; // the area stands: the beam counts as found
    CCmdUI ui(ID_RECOMPUTE);
    ASSERT_TRUE(doc->OnUpdateCommand(ui));
    EXPECT_TRUE(ui.enabled);
    ASSERT_TRUE(doc->OnCommand(ID_RECOMPUTE));
    EXPECT_NEAR(doc->GetCentroidUm(0), 150 * 5.0, 0.5);
    for (MessageView* v : {&live, &profile})
        EXPECT_EQ(v->messages, (std::vector<std::pair<unsigned, std::uintptr_t>>{{WM_NEWDATA, 2}}));
    doc->RemoveView(&live);
    doc->RemoveView(&profile);
}

TEST_F(DocumentAnalysis, CrosshairSetterChecksThePositionAndTellsTheViews) {
    MessageView profile(WK_RUDUROVFILE), live(WK_LIVE), stats(WK_BEAMDATA), notes(WK_EDITNOTE);
    for (CZelkView* v : std::initializer_list<CZelkView*>{&profile, &live, &stats, &notes}) doc->AddView(v);
    Show({{150, 100, 8, 5}}, doc->m_pCurrentFrame.get());
    RECT area{100, 50, 200, 150};
    ASSERT_TRUE(doc->SetBeamAreaRect(&area));
    doc->m_bAreaChanged = 1;
    doc->AnalyzeFrame(1);
    doc->PublishProfiles();

    POINT outside{100, 10}; // x + left = 200: the right edge is outside
    EXPECT_FALSE(doc->SetCrossHairs(2, &outside, nullptr));
    EXPECT_EQ(doc->m_nCrossHairMode, 2); // the mode stays changed
    EXPECT_TRUE(profile.messages.empty());
    EXPECT_FALSE(doc->SetCrossHairs(3, nullptr, nullptr));
    EXPECT_EQ(doc->m_nCrossHairMode, 2);

    POINT inside{20, 30};
    ASSERT_TRUE(doc->SetCrossHairs(2, &inside, nullptr));
    EXPECT_EQ(doc->m_ptUserCross, inside);
    const std::vector<std::pair<unsigned, std::uintptr_t>> newData{{WM_NEWDATA, 2}}, reset{{WM_RESETVIEWS, 2}};
    EXPECT_EQ(profile.messages, newData);
    EXPECT_EQ(live.messages, newData);
    EXPECT_EQ(stats.messages, reset);
    EXPECT_TRUE(notes.messages.empty());
    // The shown profiles now run through the user position: row 30 of the area.
    EXPECT_EQ(doc->GetProfileLength(0), 100);
    EXPECT_EQ(doc->GetProfile(0)[50], *doc->GetPixelPtr(true, 50 + 30, 100 + 50, nullptr));

    // User angles count only with elliptic analysis.
    float angles[2] = {0.3f, 0.3f + BeamResults::kHalfPi};
    ASSERT_TRUE(doc->SetCrossHairs(2, nullptr, angles));
    float got[2] = {};
    doc->GetCrossHairAngles(got);
    EXPECT_EQ(got[0], 0.0f);
    doc->m_bElliptic = 1;
    doc->GetCrossHairAngles(got);
    EXPECT_EQ(got[0], 0.3f);

    // The slit profile type puts the crosshair back on the centroid.
    doc->SetProfileType(1);
    EXPECT_EQ(doc->m_nCrossHairMode, 0);
    EXPECT_EQ(doc->m_nProfileType, 1);
    for (CZelkView* v : std::initializer_list<CZelkView*>{&profile, &live, &stats, &notes}) doc->RemoveView(v);
}
