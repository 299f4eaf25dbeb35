// Beam propagation from one frame: the attachment's glass index and spot chain, the spot
// layout, the caustic fit with its lens transform and its failures, and the document's mode
// (switching on and off, files in either mode, the preference) measuring the simulated
// camera's own ten-spot beam.
#include "document/docfixture.h"
#include "framework/archive.h"
#include "framework/commands.h"
#include "framework/datafile.h"
#include "framework/updatecodes.h"
#include "document/documentcommands.h"
#include "document/propagation/m2settingsdlg.h"
#include "document/propagation/propagation.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/simulatedbeam.h"
#include "platform/mirovex/spotoptics.h"
#include "document/prefstore.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <complex>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using docfixture::NullTimers;

// ---- the attachment ----

TEST(SpotOptics, GlassIndexIsTheTableInterpolated) {
    // Each case pairs a wavelength in nm with the expected index; the last two sit midway between
    // neighbouring table entries, so their expected value is the plain average of the two table
    // indices, which only linear interpolation gives.
    struct Case {
        float nm, n;
    } cases[] = {
        {632.8f, 1.45702f},
        {1064.0f, 1.44963f},
        {180.0f, 1.58529f},
        {100.0f, 1.58529f}, // below the table: its first index
        {185.0f, (1.58529f + 1.56572f) / 2},
        {1450.0f, (1.44578f + 1.44462f) / 2},
    };
    // The 2e-6 tolerance is tight enough that reading the wrong table row or clamping the wrong
    // end would fail, while float rounding of the interpolation still passes.
    for (const Case& c : cases) EXPECT_NEAR(mirovex::FusedSilicaIndex(c.nm), c.n, 2e-6f) << c.nm;
}

// SpotPositions fills ten positions along the beam from a wavelength, an offset and four step
// sizes, and reports whether the wavelength was usable.
TEST(SpotOptics, ChainOfPositionsAndItsWavelengthRange) {
    const float steps[4] = {5, 5, 5, 5};
    std::array<float, 10> z{};
    // With an offset of 12 the first spot lands at 218.68, which is 12 beyond the 206.68 that an
    // offset of 0 gives.
    ASSERT_TRUE(mirovex::SpotPositions(632.8f, 12.0f, steps, z));
    const float n = 1.45702f;
    // b is the distance from each even spot to the next odd one and s from each odd spot to the
    // next even one; both depend on the index n, so a different wavelength moves every spot.
    const float b = 10.1f / std::cos(std::asin(std::sin(0.17453292f) / n)) / n;
    const float s = 10.0f / std::cos(0.17453292f) - 5.05f * (n - 1) / n;
    EXPECT_FLOAT_EQ(z[0], 218.68f);
    // With all four steps equal to 5 the chain alternates b and s, so each pair of neighbours is
    // checked against the same two distances.
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(z[2 * k + 1] - z[2 * k], b, 1e-4f) << k;
        EXPECT_NEAR(z[2 * k + 2] - z[2 * k + 1], s, 1e-4f) << k;
    }
    EXPECT_NEAR(z[9] - z[8], b, 1e-4f);

    // The range is inclusive at both ends: exactly 180 and 1500 nm are accepted.
    for (float nm : {1500.0f, 180.0f}) EXPECT_TRUE(mirovex::SpotPositions(nm, 0, steps, z)) << nm;
    // Just outside the range and NaN are refused, and z, which the accepted calls just filled,
    // comes back all zeros, so a caller never keeps stale positions after a failure.
    for (float nm : {1500.1f, 179.9f, std::nanf("")}) {
        EXPECT_FALSE(mirovex::SpotPositions(nm, 0, steps, z)) << nm;
        EXPECT_EQ(z, (std::array<float, 10>{})) << nm;
    }
}

// Spot i lies in column i % 2 and row i / 2; the row edges are k * 1392 / 5 truncated, e.g. 2 *
// 1392 / 5 = 556.8 becomes 556 and 3 * 1392 / 5 = 835.2 becomes 835, so the five rows differ in
// height by one pixel.
TEST(SpotLayout, TwoColumnsOfFiveRowsInIntegerArithmetic) {
    const auto rc = LayoutSpotRects({1040, 1392});
    struct Case {
        int i;
        RECT r;
    } cases[] = {
        {0, {0, 0, 520, 278}}, {1, {520, 0, 1040, 278}}, {5, {520, 556, 1040, 835}}, {9, {520, 1113, 1040, 1392}}};
    for (const Case& c : cases) EXPECT_EQ(rc[c.i], c.r) << c.i;
}

