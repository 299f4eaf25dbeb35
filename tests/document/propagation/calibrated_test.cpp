// What a user measures on the simulated camera's own frames, with its default noise, after a
// background calibration taken the way the program takes it: eight frames with the beam
// blocked, through the document's calibration, then a frame with the beam.
#include "document/docfixture.h"
#include "document/background/background.h"
#include "document/camera/camerasession.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/mockcamera.h"
#include "platform/camerakit/simulatedbeam.h"
#include "platform/types/exposure.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using namespace camerakit;

class SimDoc : public CVantrelDoc {
public:
    // One frame of the simulator as the acquisition receives it (top row first from the
    // camera, bottom-up in the store), oriented, tracked and analysed.
    void Measure(SimulatedBeam& beam, const SimulatedExposure& e) {
        docfixture::ReceiveSimulatedFrame(*this, beam, e);
        const int flags = AnalysisFlags();
        if (m_bRuduRovpagation) {
            AnalyzeSpots(flags);
            return;
        }
        ASSERT_TRUE(FindBeamPeak());
        AutoTrack();
        AnalyzeFrame(flags);
    }
};

class CalibratedSimulator : public docfixture::MockCameraDocumentTest {
protected:
    // A camera of the simulator's size whose eight calibration frames are the simulator's own
    // with the beam blocked; the document calibrates on it as it is told to.
    void Calibrate(SimDoc& doc, SimulatedBeam& beam, const SimulatedExposure& e) {
        SimulatedExposure dark = e;
        dark.beamBlocked = true;
        for (int i = 0; i < 8; ++i) {
            std::vector<std::uint16_t> f(std::size_t(doc.m_nWidth) * std::size_t(doc.m_nHeight));
            beam.Render(f.data(), doc.m_nWidth, doc.m_nHeight, dark, 0.0);
            cam->QueueFrame(std::move(f));
        }
        ASSERT_TRUE(doc.CalibrateBackground());
        ASSERT_EQ(doc.GetCalibrationState(), CALIB_VALID);
    }
    // The camera's sensor, width and height.
    virtual std::pair<int, int> Sensor() const { return {kSimSensorWidth, kSimSensorHeight}; }
    void SetUp() override {
        MockCameraDocumentTest::SetUp();
        const auto [w, h] = Sensor();
        cam = AddCamera(docfixture::MockSpec("Sim", "A102F", "20240613", w, h));
    }
    // The document's exposure and gain as the camera has them.
    static SimulatedExposure Exposure(CVantrelDoc& doc) {
        SimulatedExposure e;
        e.exposureRaw = doc.m_nExposure;
        e.gainRaw = doc.GetCameraSession().GetGainTable()[doc.m_nGain];
        return e;
    }
    // The simulator's defaults with the beam held still, which the measurement follows anyway.
    static SimulatedBeamSettings Still(std::uint64_t seed) {
        SimulatedBeamSettings s;
        s.driftAmplitude = 0;
        s.jitter = 0;
        s.seed = seed;
        return s;
    }
    std::shared_ptr<MockCamera> cam;
};

} // namespace

TEST_F(CalibratedSimulator, WidthsEllipseAndAngleOfOneBeamByEveryMethod) {
    // The 1032 x 516 um beam at 30 degrees and a round one for the encircled energy, whose
    // one diameter belongs to a round beam; a bright beam's widths within 0.3 %.
    struct Case {
        int method;
        double d, ellipticity, angle;
    } cases[] = {
        {ISO_SLITSCAN, 160, 0.5, 30}, {ISO_4SIGMA, 160, 0.5, 30}, {ISO_ENCIRCLED, 160, 1.0, 0},
        {ISO_SLITSCAN, 160, 1.0, 0},  {ISO_4SIGMA, 160, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << ", ellipticity " << c.ellipticity);
        SimDoc doc;
        ASSERT_TRUE(doc.IsCameraReady());
        doc.m_nIsoMethod = c.method;
        doc.m_bElliptic = c.ellipticity < 1.0;
        doc.AddClipLevel(135, 1);
        SimulatedBeamSettings s = Still(21);
        s.diameter = c.d;
        s.ellipticity = c.ellipticity;
        s.angleDeg = c.angle;
        SimulatedBeam beam(s);
        const SimulatedExposure e = Exposure(doc);
        Calibrate(doc, beam, e);
        doc.Measure(beam, e);
        const double major = c.d * kSimPixelSizeUm, minor = major * c.ellipticity;
        EXPECT_NEAR(doc.GetClipWidthUm(0, 135), major, 0.003 * major);
        EXPECT_NEAR(doc.GetClipWidthUm(1, 135), minor, 0.003 * minor);
        if (doc.m_bElliptic) {
            EXPECT_NEAR(doc.GetEllipticityAt(135), c.ellipticity, 0.01);
            float angles[2] = {};
            doc.GetEllipseAngles(angles);
            // The picture's angle counts counter-clockwise as seen, the analysis' downwards.
            EXPECT_NEAR(-angles[0] * 180 / std::numbers::pi, c.angle, 0.3);
        }
    }
}

