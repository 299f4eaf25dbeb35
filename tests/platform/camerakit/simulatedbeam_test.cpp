// The simulated beam's picture and the gate that gives the simulated camera its single-frame
// and trigger behaviour, without Aravis.
#include "platform/camerakit/simulatedbeam.h"
#include "platform/camerakit/simulatedcamera.h"
#include "platform/camerakit/beammoments.h"
#include "platform/mirovex/vectorpath.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace camerakit;

namespace {

SimulatedBeamSettings Still() {
    SimulatedBeamSettings s;
    s.driftAmplitude = 0;
    s.jitter = 0;
    s.seed = 7;
    s.peakRate = 250; // the brightness figures below are worked out for this rate
    return s;
}

std::vector<std::uint16_t> Render(SimulatedBeam& beam, SimulatedExposure e = {}) {
    std::vector<std::uint16_t> f(std::size_t(kSimSensorWidth) * kSimSensorHeight);
    beam.Render(f.data(), kSimSensorWidth, kSimSensorHeight, e, 0.0);
    return f;
}

} // namespace

TEST(SimulatedBeam, EllipseHasTheSetCentreAndWidths) {
    struct Case {
        double cx, cy, d, ell, angle, expectX, expectY;
    };
    // With the major axis on x or on y the 4-sigma diameters are the set 1/e^2 diameters.
    for (const Case c : {Case{500, 400, 200, 0.5, 0, 200, 100}, Case{900.5, 700.25, 120, 0.75, 90, 90, 120}}) {
        SimulatedBeamSettings s = Still();
        s.centerX = c.cx, s.centerY = c.cy, s.diameter = c.d, s.ellipticity = c.ell, s.angleDeg = c.angle;
        SimulatedBeam beam(s);
        const auto f = Render(beam);
        const Moments m = MeasureBeam(f.data(), kSimSensorWidth, 0, 0, kSimSensorWidth, kSimSensorHeight, s.background);
        EXPECT_NEAR(m.cx, c.cx, 0.3);
        EXPECT_NEAR(m.cy, c.cy, 0.3);
        EXPECT_NEAR(m.d4x, c.expectX, 0.04 * c.expectX);
        EXPECT_NEAR(m.d4y, c.expectY, 0.04 * c.expectY);
    }
}

TEST(SimulatedBeam, BrightnessFollowsExposureAndGainAndSaturates) {
    SimulatedBeam beam(Still());
    auto peak = [&](std::int64_t exposure, std::int64_t gain) {
        SimulatedExposure e;
        e.exposureRaw = exposure, e.gainRaw = gain;
        const auto f = Render(beam, e);
        return int(*std::max_element(f.begin(), f.end()));
    };
    const int p500 = peak(500, 192); // 10 ms at 0 dB: 2500 counts
    EXPECT_NEAR(p500, 2500, 150);
    EXPECT_NEAR(peak(250, 192), p500 / 2, 100);
    EXPECT_NEAR(peak(250, 290), p500 / 2 * 1.4125, 120); // 3 dB more
    EXPECT_EQ(peak(4095, 499), 4095);
    EXPECT_LT(peak(1, 192), 40); // the bottom of an exposure search
}

TEST(SimulatedBeam, GainTableValuesMapToWholeDecibels) {
    EXPECT_DOUBLE_EQ(GainDbFromRaw(192), 0.0);
    EXPECT_DOUBLE_EQ(GainDbFromRaw(290), 3.0);
    EXPECT_DOUBLE_EQ(GainDbFromRaw(499), 12.0);
}

TEST(SimulatedBeam, BackgroundIsAFewCountsAndEmptyFramesHoldNoBeam) {
    SimulatedBeamSettings s = Still();
    s.emptyShare = 1.0;
    SimulatedBeam beam(s);
    const auto f = Render(beam);
    double sum = 0;
    for (auto v : f) sum += v;
    EXPECT_NEAR(sum / double(f.size()), s.background, 0.2);
    EXPECT_LT(*std::max_element(f.begin(), f.end()), 20);
}

