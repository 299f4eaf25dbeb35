// The background correction: the calibration's arithmetic, the threshold, the corrected pixel
// access, and the document's calibration on the scripted mock camera with its dialogs.
#include "document/docfixture.h"
#include "framework/commands.h"
#include "framework/windowtimers.h"
#include "document/background/background.h"
#include "document/automation/automation.h"
#include "document/background/backgrounddlg.h"
#include "document/camera/camerasession.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/mockcamera.h"
#include "platform/camerakit/simulatedcamera.h"
#include "document/prefstore.h"
#include "support/testsupport.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace camerakit;
using Frame = std::vector<std::uint16_t>;

namespace {

// Eight frames through the sums as a calibration takes them.
struct Calibrated {
    // The per-pixel background that Background writes after the first four frames.
    Frame background;
    // The noise that Noise returns after the last four frames are subtracted.
    int noise;
};
// Calls follow the calibration's order: Allocate, Add for frames 0 to 3, Background, Subtract for
// frames 4 to 7, then Noise. At least eight frames of the size of frames[0] are needed.
Calibrated RunSums(const std::vector<Frame>& frames) {
    CBackgroundSums sums;
    const std::size_t n = frames[0].size();
    EXPECT_TRUE(sums.Allocate(n));
    for (int i = 0; i < 4; ++i) sums.Add(frames[std::size_t(i)].data());
    Frame bg(n);
    sums.Background(bg.data());
    for (int i = 4; i < 8; ++i) sums.Subtract(frames[std::size_t(i)].data());
    return {bg, sums.Noise()};
}

} // namespace

TEST(BackgroundSums, BackgroundRoundsHalvesUpAndNoiseIsTheSpreadOfTheHalves) {
    // Constant dark frames: background 100, mean 100, no noise.
    const Calibrated flat = RunSums(std::vector<Frame>(8, Frame(6, 100)));
    EXPECT_EQ(flat.background, Frame(6, 100));
    EXPECT_EQ(BackgroundMean(flat.background.data(), 6), 100);
    EXPECT_EQ(flat.noise, 0);

    // Pixel 0 sums to 401 (100), pixel 1 to 402 (101), pixel 2 to 403 (101).
    std::vector<Frame> frames(8, Frame{100, 100, 100});
    // Dividing the sums by four gives 100.25, 100.5 and 100.75. These round to 100, 101 and 101,
    // so an exact half goes up.
    frames[0] = {101, 101, 101};
    frames[1] = {100, 101, 101};
    frames[2] = {100, 100, 101};
    EXPECT_EQ(RunSums(frames).background, (Frame{100, 101, 101}));

    // Differences of the halves -4 and 0: variance 4, noise trunc(sqrt(2) * 2 + 0.5) = 3.
    std::vector<Frame> noisy(8, Frame{100, 100});
    // Pixel 0 is 101 only in the last four frames, so its halves differ by 400 - 404 = -4. The
    // mean difference is -2 and each difference is 2 from it.
    for (int i = 4; i < 8; ++i) noisy[std::size_t(i)][0] = 101;
    EXPECT_EQ(RunSums(noisy).noise, 3);
    EXPECT_EQ(BackgroundMean(Frame{1, 2}.data(), 2), 2); // 1.5 rounds up
}

