// The automation members that a client on the simulated camera cannot bring about: camera
// failures, a multi-sample run that owns the camera, and the keys of the clip levels. The rest
// is driven from outside the process by tests/shell/automation_clients.sh.
#include "document/docfixture.h"
#include "framework/updatecodes.h"
#include "document/automation/automation.h"
#include "document/camera/camerasession.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/mockcamera.h"
#include "document/prefstore.h"
#include "platform/ui/messagebox.h"
#include "support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace camerakit;

namespace {

// Each key and owner passed to AddClipLevel is recorded, then forwarded so the document still adds
// the level. Tests read `added` to see the keys the automation members compute.
class KeyRecordingDoc : public CVantrelDoc {
public:
    std::vector<std::pair<std::uint16_t, std::uintptr_t>> added;
    void AddClipLevel(std::uint16_t nKey, std::uintptr_t nOwner) override {
        added.emplace_back(nKey, nOwner);
        CVantrelDoc::AddClipLevel(nKey, nOwner);
    }
};

// The fixture gives each test a temporary TMPDIR, an empty preference store, a sleep hook that
// returns at once, and one 64 x 48 mock camera.
class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        // Files written under TMPDIR during a test go into a directory that is removed with `tmp`.
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        prefstore::Clear();
        // A no-op hook lets the camera session's waits return immediately.
        CCameraSession::SetSleepHook([](unsigned) {});
        MockCameraSpec spec;
        spec.fullName = "Mock-1";
        spec.sensorWidth = 64;
        spec.sensorHeight = 48;
        cam = mock.Layer().AddCamera(spec);
    }
    void TearDown() override {
        // The hook and TMPDIR are cleared so that later tests see neither.
        CCameraSession::SetSleepHook({});
        qunsetenv("TMPDIR");
        prefstore::Clear();
    }
    // This helper looks up the member by name. A property is set with the first argument and a
    // method is called with all of them. The member must refuse, and its error is returned. An
    // unknown name fails the test and returns an empty error.
    AutomationError Refusal(CVantrelDoc& doc, const char* name, const QVariantList& in) {
        AutomationError e;
        QVariantList out;
        const AutomationMember* m = CDocAutomation::Find(QString::fromLatin1(name));
        EXPECT_NE(m, nullptr) << name;
        if (!m) return e;
        const bool answered =
            m->property ? members.SetProperty(doc, *m, in.value(0), &e) : members.Call(doc, *m, in, &out, &e);
        EXPECT_FALSE(answered) << name;
        return e;
    }
    // This helper expects the call to succeed and returns its output. On failure, the error text
    // appears in the message.
    QVariantList Answer(CVantrelDoc& doc, const char* name, const QVariantList& in = {}) {
        QVariantList out;
        AutomationError e;
        const AutomationMember* m = CDocAutomation::Find(QString::fromLatin1(name));
        EXPECT_TRUE(m && members.Call(doc, *m, in, &out, &e)) << name << ": " << e.text.toStdString();
        return out;
    }

    QTemporaryDir tmp;
    docfixture::NullTimers timers;
    ScopedMockCameras mock;
    std::shared_ptr<MockCamera> cam;
    CDocAutomation members;
};

} // namespace

// Passing the gain count, one past the last index, is refused with 1001. The text names the range
// 0 to count - 1, taken from the camera rather than fixed.
TEST_F(Automation, CameraFailuresAnswer1006AndTheGainRangeIsTheCamerasTable) {
    CVantrelDoc doc;
    ASSERT_TRUE(doc.IsCameraReady());
    const int count = doc.GetGainCount();
    const AutomationError range = Refusal(doc, "CameraGain", {QVariant::fromValue(qint16(count))});
    EXPECT_EQ(range.code, 1001);
    EXPECT_EQ(range.text, QString::asprintf("Value out of the acceptable range (0...%d).", count - 1));

    // Once the camera's GainRaw feature fails, even an in-range gain of 1 answers 1006.
    cam->FailFeature("GainRaw");
    const AutomationError gain = Refusal(doc, "CameraGain", {QVariant::fromValue(qint16(1))});
    EXPECT_EQ(gain.code, 1006);
    EXPECT_EQ(gain.text, QStringLiteral("There was an error in the communication with the camera."));
    cam->FailFeature("ExposureTimeRaw");
    EXPECT_EQ(Refusal(doc, "CameraExposure", {1.0}).code, 1006);
}