TEST(SimulatedBeam, NoiseHasTheMeanAndRmsOfReadAndShotNoise) {
    // Blocked: the background level with the read noise; lit: the middle of a beam far wider
    // than the window read, at two signal levels, with the shot noise of 4 electrons a count
    // added. Rounding to whole counts adds 1/12 count^2 everywhere.
    struct Case {
        double peakRate; // counts per ms; 10 ms at 0 dB below
        bool blocked;
        int frames, half; // frames read, half side of the window read about the middle
    } cases[] = {{40, true, 1, 519}, {40, false, 12, 30}, {250, false, 12, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "peak rate " << c.peakRate << (c.blocked ? ", blocked" : ""));
        SimulatedBeamSettings s = Still();
        s.diameter = 4000;
        s.ellipticity = 1;
        s.peakRate = c.peakRate;
        SimulatedBeam beam(s);
        SimulatedExposure e; // 10 ms at 0 dB
        e.beamBlocked = c.blocked;
        const double signal = c.blocked ? 0.0 : c.peakRate * 10.0;
        // The beam's own fall-off over the window, which is no noise.
        double shape = 0;
        std::vector<double> expected;
        for (int y = -c.half; y <= c.half; ++y)
            for (int x = -c.half; x <= c.half; ++x) {
                const double v = s.background + signal * std::exp(-2.0 * (x * x + y * y) / (2000.0 * 2000.0));
                expected.push_back(v);
                shape += v;
            }
        shape /= double(expected.size());
        double sum = 0, squares = 0, count = 0;
        for (int f = 0; f < c.frames; ++f) {
            const auto frame = Render(beam, e);
            std::size_t k = 0;
            for (int y = -c.half; y <= c.half; ++y)
                for (int x = -c.half; x <= c.half; ++x, ++k) {
                    const double v = frame[std::size_t(520 + y) * kSimSensorWidth + std::size_t(696 + x)];
                    sum += v;
                    squares += (v - expected[k]) * (v - expected[k]);
                    ++count;
                }
        }
        const double rms = std::sqrt(s.readNoise * s.readNoise + signal / s.electronsPerCount + 1.0 / 12.0);
        // Within four standard errors of the mean, and 1.5 % of the rms.
        EXPECT_NEAR(sum / count, shape, 4.0 * rms / std::sqrt(count));
        EXPECT_NEAR(std::sqrt(squares / count), rms, 0.015 * rms);
    }
}

TEST(SimulatedBeam, EveryInstructionSetDrawsTheSameFrame) {
    // The same seed draws the same pixels whichever vector version of the kernels runs.
    std::vector<std::vector<std::uint16_t>> frames;
    for (const vectorpath::Path path : vectorpath::Available()) {
        vectorpath::Limit(path);
        SimulatedBeamSettings s = Still();
        s.jitter = 0.4;
        SimulatedBeam beam(s);
        Render(beam); // a first frame moves the noise on
        SimulatedExposure e;
        e.offsetX = 3;
        // A window whose pixels are no whole number of the kernels' blocks.
        std::vector<std::uint16_t> f(std::size_t(kSimSensorWidth - 1) * (kSimSensorHeight - 1));
        beam.Render(f.data(), kSimSensorWidth - 1, kSimSensorHeight - 1, e, 12.5);
        frames.push_back(std::move(f));
    }
    vectorpath::Limit(vectorpath::Path::Avx512);
    for (const auto& f : frames) EXPECT_EQ(f, frames.front());
}

TEST(SimulatedBeam, ShapeIsWorkedOutOnlyWhenExposureOrGainChange) {
    SimulatedBeamSettings s = Still();
    s.driftAmplitude = 3; // moved every frame
    s.jitter = 0.5;
    SimulatedBeam beam(s);
    SimulatedExposure e;
    std::vector<std::uint16_t> f(std::size_t(kSimSensorWidth) * kSimSensorHeight);
    const auto frame = [&](double t) { beam.Render(f.data(), kSimSensorWidth, kSimSensorHeight, e, t); };
    frame(0);
    frame(30);
    e.blackLevelRaw = 40; // a brighter background and a window moved: the same light
    e.offsetX = 8;
    frame(31);
    EXPECT_EQ(beam.ShapeBuilds(), 1);
    e.exposureRaw = 800;
    frame(32);
    e.gainRaw = 226;
    frame(33);
    frame(34);
    EXPECT_EQ(beam.ShapeBuilds(), 3);
    // A drifted beam is the same beam moved: centre and widths follow it, not the shape.
    s.jitter = 0;
    SimulatedBeam still(s);
    e = SimulatedExposure{};
    Moments first;
    for (double t : {0.0, 17.0, 44.0}) {
        still.Render(f.data(), kSimSensorWidth, kSimSensorHeight, e, t);
        const double drift = 2.0 * 3.14159265358979 * t / s.driftPeriod;
        const Moments m = MeasureBeam(f.data(), kSimSensorWidth, 0, 0, kSimSensorWidth, kSimSensorHeight, s.background);
        if (t == 0.0) first = m;
        EXPECT_NEAR(m.cx, s.centerX + 3 * std::sin(drift), 0.05) << t;
        EXPECT_NEAR(m.cy, s.centerY + 3 * std::cos(0.73 * drift), 0.05) << t;
        EXPECT_NEAR(m.d4x, first.d4x, 0.2) << t;
        EXPECT_NEAR(m.d4y, first.d4y, 0.2) << t;
    }
    EXPECT_EQ(still.ShapeBuilds(), 1);
}