TEST(BackgroundSums, ThresholdNoiseLimitAndCalibrationState) {
    // Noise up to 1023 is kept. At 1024 it becomes 0.
    EXPECT_EQ(AcceptedNoise(1023), 1023);
    EXPECT_EQ(AcceptedNoise(1024), 0);
    // The arguments after the mode are the user level, the noise and the full scale. Off gives the
    // negative full scale, automatic gives the noise, and manual gives the user level.
    EXPECT_EQ(ThresholdFor(THRESHOLD_OFF, 12, 7, 4095), -4095);
    EXPECT_EQ(ThresholdFor(THRESHOLD_AUTOMATIC, 12, 7, 4095), 7);
    EXPECT_EQ(ThresholdFor(THRESHOLD_MANUAL, -12, 7, 4095), -12);

    // These are the conditions at calibration. Each CALIB_CHANGED case alters exactly one field.
    // Any case that is not calibrated, or whose date is invalid or null, gives CALIB_NONE whatever
    // the conditions.
    const CalibrationConditions at{3, 500, TRIGGER_CW, 1000};
    struct Case {
        bool calibrated;
        int dateStatus;
        CalibrationConditions now;
        int state;
    } cases[] = {
        {false, DATE_VALID, at, CALIB_NONE},
        {true, DATE_INVALID, at, CALIB_NONE},
        {true, DATE_NULL, at, CALIB_NONE},
        {true, DATE_VALID, at, CALIB_VALID},
        {true, DATE_VALID, {4, 500, TRIGGER_CW, 1000}, CALIB_CHANGED},
        {true, DATE_VALID, {3, 501, TRIGGER_CW, 1000}, CALIB_CHANGED},
        {true, DATE_VALID, {3, 500, TRIGGER_EXTERNAL, 1000}, CALIB_CHANGED},
        {true, DATE_VALID, {3, 500, TRIGGER_CW, 1001}, CALIB_CHANGED},
        // Exposure compares as a 16-bit value (the record keeps it signed).
        {true, DATE_VALID, {3, 500 + 65536, TRIGGER_CW, 1000}, CALIB_VALID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalibrationState(c.calibrated, c.dateStatus, c.now, at), c.state)
            << c.calibrated << " " << c.dateStatus << " " << c.now.gain << " " << c.now.exposure;
}

TEST(BackgroundPixels, SubtractionClampsForPixelAccessAndStaysSignedForImages) {
    // A 3 x 2 frame (rows bottom-up in memory); the background is 5 above pixel (0, 0).
    const Frame pixels{1, 2, 3, 10, 20, 30}; // display row 0 is {10, 20, 30}
    const Frame background{0, 0, 0, 15, 5, 5};
    const FrameView view{pixels.data(), {3, 2}};
    PixelCorrection frame;
    frame.kind = PixelCorrection::Frame;
    frame.background = background.data();
    // Index 3 is pixel 10 under background 15, and -5 clamps to 0. Index 4 gives 20 - 5 = 15. For
    // the mean correction, 1 - 2 also clamps to 0.
    EXPECT_EQ(SubtractedValue(10, frame, 3), 0);
    EXPECT_EQ(SubtractedValue(20, frame, 4), 15);
    PixelCorrection mean;
    mean.kind = PixelCorrection::Mean;
    mean.mean = 2;
    EXPECT_EQ(SubtractedValue(1, mean, 0), 0);

    std::vector<std::int16_t> out(6, 99);
    // The arguments are x0, x1, step x, y0, y1, step y. Display row 0 comes out first and keeps
    // the signed -5 instead of clamping.
    ASSERT_TRUE(ExtractWindow(view, frame, 0, 2, 1, 0, 1, 1, out.data()));
    EXPECT_EQ(out, (std::vector<std::int16_t>{-5, 15, 25, 1, 2, 3}));
    out.assign(6, 99);
    // Step 2 takes x = 0 and 2 and only y = 0, giving 10 - 2 and 30 - 2. Only these two entries
    // are written, and the rest keep 99.
    ASSERT_TRUE(ExtractWindow(view, mean, 0, 2, 2, 0, 1, 2, out.data()));
    EXPECT_EQ(out, (std::vector<std::int16_t>{8, 28, 99, 99, 99, 99}));

    // Windows outside the frame, reversed windows and steps below 1 write nothing.
    struct Window {
        int x0, x1, sx, y0, y1, sy;
    } refused[] = {{2, 1, 1, 0, 1, 1},  {0, 3, 1, 0, 1, 1}, {0, 2, 1, 1, 0, 1}, {0, 2, 1, 0, 2, 1},
                   {-1, 2, 1, 0, 1, 1}, {0, 2, 0, 0, 1, 1}, {0, 2, 1, 0, 1, -1}};
    for (const Window& w : refused) {
        out.assign(6, 99);
        EXPECT_FALSE(ExtractWindow(view, frame, w.x0, w.x1, w.sx, w.y0, w.y1, w.sy, out.data())) << w.x0 << w.x1;
        EXPECT_EQ(out, std::vector<std::int16_t>(6, 99));
    }
}

namespace {

using docfixture::NullTimers;
// The modal run is replaced by onModal, so a test can inspect and drive each dialog synchronously.
// By default the dialog is rejected untouched.
class TestDoc : public CVantrelDoc {
public:
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };

protected:
    int RunModal(QDialog& dlg) override { return onModal(dlg); }
};

class BackgroundDocument : public docfixture::MockCameraDocumentTest {
protected:
    std::shared_ptr<MockCamera> AddCamera() {
        return MockCameraDocumentTest::AddCamera(docfixture::MockSpec("Mock-1"));
    }
    // A frame of the 4 x 4 camera, top row first.
    static Frame Dark(std::uint16_t base) {
        // The top row is base, base + 1, base, base, and the three other rows are 7 to 10. Base
        // 100 against base 101 therefore changes only the first four pixels.
        return {base, std::uint16_t(base + 1), base, base, 7, 8, 9, 10, 7, 8, 9, 10, 7, 8, 9, 10};
    }
    // `top` (top row first) as the document's current frame.
    static void SetCurrent(CVantrelDoc& doc, const Frame& top) {
        // Row r of the top-first frame goes through the `true` form of GetPixelPtr.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) *doc.GetPixelPtr(true, r, c, nullptr) = top[std::size_t(4 * r + c)];
    }
};

} // namespace