TEST_F(Automation, AMemberThatWouldShowAMessageAnswersItsCodeAndShowsNothing) {
    vantrel::test::ScriptedMessageBoxes boxes;
    CVantrelDoc doc;
    ASSERT_TRUE(doc.IsCameraReady());
    // The camera disappears and the device-removed handler runs, so the document no longer reports
    // a ready camera.
    cam->Disappear();
    doc.OnDeviceRemoved();
    ASSERT_FALSE(doc.IsCameraReady());

    // Collection switched on by a client with the camera gone: the camera's refusal, no message.
    const AutomationError on = Refusal(doc, "GlobalDataCollection", {true});
    EXPECT_EQ(on.code, 1006);
    EXPECT_EQ(on.text, QStringLiteral("There was an error in the communication with the camera."));
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_FALSE(doc.GetGlobalDataCollection());

    // The same from the menu still asks the user.
    doc.SetGlobalDataCollection(true);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral(
                                 "The Vantrel IEEE 1394 camera is not present or it was not properly configured!")});

    // A message that is not the camera's, and a question: withheld, answered as declined.
    vantrel::AutomationCallScope scope;
    EXPECT_TRUE(vantrel::AutomationCallScope::Active());
    EXPECT_EQ(vantrel::MessageBox(nullptr, QStringLiteral("Erase ?"), {}, vantrel::MB_YESNO), vantrel::IDNO);
    EXPECT_EQ(vantrel::MessageBox(nullptr, QStringLiteral("Sure?"), {}, vantrel::MB_YESNOCANCEL), vantrel::IDCANCEL);
    EXPECT_EQ(scope.Withheld().size(), 2u);
    EXPECT_EQ(boxes.calls.size(), 1u);
}

// A sample run is simulated by setting m_bSampling, and the flag is cleared again before the
// document goes away.
TEST_F(Automation, WhileASampleRunOwnsTheCameraTheListAndTheCalibrationAreRefused) {
    CVantrelDoc doc;
    // The status is remembered to show that the refused calibration leaves it unchanged.
    const int status = doc.m_dtCalibrationStatus;
    doc.m_bSampling = true;
    const std::size_t logged = cam->Log().size();
    const AutomationError list = Refusal(doc, "GetCameraList", {});
    EXPECT_EQ(list.code, 1007);
    EXPECT_EQ(list.text, QStringLiteral("There was an error generating the list with camera installed on the system."));
    EXPECT_EQ(Answer(doc, "DoCalibration"), QVariantList{false});
    EXPECT_EQ(cam->Log().size(), logged); // the camera was not touched
    EXPECT_EQ(doc.m_dtCalibrationStatus, status);
    EXPECT_EQ(doc.GetHoldCount(), 0);
    doc.m_bSampling = false;
}

// The key is the clip percent in tenths, for example 13.5 gives 135. ISO method 2 takes the
// complement instead: (100 - 13.5) x 10 = 865, 100 gives 0, and 1 gives 990. Methods 1 and 3 keep
// the percent itself.
TEST_F(Automation, ClipLevelsAreKeyedInTenthsOfTheirPercentOrOfItsComplement) {
    struct Case {
        int iso;
        double clip;
        std::uint16_t key;
    };
    const Case cases[] = {
        {1, 13.5, 135}, {2, 13.5, 865}, {3, 13.5, 135}, {1, 1.0, 10}, {1, 100.0, 1000}, {2, 100.0, 0}, {2, 1.0, 990},
    };
    KeyRecordingDoc doc;
    for (const Case& c : cases) {
        doc.m_nIsoMethod = c.iso;
        // Clearing before each call proves that each call adds exactly one level.
        doc.added.clear();
        Answer(doc, "UseCliplevel", {c.clip, true});
        ASSERT_EQ(doc.added.size(), 1u);
        EXPECT_EQ(doc.added[0].first, c.key) << c.iso << " " << c.clip;
        EXPECT_EQ(doc.added[0].second, std::uintptr_t(AUTOMATION_CLIP_OWNER));
    }
    // The divergence keeps its own level under its own owner.
    doc.m_nIsoMethod = 1;
    doc.added.clear();
    // With ISO method 1, a divergence clip of 50 gives key 500, owned by 2 rather than by
    // AUTOMATION_CLIP_OWNER.
    Answer(doc, "SetDivergenceMethod", {QVariant::fromValue(qint16(2)), 1000.0, 50.0});
    ASSERT_EQ(doc.added.size(), 1u);
    EXPECT_EQ(doc.added[0], std::make_pair(std::uint16_t(500), std::uintptr_t(2)));
}