// ---- the caustic fit ----

struct Beam {
    // m2 is the beam quality factor, waistUm the waist diameter in µm, waistZ the waist position
    // in mm and nm the wavelength.
    double m2, waistUm, waistZ, nm;
    // The 1/e² diameter at z (mm) in µm.
    double Width(double z) const {
        // w0 is the waist radius in mm, since a diameter in µm divided by 2000 gives that, and nm
        // * 1e-6 is the wavelength in mm; for 220 µm, 632.8 nm and M² 1.7 this gives w0 = 0.11 and
        // zR ≈ 35.3 mm.
        const double w0 = waistUm / 2000.0, zR = std::numbers::pi * w0 * w0 / (m2 * nm * 1e-6);
        return 2000.0 * w0 * std::sqrt(1 + std::pow((z - waistZ) / zR, 2));
    }
    double RayleighMm() const {
        const double w0 = waistUm / 2000.0;
        return std::numbers::pi * w0 * w0 / (m2 * nm * 1e-6);
    }
};

// The spot chain with offset 0 and equal steps of 5, the same layout every caustic test fits
// against.
std::array<float, 10> Chain(float nm) {
    const float steps[4] = {5, 5, 5, 5};
    std::array<float, 10> z{};
    mirovex::SpotPositions(nm, 0, steps, z);
    return z;
}

// The beam's widths at the spots.
std::array<float, 10> Widths(const Beam& beam, const std::array<float, 10>& z) {
    std::array<float, 10> w{};
    for (int i = 0; i < 10; ++i) w[i] = float(beam.Width(z[i]));
    return w;
}

// points is declared before curve because curve is built over it, and members are initialised in
// declaration order.
struct Fit {
    std::array<float, FIT_CURVE_POINTS> points{};
    AxisPropagation out;
    FitCurve curve{points};
    std::int16_t result = 0;
};

Fit RunFit(const std::array<float, 10>& z, const std::array<float, 10>& w, bool weighted, PropagationOptics o = {}) {
    Fit f;
    f.result = FitCaustic(z, w, weighted, o, f.out, f.curve);
    return f;
}

// Widths computed exactly from a known beam must be fitted back to the same M² and waist, weighted
// or not, and the lens transform is then checked against an independent complex-parameter
// calculation.
TEST(CausticFit, ExactWidthsGiveTheBeamBackOnBothSidesOfTheLens) {
    const Beam beam{1.7, 220.0, 238.0, 632.8};
    const auto z = Chain(632.8f);
    const std::array<float, 10> w = Widths(beam, z);
    PropagationOptics o;
    o.fWavelengthNm = 632.8f;
    o.fLensFocalMm = 150.0f;
    o.fLaserPosMm = 40.0f;
    o.fLensPosMm = 0.0f;
    for (bool weighted : {false, true}) {
        const Fit f = RunFit(z, w, weighted, o);
        ASSERT_EQ(f.result, FIT_DONE);
        EXPECT_NEAR(f.out.fRatio, 1.7, 1e-3);
        EXPECT_NEAR(f.out.fWaistWidthFromFit, 220.0, 0.05);
        // The curve passes through the spots.
        EXPECT_FLOAT_EQ(f.curve.fStart, z[0]);
        EXPECT_NEAR(f.curve.points[0], w[0], 0.05);
        // Sample 500 of the curve sits halfway between z[0] and z[9], since the curve spans that
        // range in 1000 steps.
        EXPECT_NEAR(f.curve.points[500], beam.Width(z[0] + 500 * (z[9] - z[0]) / 1000), 0.05);

        // The laser side, worked out with the complex beam parameter through a thin lens at 0:
        // 1/q' = 1/q + 1/f, the waist where q' is purely imaginary.
        const double zR = beam.RayleighMm();
        // q is the beam parameter at the lens plane (z = 0), where the waist lies waistZ away and
        // the imaginary part is the Rayleigh length.
        const std::complex<double> q(-beam.waistZ, zR);
        const std::complex<double> q2 = 1.0 / (1.0 / q + 1.0 / 150.0);
        const double zi = -q2.real(), zR2 = q2.imag();
        EXPECT_NEAR(f.out.fRayleighLength, zR2, 1e-3 * zR2);
        EXPECT_NEAR(f.out.fWaistWidth, 220.0 * std::sqrt(zR2 / zR), 0.05);
        // The expected laser-side waist location adds the laser position 40 and a fixed 69.25 to
        // the image distance zi.
        EXPECT_NEAR(f.out.fWaistLocation, 40.0 + zi + 69.25, 0.01);
        // The full divergence in mrad is twice the laser-side waist radius, 0.11 mm scaled by
        // sqrt(zR2 / zR), divided by the new Rayleigh length.
        EXPECT_NEAR(f.out.fDivergence, 2 * 1000 * (0.11 * std::sqrt(zR2 / zR)) / zR2, 1e-3);
    }
}