TEST_F(BackgroundDocument, CalibrationTakesTheBackgroundMeanAndNoiseAndCorrectsLaterFrames) {
    auto cam = AddCamera();
    TestDoc doc;
    ASSERT_TRUE(doc.IsCameraReady());
    doc.m_nThresholdMode = THRESHOLD_AUTOMATIC;
    doc.m_nThreshold = 77;
    // Four frames at base 100, then four at base 101, fill the calibration's eight grabs.
    for (int i = 0; i < 8; ++i) cam->QueueFrame(Dark(i < 4 ? 100 : 101));
    // The collection state is recorded to show that calibration leaves it as it found it.
    const bool collecting = doc.GetGlobalDataCollection();
    ASSERT_TRUE(doc.CalibrateBackground());
    EXPECT_EQ(doc.GetGlobalDataCollection(), collecting);
    EXPECT_TRUE(doc.m_bCalibrated);
    EXPECT_EQ(doc.m_dtCalibrationStatus, DATE_VALID);
    EXPECT_EQ(doc.GetCalibrationState(), CALIB_VALID);
    // The rounded background sums to 401 for the top row and 34 for each of the other three rows,
    // 503 in all.
    EXPECT_EQ(doc.m_nBackgroundMean, 31); // 503 / 16 = 31.4, rounded
    // Pixels 0 to 3 differ by -4 between the halves, the others not: variance 3,
    // noise trunc(sqrt(2) * sqrt(3) + 0.5) = 2.
    EXPECT_EQ(doc.m_nNoiseThreshold, 2);
    // In automatic mode the threshold follows the new noise of 2, not the earlier m_nThreshold of
    // 77.
    EXPECT_EQ(doc.GetThreshold(), 2);

    // A frame 7 above the background everywhere, one pixel 5 below it.
    Frame lit = Dark(100);
    for (auto& v : lit) v = std::uint16_t(v + 7);
    // Index 5 is row 1, column 1, where the background is 8, so 3 - 8 = -5.
    lit[5] = 3;
    SetCurrent(doc, lit);
    doc.m_nBackgroundType = BKGND_FRAME;
    // (0, 0) is 107 - 100, (1, 1) clamps -5 to 0, and (2, 2) is 16 - 9.
    EXPECT_EQ(doc.GetPixelValue(0, 0), 7);
    EXPECT_EQ(doc.GetPixelValue(1, 1), 0);
    EXPECT_EQ(doc.GetPixelValue(2, 2), 7);
    EXPECT_EQ(doc.GetPixelValue(4, 0), 0); // outside the frame
    std::vector<std::uint16_t> out(16);
    // With correction the -5 survives as a signed value in the unsigned buffer. Without correction
    // the raw 3 is returned.
    doc.ExtractImage(0, 3, 1, 0, 3, 1, true, out.data());
    EXPECT_EQ(std::int16_t(out[5]), -5);
    EXPECT_EQ(out[0], 7);
    doc.ExtractImage(0, 3, 1, 0, 3, 1, false, out.data());
    EXPECT_EQ(out[5], 3);

    doc.OnCommand(ID_BKGND_MEAN);
    EXPECT_EQ(doc.GetBackgroundOffset(), 31);
    // The mean correction subtracts the offset 31 from the raw 107.
    EXPECT_EQ(doc.GetPixelValue(0, 0), 107 - 31);
    doc.OnCommand(ID_BKGND_NONE);
    EXPECT_EQ(doc.GetBackgroundOffset(), 0);

    // Camera conditions other than the calibration's, and back.
    const int gain = doc.m_nGain;
    // The state is recomputed from the current gain: one step away gives CALIB_CHANGED, and
    // returning to the gain gives CALIB_VALID again.
    ASSERT_TRUE(doc.SetCameraGain(gain + 1, true));
    EXPECT_EQ(doc.GetCalibrationState(), CALIB_CHANGED);
    ASSERT_TRUE(doc.SetCameraGain(gain, true));
    EXPECT_EQ(doc.GetCalibrationState(), CALIB_VALID);

    // A manual threshold stays through a new calibration.
    doc.m_nThresholdMode = THRESHOLD_MANUAL;
    doc.m_nThreshold = -20;
    // Eight identical frames give noise 0, while the manual level -20 is kept as the threshold.
    for (int i = 0; i < 8; ++i) cam->QueueFrame(Dark(100));
    ASSERT_TRUE(doc.CalibrateBackground());
    EXPECT_EQ(doc.m_nNoiseThreshold, 0);
    EXPECT_EQ(doc.GetThreshold(), -20);

    // A new background forgets the calibration.
    ASSERT_TRUE(doc.AllocateBackground());
    EXPECT_EQ(doc.GetCalibrationState(), CALIB_NONE);
    EXPECT_EQ(doc.m_dtCalibrationStatus, DATE_NULL);
}