TEST_F(Automation, SettersHintTheViewsOnlyWhenTheOptionChanged) {
    CVantrelDoc doc;
    docfixture::RecordingView view;
    doc.AddView(&view);
    const AutomationMember* elliptic = CDocAutomation::Find(QStringLiteral("EllipticAnalysis"));
    const AutomationMember* averaging = CDocAutomation::Find(QStringLiteral("Averaging"));
    ASSERT_TRUE(elliptic && averaging);
    AutomationError e;
    doc.m_bElliptic = 0;
    // Setting elliptic to false while it is already 0 sends no hint. Turning it on sends exactly
    // one WM_ANALYSISCHANGED hint with ACF_ELLIPTIC.
    ASSERT_TRUE(members.SetProperty(doc, *elliptic, false, &e));
    EXPECT_TRUE(view.hints.empty());
    ASSERT_TRUE(members.SetProperty(doc, *elliptic, true, &e));
    EXPECT_EQ(view.hints, std::vector<std::intptr_t>{MakeHint(WM_ANALYSISCHANGED, ACF_ELLIPTIC)});
    view.hints.clear();
    // m_nAveraged starts at 5 so that its reset to 1 can be seen. Changing the averaging sends no
    // view hint.
    doc.m_nAveraged = 5;
    ASSERT_TRUE(members.SetProperty(doc, *averaging, QVariant::fromValue(qint16(8)), &e));
    EXPECT_EQ(doc.m_nAverage, 8);
    EXPECT_EQ(doc.m_nAveraged, 1); // the next frame starts a new average
    EXPECT_TRUE(view.hints.empty());
    doc.RemoveView(&view);
}

TEST_F(Automation, RangeTextsAndTheDivergenceValueAsAClientReadsThem) {
    CVantrelDoc doc;
    // The width limit follows the same way: 1392 x 6.45 = 8978.4, which gives 8978. This is the
    // limit in the second case, where x0 is -1000.
    doc.m_nWidth = 1392;
    doc.m_nHeight = 1040;
    doc.m_fPixelSize = 6.45f;
    doc.m_fMagnification = 1.0f;
    // The frame's limits in whole µm of the pixel size as the decimal it is: 1040 x 6.45 µm is
    // 6708 µm, while the single-precision 6.4499998 would make it 6707.
    struct Case {
        const char* member;
        QVariantList in;
        int limit;
    };
    const Case cases[] = {
        {"SetBeamArea", {0.0, 10.0, 0.0, 1e9}, 6708},
        {"SetBeamArea", {-1e3, 10.0, 0.0, 10.0}, 8978},
        {"Get2DData", {0.0, 10.0, 0.0, 6712.0, QVariant::fromValue(qint16(1))}, 6708},
        {"SetProfileCrossHairsPos", {10.0, -50.0}, 6708},
    };
    for (const Case& c : cases) {
        const AutomationError e = Refusal(doc, c.member, c.in);
        EXPECT_EQ(e.code, 1001) << c.member;
        EXPECT_EQ(e.text, QString::asprintf("Value out of the acceptable range (0...%d).", c.limit)) << c.member;
    }

    // The divergence's value is refused only below 0 (and when it is no number).
    const QVariant lens = QVariant::fromValue(qint16(1)), point = QVariant::fromValue(qint16(2));
    // The method is remembered to show that the refused calls leave it unchanged.
    const int method = doc.m_nDivMethod;
    for (double bad : {-0.5, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        const AutomationError e = Refusal(doc, "SetDivergenceMethod", {lens, bad, 50.0});
        EXPECT_EQ(e.code, 1001) << bad;
        EXPECT_EQ(e.text, QStringLiteral("Value out of the acceptable range (0...1000000).")) << bad;
    }
    EXPECT_EQ(doc.m_nDivMethod, method);
    // 2e6, above the number named in the range text, is accepted and stored in the float distance.
    Answer(doc, "SetDivergenceMethod", {point, 2e6, 50.0});
    EXPECT_EQ(doc.m_nDivMethod, 2);
    EXPECT_FLOAT_EQ(doc.m_fDistance, 2e6f);
}