// A beam centred 30 to 60 pixels from an edge of the sensor, cut off by it, is found by AutoTrack
// and measured as it lies: its centre and peak are on the sensor, its width along the edge is
// the beam's, and its area reaches from the edge to about two half-maximum widths past the peak,
// not to the sensor's far side.
TEST_F(CalibratedSimulator, BeamAtTheSensorsEdgeIsFoundAndMeasuredAlongTheEdge) {
    const double d = 160, W = kSimSensorWidth, H = kSimSensorHeight;
    for (const int method : {ISO_SLITSCAN, ISO_4SIGMA})
        for (const double from : {30.0, 45.0, 60.0})
            for (int edge = 0; edge < 4; ++edge) {
                SCOPED_TRACE(testing::Message() << "method " << method << ", " << from << " px from edge " << edge);
                SimDoc doc;
                ASSERT_TRUE(doc.IsCameraReady());
                ASSERT_TRUE(doc.m_bAutoTrack);
                doc.m_nIsoMethod = method;
                doc.m_bElliptic = false;
                doc.AddClipLevel(135, 1);
                SimulatedBeamSettings s = Still(31);
                s.diameter = d;
                s.ellipticity = 1.0;
                s.angleDeg = 0;
                // Left, right, top, bottom.
                s.centerX = edge == 0 ? from : edge == 1 ? W - from : W / 2;
                s.centerY = edge == 2 ? from : edge == 3 ? H - from : H / 2;
                SimulatedBeam beam(s);
                const SimulatedExposure e = Exposure(doc);
                Calibrate(doc, beam, e);
                doc.Measure(beam, e);
                doc.PublishProfiles();
                ASSERT_TRUE(doc.m_bAreaChanged);
                const RECT& a = doc.m_rcBeamArea;
                const double fwhm = 0.5887 * d;
                EXPECT_LT(a.right - a.left, 5 * fwhm);
                EXPECT_LT(a.bottom - a.top, 5 * fwhm);
                EXPECT_GT(doc.GetPeakValue(), 1000);
                const int along = edge < 2 ? 1 : 0;
                const double um = d * kSimPixelSizeUm;
                EXPECT_NEAR(doc.GetClipWidthUm(along, 135), um, 0.01 * um);
                EXPECT_NEAR(doc.GetCentroidUm(along), (along == 0 ? s.centerX : s.centerY) * kSimPixelSizeUm,
                            0.5 * kSimPixelSizeUm);
                EXPECT_GT(doc.GetCentroidUm(1 - along), 0.0f);
            }
}

// On every sensor size AutoTrack's area is the beam's, not the frame's: about the beam four
// half-maximum widths across, so that the analysis works on the beam's pixels only.
class SensorSizes : public CalibratedSimulator, public testing::WithParamInterface<std::pair<int, int>> {
protected:
    std::pair<int, int> Sensor() const override { return GetParam(); }
};