TEST_F(BackgroundDocument, CollectionAskedForDuringTheCalibrationWaitsForItsEnd) {
    // The start-up's own switch, an automation client or a view may ask for collection while the
    // calibration waits for the camera to settle: its grabs keep the camera to themselves, and
    // the last wish holds afterwards.
    auto cam = AddCamera();
    TestDoc doc;
    ASSERT_FALSE(doc.GetGlobalDataCollection());
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        for (int i = 0; i < 8; ++i) cam->QueueFrame(Dark(100));
        bool offMeanwhile = true;
        // The hook runs during the calibration's waits. Each request made there must leave
        // collection off, and the last request holds once calibration returns.
        CCameraSession::SetSleepHook([&](unsigned) {
            doc.SetGlobalDataCollection(on);
            offMeanwhile = offMeanwhile && !doc.GetGlobalDataCollection();
        });
        ASSERT_TRUE(doc.CalibrateBackground());
        EXPECT_TRUE(offMeanwhile);
        EXPECT_EQ(doc.GetGlobalDataCollection(), on);
    }
    // The no-op hook is restored so that later waits in this test return at once.
    CCameraSession::SetSleepHook([](unsigned) {});
}

TEST_F(BackgroundDocument, CalibrationIsRefusedWithoutACameraAndFailsWhenAFrameDoesNotCome) {
    {
        // With no camera open, calibration is refused and the dialog's Calibrate button is
        // disabled.
        TestDoc doc;
        ASSERT_FALSE(doc.m_bDeviceOpen);
        EXPECT_FALSE(doc.CalibrateBackground());
        EXPECT_FALSE(doc.m_bCalibrated);
        bool calibrateEnabled = true;
        QString status;
        doc.onModal = [&](QDialog& dlg) {
            auto& cal = dynamic_cast<CLyvisCalibrate&>(dlg);
            calibrateEnabled = cal.m_pCalibrate->isEnabled();
            status = cal.m_pStatus->text();
            return int(QDialog::Rejected);
        };
        doc.OnCommand(ID_CALIBRATION);
        EXPECT_FALSE(calibrateEnabled);
        EXPECT_EQ(status, QStringLiteral("The system is not currently calibrated."));
    }
    auto cam = AddCamera();
    TestDoc doc;
    for (int i = 0; i < 8; ++i) cam->QueueFrame(Dark(100));
    ASSERT_TRUE(doc.CalibrateBackground());
    // Only five frames are queued for a calibration that needs eight. The failure leaves no
    // calibration and restores the collection state.
    for (int i = 0; i < 5; ++i) cam->QueueFrame(Dark(100));
    const bool collecting = doc.GetGlobalDataCollection();
    EXPECT_FALSE(doc.CalibrateBackground());
    EXPECT_FALSE(doc.m_bCalibrated);
    EXPECT_EQ(doc.GetCalibrationState(), CALIB_NONE);
    EXPECT_EQ(doc.GetGlobalDataCollection(), collecting);
}