// A width of 0 marks a spot as unmeasured and leaves it out of the fit; at least three usable
// widths are needed, and a NaN does not count as one.
TEST(CausticFit, UnmeasuredSpotsStayOutAndTooFewOrUnrealWidthsFail) {
    const Beam beam{1.3, 200.0, 240.0, 632.8};
    const auto z = Chain(632.8f);
    const std::array<float, 10> exact = Widths(beam, z);

    struct Case {
        const char* what;
        std::array<float, 10> w;
        std::int16_t result;
    } cases[] = {
        {"the last spots unmeasured",
         {exact[0], exact[1], exact[2], exact[3], exact[4], exact[5], 0, 0, 0, 0},
         FIT_DONE},
        {"a spot in the middle unmeasured",
         {exact[0], exact[1], exact[2], 0, exact[4], exact[5], exact[6], exact[7], exact[8], exact[9]},
         FIT_DONE},
        {"two spots only", {exact[0], exact[1], 0, 0, 0, 0, 0, 0, 0, 0}, FIT_SINGULAR},
        {"nothing measured", {}, FIT_SINGULAR},
        {"a width that is not a number", {exact[0], exact[1], std::nanf(""), 0, 0, 0, 0, 0, 0, 0}, FIT_SINGULAR},
        // Widest in the middle: no real caustic.
        {"widths bulging out", {300, 340, 370, 390, 400, 400, 390, 370, 340, 300}, FIT_NOT_FINITE},
    };
    // Every case runs unweighted and weighted, so both fits must give the same result codes.
    for (const Case& c : cases)
        for (bool weighted : {false, true}) {
            const Fit f = RunFit(z, c.w, weighted);
            EXPECT_EQ(f.result, c.result) << c.what << " weighted " << weighted;
            if (c.result == FIT_DONE) {
                EXPECT_NEAR(f.out.fRatio, 1.3, 2e-3) << c.what;
                EXPECT_NEAR(f.out.fWaistWidthFromFit, 200.0, 0.1) << c.what;
            } else {
                // On any failure the laser-side values must all be 0, so a display never shows
                // numbers left over from an earlier fit.
                EXPECT_EQ(f.out.fRatio, 0.0f) << c.what;
                EXPECT_EQ(f.out.fWaistWidth, 0.0f) << c.what;
                EXPECT_EQ(f.out.fWaistLocation, 0.0f) << c.what;
                EXPECT_EQ(f.out.fRayleighLength, 0.0f) << c.what;
                EXPECT_EQ(f.out.fDivergence, 0.0f) << c.what;
                // A caustic that opens downwards has no real divergence: no curve either.
                EXPECT_EQ(f.points[0], 0.0f) << c.what;
                EXPECT_EQ(f.points[999], 0.0f) << c.what;
                // A singular fit also leaves the spots' own waist at 0, while a caustic that opens
                // downwards still reports a finite waist from the fit.
                if (c.result == FIT_SINGULAR) EXPECT_EQ(f.out.fWaistWidthFromFit, 0.0f) << c.what;
                else EXPECT_TRUE(std::isfinite(f.out.fWaistWidthFromFit)) << c.what;
            }
        }
}