TEST_P(SensorSizes, AutoTrackAreaFitsTheBeam) {
    const auto [W, H] = GetParam();
    for (const bool calibrated : {false, true}) {
        SCOPED_TRACE(calibrated ? "calibrated" : "not calibrated");
        SimDoc doc;
        ASSERT_TRUE(doc.IsCameraReady());
        ASSERT_EQ(doc.m_nWidth, W);
        ASSERT_TRUE(doc.m_bAutoTrack);
        doc.m_bElliptic = true;
        doc.AddClipLevel(135, 1);
        SimulatedBeamSettings s = Still(41);
        s.sensorWidth = W;
        s.sensorHeight = H;
        s.centerX = W * 0.48;
        s.centerY = H * 0.53;
        s.diameter *= double(W) / kSimSensorWidth;
        SimulatedBeam beam(s);
        const SimulatedExposure e = Exposure(doc);
        if (calibrated) Calibrate(doc, beam, e);
        for (int i = 0; i < 2; ++i) doc.Measure(beam, e); // the second from the first one's centroid
        ASSERT_TRUE(doc.m_bAreaChanged);
        const RECT& a = doc.m_rcBeamArea;
        // The half-maximum width of the major axis, 0.59 of the 1/e^2 diameter, is at most the
        // width across either side: the area reaches two of them past the peak on each side.
        const double fwhm = 0.5887 * s.diameter;
        EXPECT_LT(a.left, s.centerX - 1.5 * fwhm * s.ellipticity);
        EXPECT_GT(a.right, s.centerX + 1.5 * fwhm * s.ellipticity);
        EXPECT_LT(a.top, s.centerY - 1.5 * fwhm * s.ellipticity);
        EXPECT_GT(a.bottom, s.centerY + 1.5 * fwhm * s.ellipticity);
        EXPECT_LT(a.right - a.left, 5 * fwhm);
        EXPECT_LT(a.bottom - a.top, 5 * fwhm);
        if (!calibrated) continue;
        const double um = s.diameter * kSimPixelSizeUm;
        EXPECT_NEAR(doc.GetClipWidthUm(0, 135), um, 0.01 * um);
    }
}

INSTANTIATE_TEST_SUITE_P(CalibratedSimulator, SensorSizes,
                         testing::Values(std::pair{1392, 1040}, std::pair{2448, 2048}, std::pair{4096, 3000}));

TEST_F(CalibratedSimulator, TenSpotsGiveTheBeamsM2AndWaist) {
    struct Case {
        double m2, waistUm, nm;
    } cases[] = {
        {1.0, 200, 632.8}, {1.5, 200, 632.8}, {2.0, 240, 632.8}, {3.0, 280, 632.8},
        {1.0, 200, 1064},  {1.5, 240, 1064},  {2.0, 280, 1064},  {3.0, 280, 1064},
    };
    for (int method : {ISO_SLITSCAN, ISO_4SIGMA})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "method " << method << " M2 " << c.m2 << " at " << c.nm << " nm");
            SimDoc doc;
            doc.m_nIsoMethod = method;
            doc.m_fWavelength = float(c.nm);
            doc.SetRuduRovpagationAnalysis(true);
            SimulatedBeamSettings s = Still(5);
            s.tenSpots = true;
            s.m2 = c.m2;
            s.waistDiameterUm = c.waistUm;
            s.wavelengthNm = c.nm;
            SimulatedBeam beam(s);
            const SimulatedExposure e = Exposure(doc);
            Calibrate(doc, beam, e);
            doc.Measure(beam, e);
            for (int axis = 0; axis < 2; ++axis) {
                SCOPED_TRACE(testing::Message() << "axis " << axis);
                EXPECT_NEAR(doc.GetM2Ratio(axis), c.m2, 0.01 * c.m2);
                EXPECT_NEAR(doc.GetM2WaistWidthFromFit(axis), c.waistUm, 0.02 * c.waistUm);
            }
        }
}

namespace {

// The diameter of the circle about an elliptical Gaussian's centre (4-sigma diameters dMajor,
// dMinor) that holds `share` of its energy: the energy inside radius R is the mean over the
// directions of (1 - exp(-R^2 q / 2)) / (sMajor sMinor q), q = cos^2 / sMajor^2 + sin^2 / sMinor^2.
double EncircledDiameter(double dMajor, double dMinor, double share) {
    const double a = dMajor / 4.0, b = dMinor / 4.0;
    auto inside = [&](double r) {
        constexpr int kSteps = 4096;
        double sum = 0;
        for (int i = 0; i < kSteps; ++i) {
            const double t = (i + 0.5) * 2.0 * std::numbers::pi / kSteps;
            const double q = std::cos(t) * std::cos(t) / (a * a) + std::sin(t) * std::sin(t) / (b * b);
            sum += (1.0 - std::exp(-r * r * q / 2.0)) / (a * b * q);
        }
        return sum / kSteps;
    };
    double lo = 0, hi = 4.0 * dMajor;
    for (int i = 0; i < 100; ++i) (inside(0.5 * (lo + hi)) < share ? lo : hi) = 0.5 * (lo + hi);
    return lo + hi;
}

} // namespace