// A beam moved by parts of a pixel (drift and jitter) keeps the widths it was drawn with: a
// small tilted one, whose widths a move that spread its light between neighbouring pixels would
// widen by up to 1.4 %, measured without noise by its second moments about its own centre.
TEST(SimulatedBeam, MovedBeamKeepsItsWidths) {
    SimulatedBeamSettings s = Still();
    s.diameter = 20;
    s.ellipticity = 0.6;
    s.angleDeg = 30;
    s.readNoise = 0;
    s.electronsPerCount = 1e6; // no shot noise to speak of
    s.peakRate = 350;
    s.driftAmplitude = 3;
    s.jitter = 0.3;
    SimulatedBeam beam(s);
    std::vector<std::uint16_t> f(std::size_t(kSimSensorWidth) * kSimSensorHeight);
    for (const double t : {0.0, 7.0, 13.0, 29.0, 52.0, 71.0}) {
        SCOPED_TRACE(testing::Message() << "t " << t);
        beam.Render(f.data(), kSimSensorWidth, kSimSensorHeight, SimulatedExposure{}, t);
        double sum = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        // The window reaches more than four of the beam's rms radii past the drift on each side.
        for (int y = 496; y <= 544; ++y)
            for (int x = 672; x <= 720; ++x) {
                const double v = f[std::size_t(y) * kSimSensorWidth + std::size_t(x)] - s.background;
                sum += v, sx += v * x, sy += v * y, sxx += v * x * x, syy += v * y * y, sxy += v * x * y;
            }
        const double cx = sx / sum, cy = sy / sum;
        const double vxx = sxx / sum - cx * cx, vyy = syy / sum - cy * cy, vxy = sxy / sum - cx * cy;
        const double mid = 0.5 * (vxx + vyy), half = std::hypot(0.5 * (vxx - vyy), vxy);
        EXPECT_NEAR(4.0 * std::sqrt(mid + half), 20.0, 0.02);
        EXPECT_NEAR(4.0 * std::sqrt(mid - half), 12.0, 0.012);
    }
}

TEST(SimulatedBeam, TenSpotsFollowTheCaustic) {
    SimulatedBeamSettings s = Still();
    s.tenSpots = true;
    s.m2 = 1.5;
    s.waistDiameterUm = 180;
    s.waistPositionMm = 6.0;
    SimulatedBeam beam(s);
    ASSERT_EQ(beam.Spots().size(), 10u);
    const auto f = Render(beam);
    for (int i = 0; i < 10; ++i) {
        // The document shows the sensor transposed: its spot i (column i % 2, row i / 2) is the
        // sensor's row band i % 2 and column band i / 2.
        const int x0 = (i / 2) * kSimSensorWidth / 5, y0 = (i % 2) * kSimSensorHeight / 2;
        const Moments m = MeasureBeam(f.data(), kSimSensorWidth, x0, y0, x0 + kSimSensorWidth / 5,
                                      y0 + kSimSensorHeight / 2, s.background);
        const SimulatedSpot& spot = beam.Spots()[i];
        EXPECT_NEAR(m.cx, spot.cx, 0.5) << i;
        EXPECT_NEAR(m.cy, spot.cy, 0.5) << i;
        EXPECT_NEAR(m.d4x, spot.dMajor, 0.06 * spot.dMajor) << i;
    }
    // The spot distances are the attachment's chain: 206.68 mm behind the lens, then the plate
    // path and the spacing steps in turn; 69.25 mm from the first to the last.
    EXPECT_FLOAT_EQ(beam.Spots()[0].zMm, 206.68f);
    EXPECT_NEAR(beam.Spots()[9].zMm - beam.Spots()[0].zMm, 69.25, 0.1);
    // The caustic: w(z)^2 = w0^2 (1 + ((z - zw) / zR)^2), zR = pi w0^2 / (M2 lambda).
    const double w0 = 0.09, zR = 3.14159265 * w0 * w0 / (1.5 * 632.8e-6);
    const double zw = (beam.Spots()[0].zMm + beam.Spots()[9].zMm) / 2 + 6.0;
    for (int i : {0, 4, 9}) {
        const double u = (beam.Spots()[i].zMm - zw) / zR;
        EXPECT_NEAR(beam.Spots()[i].dMajor * kSimPixelSizeUm / 2000, w0 * std::sqrt(1 + u * u), 1e-6) << i;
    }
}

TEST(SimulatedGate, SingleFrameContinuousAndTrigger) {
    SimulatedGate g;
    EXPECT_FALSE(g.TakeFrame(0.0)) << "no frame before AcquisitionStart";
    g.Start();
    EXPECT_TRUE(g.TakeFrame(0.01));
    EXPECT_FALSE(g.TakeFrame(0.02)) << "one frame per AcquisitionStart";
    g.Start();
    g.Start();
    EXPECT_TRUE(g.TakeFrame(0.03));
    EXPECT_TRUE(g.TakeFrame(0.04));
    EXPECT_FALSE(g.TakeFrame(0.05));

    g.SetContinuous(true);
    g.Start();
    int frames = 0;
    for (int k = 0; k < 30; ++k) frames += g.TakeFrame(0.1 + k / 30.0);
    EXPECT_EQ(frames, 30);

    // Trigger at 5 pulses per second: a 30 frames per second camera gives 5 frames a second.
    g.SetTrigger(true, 5.0, 1.1);
    frames = 0;
    for (int k = 0; k < 30; ++k) frames += g.TakeFrame(1.1 + (k + 1) / 30.0);
    EXPECT_EQ(frames, 5);
    g.Stop();
    EXPECT_FALSE(g.TakeFrame(10.0)) << "none after AcquisitionStop";
}