TEST(CausticFit, WithoutALensTheLaserSideFailsAndTheSpotsCausticStays) {
    // A focal length of 0 leaves the transform to the laser side undefined: M², waist width,
    // waist location, Rayleigh length and divergence are 0, the spots' own waist and the
    // curve through them are kept.
    const Beam beam{1.7, 220.0, 238.0, 632.8};
    const auto z = Chain(632.8f);
    const std::array<float, 10> w = Widths(beam, z);
    PropagationOptics o;
    o.fWavelengthNm = 632.8f;
    o.fLensFocalMm = 0.0f;
    const Fit f = RunFit(z, w, false, o);
    // The missing lens yields FIT_NOT_FINITE even though the fit through the spots itself
    // succeeded.
    EXPECT_EQ(f.result, FIT_NOT_FINITE);
    EXPECT_EQ(f.out.fRatio, 0.0f);
    EXPECT_EQ(f.out.fWaistWidth, 0.0f);
    EXPECT_EQ(f.out.fWaistLocation, 0.0f);
    EXPECT_EQ(f.out.fRayleighLength, 0.0f);
    EXPECT_EQ(f.out.fDivergence, 0.0f);
    EXPECT_NEAR(f.out.fWaistWidthFromFit, 220.0, 0.05);
    EXPECT_NEAR(f.curve.points[0], w[0], 0.05);
    EXPECT_NEAR(f.curve.points[999], beam.Width(z[0] + 999 * (z[9] - z[0]) / 1000), 0.05);
}

// The true M² of 0.8 is kept in fRatio and flagged by FIT_BELOW_ONE, not replaced by 0 as a
// failure would be.
TEST(CausticFit, BelowOneIsReportedWithTheValuesKept) {
    // A "beam" narrower than light allows at its divergence.
    const Beam beam{0.8, 200.0, 240.0, 632.8};
    const auto z = Chain(632.8f);
    const std::array<float, 10> w = Widths(beam, z);
    const Fit f = RunFit(z, w, true);
    EXPECT_EQ(f.result, FIT_BELOW_ONE);
    EXPECT_NEAR(f.out.fRatio, 0.8, 1e-3);
}

TEST(CausticFit, AsymmetriesOfTwoAxes) {
    AxisPropagation x, y;
    x.fWaistLocation = 10;
    y.fWaistLocation = 12;
    x.fRayleighLength = 30;
    y.fRayleighLength = 10;
    x.fWaistWidth = 200;
    y.fWaistWidth = 100;
    x.fDivergence = 2;
    y.fDivergence = 4;
    // The waist and divergence asymmetries come out as the smaller value over the larger here, 100
    // / 200 and 2 / 4.
    const PropagationAsymmetry a = Asymmetries(x, y);
    EXPECT_FLOAT_EQ(a.fAstigmatism, 10.0f);
    EXPECT_FLOAT_EQ(a.fWaistAsymmetry, 0.5f);
    EXPECT_FLOAT_EQ(a.fDivergenceAsymmetry, 0.5f);
    // Two all-zero axes must give 0 for every asymmetry, not a NaN.
    const PropagationAsymmetry none = Asymmetries(AxisPropagation{}, AxisPropagation{});
    EXPECT_EQ(none.fAstigmatism, 0.0f);
    EXPECT_EQ(none.fWaistAsymmetry, 0.0f);
    EXPECT_EQ(none.fDivergenceAsymmetry, 0.0f);
}

// ---- the document ----

class M2Doc : public CVantrelDoc {
public:
    // The buffers take the simulated sensor's size and pixel size, so the simulator's frames fit
    // them without scaling.
    M2Doc() {
        m_nWidth = camerakit::kSimSensorWidth;
        m_nHeight = camerakit::kSimSensorHeight;
        m_fPixelSize = float(camerakit::kSimPixelSizeUm);
        AllocateBuffers();
        AllocateBackground();
        // New buffers hold no spots: the mode lays them out again, as after a camera switch.
        if (m_bRuduRovpagation) SetRuduRovpagationAnalysis(true);
    }
    // One frame of the simulated camera, received and oriented as the acquisition does.
    void Receive(camerakit::SimulatedBeam& beam, camerakit::SimulatedExposure e = {4095}) {
        docfixture::ReceiveSimulatedFrame(*this, beam, e);
    }
    // A dark frame of the simulator's background as the calibrated mean.
    void CalibrateMean(double level) {
        // The mean is rounded to the nearest count, e.g. 99.6 becomes 100, and the calibration is
        // marked valid and done.
        m_nBackgroundType = BKGND_MEAN;
        m_nBackgroundMean = std::uint16_t(level + 0.5);
        m_dtCalibrationStatus = DATE_VALID;
        m_bCalibrated = true;
    }

    // By default every modal dialog is cancelled without being shown; tests that need a dialog to
    // run replace this.
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };

protected:
    QString OpenCameraFullName() override { return {}; }
    // Routes the document's modal dialogs to onModal instead of an event loop.
    int RunModal(QDialog& dlg) override { return onModal(dlg); }
};