TEST_F(BackgroundDocument, ACameraWithABeamShutterIsBlockedForTheCalibrationFramesOnly) {
    // Both roads to a calibration, on a camera with the simulated camera's shutter and on one
    // without, with all eight frames and with the sixth failing.
    using Road = std::function<bool(TestDoc&)>;
    const std::pair<const char*, Road> roads[] = {
        {"dialog",
         [](TestDoc& doc) {
             bool ok = false;
             doc.onModal = [&](QDialog& dlg) {
                 auto& cal = dynamic_cast<CLyvisCalibrate&>(dlg);
                 cal.m_pCalibrate->click();
                 ok = cal.m_pOk->isEnabled();
                 return int(QDialog::Accepted);
             };
             doc.OnCommand(ID_CALIBRATION);
             return ok;
         }},
        {"automation",
         [](TestDoc& doc) {
             CDocAutomation members;
             QVariantList out;
             AutomationError e;
             const AutomationMember* m = CDocAutomation::Find(QStringLiteral("DoCalibration"));
             return m && members.Call(doc, *m, {}, &out, &e) && out.value(0).toBool();
         }},
    };
    // Each case gets a camera with its own name, so OpenCamera selects exactly that one.
    for (const auto& [road, calibrate] : roads)
        for (bool shutter : {true, false})
            for (int frames : {8, 5}) {
                SCOPED_TRACE(testing::Message()
                             << road << (shutter ? ", shutter" : ", no shutter") << ", " << frames << " frames");
                MockCameraSpec spec =
                    docfixture::MockSpec(std::string("Mock-") + road + std::to_string(frames) + (shutter ? "s" : ""));
                spec.beamShutter = shutter;
                auto cam = MockCameraDocumentTest::AddCamera(spec);
                // The document opens the first camera listed: this case's one instead.
                TestDoc doc;
                doc.CloseCamera();
                ASSERT_TRUE(doc.OpenCamera(QString::fromStdString(spec.fullName)));
                for (int i = 0; i < frames; ++i) cam->QueueFrame(Dark(100));
                // The grab after the queued frames fails, so a run of five frames fails on its
                // sixth grab.
                if (frames < 8) cam->QueueFailedGrab();
                const std::size_t logged = cam->Log().size();
                EXPECT_EQ(calibrate(doc), frames == 8);
                std::vector<std::string> log = cam->Log();
                // Only the entries written during this calibration are kept.
                log.erase(log.begin(), log.begin() + std::ptrdiff_t(logged));
                std::vector<std::string> shutterLog, order;
                for (const std::string& entry : log) {
                    if (entry.rfind("BeamShutterClosed", 0) == 0) shutterLog.push_back(entry);
                    // Only shutter entries and acquisition starts are kept, and repeats in a row
                    // are collapsed. Several starts between closing and opening therefore show
                    // once.
                    if (entry.rfind("BeamShutterClosed", 0) == 0 || entry == "AcquisitionStart()")
                        if (order.empty() || order.back() != entry) order.push_back(entry);
                }
                if (!shutter) {
                    EXPECT_TRUE(shutterLog.empty());
                    continue;
                }
                // Closed before the first frame is asked for, open again after the last.
                EXPECT_EQ(shutterLog, (std::vector<std::string>{"BeamShutterClosed=1", "BeamShutterClosed=0"}));
                EXPECT_EQ(order, (std::vector<std::string>{"BeamShutterClosed=1", "AcquisitionStart()",
                                                           "BeamShutterClosed=0"}));
                // The node must end open, which is false.
                EXPECT_FALSE(
                    BooleanFeature(doc.GetCameraSession().GetDevice()->GetNodeMap(), kBeamShutterFeature).GetValue());
            }
}