// Beams a lab meets, on the simulator's frames with its default noise after calibration: a dim
// one whose wings lie under the noise threshold, and a small one of few pixels, held still and
// moved by the simulator's default drift and jitter by parts of a pixel, as a user sees it. Every
// width method measures them as they are (the small beam's slit widths to within its frame's
// noise, which moves the outermost crossings by a few tenths of a percent).
TEST_F(CalibratedSimulator, DimAndSmallBeamsByEveryMethod) {
    struct Case {
        const char* name;
        double d, ellipticity, peakCounts; // peak 0: the simulator's own brightness
        int method;
        std::uint16_t level;
        double tolerance;
    } cases[] = {
        {"dim", 160, 0.7, 60, ISO_SLITSCAN, 135, 0.01},   {"dim", 160, 0.7, 60, ISO_4SIGMA, 135, 0.01},
        {"dim", 160, 0.7, 60, ISO_ENCIRCLED, 135, 0.01},  {"dim", 160, 0.7, 60, ISO_ENCIRCLED, 500, 0.01},
        {"small", 20, 0.6, 0, ISO_ENCIRCLED, 135, 0.005}, {"small", 20, 0.6, 0, ISO_ENCIRCLED, 500, 0.005},
        {"small", 20, 0.6, 0, ISO_SLITSCAN, 135, 0.005},  {"small", 20, 0.6, 0, ISO_4SIGMA, 135, 0.002},
    };
    for (const Case& c : cases)
        for (std::uint64_t seed : {31u, 47u, 1001u})
            for (const bool moving : {false, true}) {
                if (moving && c.peakCounts > 0) continue; // a dim beam is wide: a move does not show
                SCOPED_TRACE(testing::Message() << c.name << ", method " << c.method << ", level " << c.level
                                                << ", seed " << seed << (moving ? ", moving" : ""));
                SimDoc doc;
                ASSERT_TRUE(doc.IsCameraReady());
                doc.m_nIsoMethod = c.method;
                doc.m_bElliptic = true;
                doc.AddClipLevel(c.level, 1);
                SimulatedBeamSettings s = Still(seed);
                if (moving) {
                    const SimulatedBeamSettings defaults;
                    s.driftAmplitude = defaults.driftAmplitude;
                    s.jitter = defaults.jitter;
                }
                s.diameter = c.d;
                s.ellipticity = c.ellipticity;
                s.angleDeg = 30;
                const SimulatedExposure e = Exposure(doc);
                if (c.peakCounts > 0)
                    s.peakRate = c.peakCounts / (double(e.exposureRaw) * kExposureMsPerRaw *
                                                 std::pow(10.0, GainDbFromRaw(e.gainRaw) / 20.0));
                SimulatedBeam beam(s);
                Calibrate(doc, beam, e);
                doc.Measure(beam, e);
                if (c.peakCounts > 0) {
                    EXPECT_NEAR(doc.GetBeamResults().nAreaMax, c.peakCounts, 0.25 * c.peakCounts);
                }
                const double major = c.d, minor = c.d * c.ellipticity;
                double want[2] = {major, minor};
                if (c.method == ISO_ENCIRCLED)
                    want[0] = want[1] = EncircledDiameter(major, minor, 1.0 - c.level / 1000.0);
                // One frame's 4-sigma width of the small beam spreads by about 0.13 % rms from
                // frame to frame: a moving one is held to three of that, well under the percent a
                // move that spread the light between pixels would add.
                const double tolerance = moving ? std::max(c.tolerance, 0.004) : c.tolerance;
                for (int axis = 0; axis < 2; ++axis) {
                    const double got = doc.GetClipWidthUm(axis, c.level) / kSimPixelSizeUm;
                    EXPECT_NEAR(got, want[axis], tolerance * want[axis]) << "axis " << axis;
                }
            }
}