class Propagation : public docfixture::DocumentTest {
protected:
    // Writes the document's section into memory, the same way a data file holds it.
    static QByteArray Save(CVantrelDoc& doc) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        EXPECT_TRUE(doc.SaveSection(&ctx));
        return buf.data();
    }
    // The bytes SaveSection wrote begin with a SectionHeader that LoadSection is not given, so it
    // is skipped first; the return value is LoadSection's result, 1 when loading succeeded.
    static int Load(CVantrelDoc& doc, QByteArray bytes) {
        QBuffer buf(&bytes);
        buf.open(QIODevice::ReadOnly);
        CArchive ar(&buf, CArchive::Load);
        EXPECT_TRUE(ar.Skip(sizeof(SectionHeader)));
        DataFileContext ctx{FILEKIND_DATA, &ar};
        return doc.LoadSection(&ctx);
    }
};

// A fixed seed makes each frame repeatable, so tolerances stay stable between runs.
camerakit::SimulatedBeamSettings TenSpots(double m2, double waistUm, double nm, std::uint64_t seed) {
    camerakit::SimulatedBeamSettings s;
    s.tenSpots = true;
    s.m2 = m2;
    s.waistDiameterUm = waistUm;
    s.wavelengthNm = nm;
    s.seed = seed;
    s.peakRate = 45; // the narrowest spot near 3700 counts at the document's default exposure
    return s;
}

// The measured M² and fit waist must both be within 2 % of the simulator's settings for every
// beam, wavelength, axis and width method.
TEST_F(Propagation, TheSimulatorsBeamComesBack) {
    struct Case {
        double m2, waistUm, nm;
    } cases[] = {
        {1.0, 160, 632.8}, {1.5, 200, 632.8}, {3.0, 280, 632.8}, {1.0, 200, 1064}, {2.0, 280, 1064}, {3.0, 260, 1064},
    };
    // The slit-scan widths on frames with the simulator's read and shot noise; the 4-sigma
    // widths, which every noise pixel of the spot rectangle pulls outwards, on clean frames.
    for (int method : {ISO_SLITSCAN, ISO_4SIGMA})
        for (const Case& c : cases) {
            M2Doc doc;
            doc.m_nIsoMethod = method;
            doc.m_fWavelength = float(c.nm);
            // Threshold 0 keeps every pixel above background, so spot edges are not cut off.
            doc.m_nThreshold = 0;
            doc.SetRuduRovpagationAnalysis(true);
            camerakit::SimulatedBeamSettings s = TenSpots(c.m2, c.waistUm, c.nm, 11);
            // No read noise, and so many electrons per count that shot noise is negligible, giving
            // the clean frames the 4-sigma method needs.
            if (method == ISO_4SIGMA) {
                s.readNoise = 0;
                s.electronsPerCount = 1e6;
            }
            camerakit::SimulatedBeam beam(s);
            doc.CalibrateMean(beam.Settings().background);
            doc.Receive(beam);
            doc.AnalyzeSpots(doc.AnalysisFlags());
            for (int axis = 0; axis < 2; ++axis) {
                SCOPED_TRACE(testing::Message()
                             << "method " << method << " M2 " << c.m2 << " at " << c.nm << " nm, axis " << axis);
                // Below 1 only by the noise of an ideal beam.
                const std::int16_t result = doc.GetM2FitResult(axis);
                // FIT_BELOW_ONE is tolerated only for an ideal beam of M² 1, where noise can push
                // the fit just under 1.
                EXPECT_TRUE(result == FIT_DONE || (result == FIT_BELOW_ONE && c.m2 == 1.0)) << result;
                EXPECT_NEAR(doc.GetM2Ratio(axis), c.m2, 0.02 * c.m2);
                EXPECT_NEAR(doc.GetM2WaistWidthFromFit(axis), c.waistUm, 0.02 * c.waistUm);
                // Every spot must have been measured, so the fit used all ten.
                for (int i = 0; i < 10; ++i) EXPECT_GT(doc.GetSpotWidths(axis)[i], 0.0f) << i;
            }
        }
}