TEST_F(BackgroundDocument, CalibrationDialogReportsTheCalibrationAndOffersClose) {
    auto cam = AddCamera();
    TestDoc doc;
    for (int i = 0; i < 8; ++i) cam->QueueFrame(Dark(100));
    QString before, after, cancel;
    bool okEnabledBefore = true, okEnabledAfter = false;
    doc.onModal = [&](QDialog& dlg) {
        auto& cal = dynamic_cast<CLyvisCalibrate&>(dlg);
        before = cal.m_pStatus->text();
        okEnabledBefore = cal.m_pOk->isEnabled();
        cal.m_pCalibrate->click();
        after = cal.m_pStatus->text();
        okEnabledAfter = cal.m_pOk->isEnabled();
        cancel = cal.m_pCancel->text();
        return int(QDialog::Accepted);
    };
    doc.OnCommand(ID_CALIBRATION);
    EXPECT_EQ(before, QStringLiteral("The system is not currently calibrated."));
    EXPECT_FALSE(okEnabledBefore);
    EXPECT_TRUE(after.startsWith(QStringLiteral("System calibrated on: "))) << after.toStdString();
    EXPECT_TRUE(after.endsWith('.'));
    EXPECT_TRUE(okEnabledAfter);
    EXPECT_EQ(cancel, QStringLiteral("Close"));
    EXPECT_TRUE(doc.m_bCalibrated);

    doc.onModal = [&](QDialog& dlg) {
        before = dynamic_cast<CLyvisCalibrate&>(dlg).m_pStatus->text();
        return int(QDialog::Rejected);
    };
    doc.OnCommand(ID_CALIBRATION);
    // The reopened dialog's status is a prefix of the text shown right after calibrating.
    EXPECT_EQ(before, after.left(before.size()));
    EXPECT_TRUE(before.startsWith(QStringLiteral("System calibrated on: ")));

    // The whole state is on screen, read from its start.
    int room = 0, needed = 0, cursor = -1;
    doc.onModal = [&](QDialog& dlg) {
        auto& cal = dynamic_cast<CLyvisCalibrate&>(dlg);
        // Showing the dialog gives the field real geometry. The text must fit inside the field,
        // with the cursor at 0 so its start is visible.
        cal.show();
        QLineEdit* status = cal.m_pStatus;
        room = status->contentsRect().width();
        needed = status->fontMetrics().horizontalAdvance(status->text());
        cursor = status->cursorPosition();
        return int(QDialog::Rejected);
    };
    doc.OnCommand(ID_CALIBRATION);
    EXPECT_GT(room, needed);
    EXPECT_EQ(cursor, 0);
}

TEST_F(BackgroundDocument, ThresholdDialogStoresModeAndLevel) {
    TestDoc doc;
    doc.m_nNoiseThreshold = 6;
    doc.m_nUserThreshold = 40;
    doc.m_nThresholdMode = THRESHOLD_MANUAL;
    // The dialog opens on the stored mode: Manual shows the level, editable.
    struct Seen {
        bool levelShown = false, levelEnabled = false;
        int value = 0;
    } seen;
    const auto look = [&](CThreshold& t) {
        // The visibility, the enabled state and the spin value are captured while the dialog is
        // open.
        seen = {t.m_pLevel->isVisibleTo(&t), t.m_pLevel->isEnabled(), t.m_pLevel->value()};
    };
    doc.onModal = [&](QDialog& dlg) {
        auto& t = dynamic_cast<CThreshold&>(dlg);
        look(t);
        // -4096 comes back as -4095 in both the stored level and the threshold.
        t.m_pLevel->setValue(-4096); // kept within the full scale
        t.accept();
        return int(QDialog::Accepted);
    };
    doc.OnCommand(ID_THRESHOLD);
    EXPECT_TRUE(seen.levelShown);
    EXPECT_TRUE(seen.levelEnabled);
    EXPECT_EQ(seen.value, 40);
    EXPECT_EQ(doc.m_nUserThreshold, -4095);
    EXPECT_EQ(doc.GetThreshold(), -4095);

    // Automatic shows the noise, not editable; the manual level is kept.
    doc.onModal = [&](QDialog& dlg) {
        auto& t = dynamic_cast<CThreshold&>(dlg);
        t.m_pMode[THRESHOLD_AUTOMATIC]->setChecked(true);
        look(t);
        t.accept();
        return int(QDialog::Accepted);
    };
    doc.OnCommand(ID_THRESHOLD);
    EXPECT_FALSE(seen.levelEnabled);
    EXPECT_EQ(seen.value, 6);
    EXPECT_EQ(doc.m_nThresholdMode, THRESHOLD_AUTOMATIC);
    EXPECT_EQ(doc.GetThreshold(), 6);
    EXPECT_EQ(doc.m_nUserThreshold, -4095);

    // Off hides the level and stores the negative full scale; Cancel changes nothing.
    doc.onModal = [&](QDialog& dlg) {
        auto& t = dynamic_cast<CThreshold&>(dlg);
        t.m_pMode[THRESHOLD_OFF]->setChecked(true);
        look(t);
        t.accept();
        return int(QDialog::Accepted);
    };
    doc.OnCommand(ID_THRESHOLD);
    EXPECT_FALSE(seen.levelShown);
    EXPECT_EQ(doc.m_nThresholdMode, THRESHOLD_OFF);
    EXPECT_EQ(doc.GetThreshold(), -4095);
    // Manual is checked but the dialog is rejected, so the mode stays off.
    doc.onModal = [&](QDialog& dlg) {
        dynamic_cast<CThreshold&>(dlg).m_pMode[THRESHOLD_MANUAL]->setChecked(true);
        return int(QDialog::Rejected);
    };
    doc.OnCommand(ID_THRESHOLD);
    EXPECT_EQ(doc.m_nThresholdMode, THRESHOLD_OFF);
}

TEST_F(BackgroundDocument, CorrectionCommandsStoreTheModeWithACheckMark) {
    TestDoc doc;
    const unsigned ids[] = {ID_BKGND_NONE, ID_BKGND_FRAME, ID_BKGND_MEAN};
    // NONE, FRAME and MEAN store modes 0, 1 and 2. Each update check marks only the current mode.
    for (int mode = 0; mode < 3; ++mode) {
        ASSERT_TRUE(doc.OnCommand(ids[mode]));
        EXPECT_EQ(doc.m_nBackgroundType, mode);
        for (int other = 0; other < 3; ++other) {
            CCmdUI ui{ids[other]};
            ASSERT_TRUE(doc.OnUpdateCommand(ui));
            EXPECT_EQ(ui.checked, other == mode) << mode << other;
        }
    }
}