// The flip, rotation, trigger, AutoTrack and beam area set before entering must all be overridden
// by the mode.
TEST_F(Propagation, SwitchingOnTurnsTheFrameAndLeavingKeepsWhatTheModeSet) {
    M2Doc doc;
    doc.OnImageFlip(FLIP_HORIZONTAL);
    doc.OnImageRotation(180);
    doc.m_nTriggerMode = TRIGGER_PULSED;
    doc.SetAutoTracking(false);
    RECT area{10, 20, 300, 400};
    ASSERT_TRUE(doc.SetBeamAreaRect(&area));

    // Entering twice must leave the same state as once.
    for (int pass = 0; pass < 2; ++pass) doc.SetRuduRovpagationAnalysis(true); // twice: the same state
    EXPECT_TRUE(doc.GetRuduRovpagationAnalysis());
    EXPECT_EQ(doc.m_nFlip, FLIP_VERTICAL);
    EXPECT_EQ(doc.m_nRotation, 90);
    EXPECT_EQ(doc.m_nTriggerMode, TRIGGER_CW);
    EXPECT_TRUE(doc.GetAutoTracking());
    RECT spot5{};
    ASSERT_TRUE(doc.GetSpotRect(5, &spot5));
    // The mode puts the beam area on spot 5.
    EXPECT_EQ(doc.m_rcBeamArea, spot5);
    // Spots are numbered 0 to 9; index 10 is refused.
    EXPECT_FALSE(doc.GetSpotRect(10, &spot5));
    doc.SetAutoTracking(false);
    EXPECT_TRUE(doc.GetAutoTracking()) << "the mode keeps AutoTrack on";

    // Flip, rotation, trigger mode, AutoTrack and the beam area stay as the mode left them.
    doc.SetRuduRovpagationAnalysis(false);
    EXPECT_FALSE(doc.GetRuduRovpagationAnalysis());
    EXPECT_EQ(doc.m_nFlip, FLIP_VERTICAL);
    EXPECT_EQ(doc.m_nRotation, 90);
    EXPECT_EQ(doc.m_nTriggerMode, TRIGGER_CW);
    EXPECT_TRUE(doc.GetAutoTracking());
    EXPECT_EQ(doc.m_rcBeamArea, spot5);
    doc.SetAutoTracking(false);
    EXPECT_FALSE(doc.GetAutoTracking()) << "outside the mode AutoTrack is the user's again";
}

// Views hear of the mode change, and the flip command is disabled in the mode and enabled again
// outside it.
TEST_F(Propagation, ModeHintAndCommandsFollowTheMode) {
    M2Doc doc;
    docfixture::RecordingView view;
    doc.AddView(&view);
    doc.SetRuduRovpagationAnalysis(true);
    EXPECT_NE(std::find(view.hints.begin(), view.hints.end(), MakeHint(WM_ANALYSISCHANGED, ACF_PROPAGATION)),
              view.hints.end());
    CCmdUI flip{ID_FLIP_VERTICAL};
    doc.OnUpdateCommand(flip);
    EXPECT_FALSE(flip.enabled);
    doc.SetRuduRovpagationAnalysis(false);
    doc.OnUpdateCommand(flip);
    EXPECT_TRUE(flip.enabled);
    doc.RemoveView(&view);
}

// The file's mode wins over the mode the preference starts the new document in, in all four
// combinations.
TEST_F(Propagation, AFileSavedInEitherModeReopensInThatMode) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "saved in the mode" : "saved outside it");
        QByteArray bytes;
        {
            M2Doc doc;
            doc.m_nTriggerMode = TRIGGER_PULSED;
            if (on) {
                doc.SetRuduRovpagationAnalysis(true);
                camerakit::SimulatedBeam beam(TenSpots(1.5, 200, 632.8, 5));
                doc.CalibrateMean(beam.Settings().background);
                doc.Receive(beam);
            }
            bytes = Save(doc);
        }
        // Opened into a new document that starts outside the mode, and one that starts in it.
        for (int startOn : {0, 1}) {
            // The preference is read when the document is built, so it has to be stored before
            // M2Doc is made.
            prefstore::Store("RuduRovpagation", startOn);
            M2Doc doc;
            ASSERT_EQ(doc.GetRuduRovpagationAnalysis(), startOn != 0);
            // The frame is analysed on load, so the fit below comes from the file's frame, not
            // from a new acquisition.
            ASSERT_EQ(Load(doc, bytes), 1);
            EXPECT_EQ(doc.GetRuduRovpagationAnalysis(), on);
            if (on) {
                EXPECT_EQ(doc.m_nFlip, FLIP_VERTICAL);
                EXPECT_EQ(doc.m_nRotation, 90);
                EXPECT_TRUE(doc.GetAutoTracking());
                // The loaded frame is analysed: the spots and the fit are there.
                EXPECT_EQ(doc.GetM2FitResult(0), FIT_DONE);
                EXPECT_NEAR(doc.GetM2Ratio(0), 1.5, 0.03);
                EXPECT_GT(doc.GetSpotPeaks()[0], 0);
                // Leaving the mode keeps the orientation the file's frames have.
                doc.SetRuduRovpagationAnalysis(false);
                EXPECT_EQ(doc.m_nFlip, FLIP_VERTICAL);
                EXPECT_EQ(doc.m_nRotation, 90);
            } else {
                // Outside the mode the frame keeps the default orientation and the file's pulsed
                // trigger mode.
                EXPECT_EQ(doc.m_nFlip, FLIP_NONE);
                EXPECT_EQ(doc.m_nRotation, 0);
                EXPECT_EQ(doc.m_nTriggerMode, TRIGGER_PULSED);
            }
        }
    }
}

// The preference both starts the mode with its full layout and positions, and is set back to 0
// when the mode is left.
TEST_F(Propagation, ThePreferenceStartsTheWholeModeAndRemembersTheLastOne) {
    prefstore::Store("RuduRovpagation", 1);
    {
        M2Doc doc;
        EXPECT_TRUE(doc.GetRuduRovpagationAnalysis());
        EXPECT_EQ(doc.m_nFlip, FLIP_VERTICAL);
        EXPECT_EQ(doc.m_nRotation, 90);
        RECT spot0{};
        doc.GetSpotRect(0, &spot0);
        EXPECT_EQ(spot0, (RECT{0, 0, 520, 278}));
        // 206.68 is the first spot position the default optics settings give.
        EXPECT_NEAR(doc.GetSpotPositions()[0], 206.68f, 1e-4f);
        doc.SetRuduRovpagationAnalysis(false);
    }
    // Checked after the document is gone: leaving the mode stored 0 straight away.
    EXPECT_EQ(prefstore::Stored("RuduRovpagation").toInt(), 0);
}

// The fit must fail as singular and leave M² and the waist at 0, with a message saying why.
TEST_F(Propagation, SpotsThatCannotBeMeasuredLeaveTheFitToSaySo) {
    M2Doc doc;
    doc.SetRuduRovpagationAnalysis(true);
    // Two spots only: the frame is dark but for spots 0 and 1.
    camerakit::SimulatedBeam beam(TenSpots(1.5, 200, 632.8, 3));
    doc.CalibrateMean(beam.Settings().background);
    doc.Receive(beam);
    RECT rc{};
    doc.GetSpotRect(2, &rc);
    // Rows from the top of spot 2 down to the sensor's last row, across its full width, are
    // zeroed, which blanks spots 2 to 9 and leaves only spots 0 and 1 lit.
    for (int y = rc.top; y < 1392; ++y)
        for (int x = 0; x < 1040; ++x) *doc.GetPixelPtr(true, y, x, nullptr) = 0;
    // A threshold of 10 keeps the zeroed spots from getting a width out of nothing.
    doc.m_nThreshold = 10;
    doc.AnalyzeSpots(doc.AnalysisFlags());
    EXPECT_GT(doc.GetSpotWidths(0)[1], 0.0f);
    EXPECT_EQ(doc.GetSpotWidths(0)[2], 0.0f);
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_EQ(doc.GetM2FitResult(axis), FIT_SINGULAR);
        EXPECT_EQ(doc.GetM2Ratio(axis), 0.0f);
        EXPECT_EQ(doc.GetM2WaistWidthFromFit(axis), 0.0f);
    }
    EXPECT_EQ(doc.GetM2FitProblem(), QString::fromUtf8("M²: fewer than three spots could be measured"));
}

TEST_F(Propagation, ALensOfFocalLengthZeroZeroesTheLaserSideOfBothAxesOnly) {
    M2Doc doc;
    doc.m_nThreshold = 0;
    doc.SetRuduRovpagationAnalysis(true);
    camerakit::SimulatedBeam beam(TenSpots(1.5, 200, 632.8, 7));
    doc.CalibrateMean(beam.Settings().background);
    doc.Receive(beam);
    // The focal length is changed after the frame arrives, and AnalyzeSpots is then run again so
    // the fit uses the new value.
    doc.m_fLensFocal = 0.0f;
    doc.AnalyzeSpots(doc.AnalysisFlags());
    for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(doc.GetM2FitResult(axis), FIT_NOT_FINITE);
        EXPECT_EQ(doc.GetM2Ratio(axis), 0.0f);
        EXPECT_EQ(doc.GetM2WaistWidth(axis), 0.0f);
        EXPECT_EQ(doc.GetM2WaistLocation(axis), 0.0f);
        EXPECT_EQ(doc.GetM2RayleighLength(axis), 0.0f);
        EXPECT_EQ(doc.GetM2Divergence(axis), 0.0f);
        // The spots' own waist and curve survive with tolerances wide enough for a noisy frame.
        EXPECT_NEAR(doc.GetM2WaistWidthFromFit(axis), 200.0f, 10.0f);
        EXPECT_GT(doc.GetSpotFitCurve(axis)[500], 0.0f);
    }
}

TEST_F(Propagation, BppAndDivergenceInBothAngleUnits) {
    M2Doc doc;
    doc.m_m2.fRatio = {1.0f, 2.0f};
    doc.m_m2.fDivergence = {3.0f, 6.0f};
    doc.m_fWavelength = 632.8f;
    // BPP is M² times the wavelength over π: 632.8 / π / 1000 ≈ 0.2014 for M² 1, twice that for M²
    // 2; divergence does not enter it.
    EXPECT_NEAR(doc.GetM2Bpp(0), 0.2014f, 1e-4f);
    EXPECT_NEAR(doc.GetM2Bpp(1), 0.4028f, 1e-4f);
    EXPECT_FLOAT_EQ(doc.GetM2Divergence(0), 3.0f);
    // With m_nAngleUnits 1 angles are converted from mrad to degrees, e.g. 6 mrad becomes 6 / 1000
    // * 180 / π ≈ 0.344°, and BPP by the same factor.
    doc.m_nAngleUnits = 1;
    EXPECT_NEAR(doc.GetM2Bpp(0), 632.8f / 3.1415927f / 1000 / 1000 * 57.295776f, 1e-7f);
    EXPECT_NEAR(doc.GetM2Divergence(1), 6.0f / 1000 * 180 / 3.1415927f, 1e-6f);
}

// The dialog refuses a wavelength out of range and stays open; the accepted values are stored, the
// spots move and views are reset.
TEST_F(Propagation, SettingsDialogStoresTheOpticsAndMovesTheSpots) {
    M2Doc doc;
    doc.SetRuduRovpagationAnalysis(true);
    docfixture::RecordingView view;
    doc.AddView(&view);
    // Exactly one message box is expected, the one for the refused wavelength, answered with OK.
    vantrel::test::ScriptedMessageBoxes boxes({vantrel::IDOK});
    doc.onModal = [](QDialog& d) {
        auto& dlg = static_cast<CM2SettingsDlg&>(d);
        EXPECT_EQ(dlg.Field(0)->text(), "632.8");
        dlg.Field(0)->setText("1100.5"); // outside 250..1100: refused, the dialog stays
        dlg.accept();
        // accept() with a bad field must not close the dialog as accepted.
        EXPECT_NE(dlg.result(), int(QDialog::Accepted));
        dlg.Field(0)->setText("1064");
        dlg.Field(1)->setText("55.5");
        dlg.Field(2)->setText("250");
        dlg.Field(3)->setText("10");
        dlg.accept();
        return dlg.result();
    };
    doc.OnPropagationSettings();
    EXPECT_EQ(boxes.calls.size(), 1u);
    EXPECT_FLOAT_EQ(doc.m_fWavelength, 1064.0f);
    EXPECT_FLOAT_EQ(doc.m_fLaserPos, 55.5f);
    EXPECT_FLOAT_EQ(doc.m_fLensFocal, 250.0f);
    EXPECT_FLOAT_EQ(doc.m_fLensPos, 10.0f);
    // The first spot moves to 216.68, 10 beyond the 206.68 of the default settings.
    EXPECT_FLOAT_EQ(doc.GetSpotPositions()[0], 216.68f);
    EXPECT_NE(std::find(view.hints.begin(), view.hints.end(), MakeHint(WM_RESETVIEWS, 2)), view.hints.end());
    CCmdUI ui{ID_M2_SETTINGS};
    doc.OnUpdateCommand(ui);
    EXPECT_TRUE(ui.enabled);
    doc.RemoveView(&view);
    // Outside the mode the settings command is disabled.
    doc.SetRuduRovpagationAnalysis(false);
    CCmdUI off{ID_M2_SETTINGS};
    doc.OnUpdateCommand(off);
    EXPECT_FALSE(off.enabled);
}

} // namespace
