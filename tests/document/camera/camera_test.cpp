// The camera connection and camera settings: the camera session on the
// scripted mock camera, and the document's camera commands, messages and dialogs.
#include "document/docfixture.h"
#include "framework/commands.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"
#include "framework/zelkframe.h"
#include "framework/zelkview.h"
#include "document/camera/cameracommands.h"
#include "document/camera/cameradialogs.h"
#include "document/camera/camerasession.h"
#include "document/camera/camerasettingsdlg.h"
#include "document/documentcommands.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/mockcamera.h"
#include "document/prefstore.h"
#include "support/testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

using namespace camerakit;
using vantrel::test::ScriptedMessageBoxes;
using Log = std::vector<std::string>;

namespace {

using docfixture::MockSpec;

// A frame of w x h pixels (top row first) whose peak is `peak`.
std::vector<std::uint16_t> PeakFrame(std::uint16_t peak, std::size_t n = 16) {
    // Every value starts at 10 and only the middle index (n / 2, so index 8 for the default 16)
    // gets `peak`. Any peak of 10 or more is therefore the frame's maximum, which is what the
    // auto-settings search reads.
    std::vector<std::uint16_t> f(n, 10);
    f[n / 2] = peak;
    return f;
}

// Returns a copy of the camera's log from index `from` onward, giving the writes made since a
// mark. `from` is clamped to the log size, so a mark past the end gives an empty tail instead of
// an iterator beyond `end()`.
Log Tail(const std::shared_ptr<MockCamera>& cam, std::size_t from) {
    const Log all = cam->Log();
    return Log(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end());
}

// The session alone: a settings record, the device-open flag and hooks that record what the
// session asks of the document.
class Session : public ::testing::Test {
protected:
    // The sleep hook is static on CCameraSession and shared by every session. Here it records each
    // settling wait as "wait <ms>" instead of sleeping, so tests can check wait lengths in order
    // with the other hook events.
    void SetUp() override {
        CCameraSession::SetSleepHook([this](unsigned ms) { events.push_back("wait " + std::to_string(ms)); });
    }
    // The session is destroyed while the hook still points at this fixture. Clearing the hook
    // afterward keeps later tests from calling a lambda whose `this` is gone.
    void TearDown() override {
        session.reset();
        CCameraSession::SetSleepHook({});
    }
    // Registers a mock camera with the scoped layer. The defaults are a 4 x 4 A102F with serial
    // "1000", and the last argument goes to MockSpec unchanged. The returned pointer lets a test
    // read the camera's write log or make it fail.
    std::shared_ptr<MockCamera> Add(std::string name, std::string model = "A102F", std::string serial = "1000",
                                    int w = 4, int h = 4, std::int64_t adjust = 0) {
        return mock.Layer().AddCamera(MockSpec(std::move(name), std::move(model), std::move(serial), w, h, adjust));
    }
    // The hooks are, in order: the sampling query, the collecting query, the collection switch and
    // the status refresh. They read the fixture's fields when called, so a test can flip
    // `sampling` after Make. Calling Make again replaces the previous session.
    CCameraSession& Make() {
        CCameraSession::Hooks hooks{
            [this] { return sampling; },
            [this] { return collecting; },
            [this](bool on) {
                // The switch updates `collecting` so the session's next query sees the new state.
                // It also logs "on"/"off" so the order of switches and waits can be checked.
                collecting = on;
                events.push_back(on ? "on" : "off");
            },
            [this] { events.push_back("refresh"); },
        };
        // The session writes into the record and the open flag it is given; the tests read both
        // back from these fixture fields.
        session = std::make_unique<CCameraSession>(record, deviceOpen, hooks);
        return *session;
    }
    // Returns the events so far and empties the list, so each check sees only what happened since
    // the previous take.
    std::vector<std::string> TakeEvents() { return std::exchange(events, {}); }

    // The members are destroyed in reverse order, so `session` (declared last) goes before the
    // record, the flags and this mock layer it uses.
    ScopedMockCameras mock;
    CVantrelDocLSData record;
    bool deviceOpen = false;
    bool sampling = false;
    bool collecting = false;
    std::vector<std::string> events;
    std::unique_ptr<CCameraSession> session;
};

// Sessions made by the test itself, without settling waits.
class CameraSession : public ::testing::Test {
protected:
    // A no-op hook makes every settling wait return at once, without recording anything.
    void SetUp() override {
        CCameraSession::SetSleepHook([](unsigned) {});
    }
    void TearDown() override { CCameraSession::SetSleepHook({}); }
};

} // namespace

// Open with an empty name takes the first camera of the connection. It configures that camera and
// copies its model data into the record.
TEST_F(Session, OpenConfiguresTheFirstCameraInTheOrderOfTheConnection) {
    auto cam = Add("Mock-1", "A102F", "SN-0042", 1394, 1042);
    // A second camera, so the device list has two entries and Mock-2 can be opened by name later.
    Add("Mock-2", "A641F", "7");
    record.m_nGain = 12;
    // Comment trimmed: the open clamps the stored exposure to the camera's raw maximum.
    record.m_nExposure = 5000; // beyond the camera's 4095: clamped at the open
    record.m_nTriggerMode = TRIGGER_EXTERNAL;
    ASSERT_TRUE(Make().OpenCamera(QString()));
    EXPECT_TRUE(deviceOpen);
    EXPECT_TRUE(session->IsCameraReady());
    EXPECT_EQ(session->GetDeviceList().size(), 2u);
    // A maximum width of 1394 is configured 1392 wide.
    EXPECT_EQ(record.m_nWidth, 1392);
    // The height is reduced the same way: the camera's 1042 becomes 1040.
    EXPECT_EQ(record.m_nHeight, 1040);
    EXPECT_EQ(record.GetSensor(), QStringLiteral("9164 (2/3\")"));
    EXPECT_FLOAT_EQ(record.m_fPixelSize, 6.45f);
    // The serial "SN-0042" is reduced to its digits, giving 42.
    EXPECT_EQ(record.m_nCameraSerial, 42);
    EXPECT_EQ(record.m_nExposure, 4095);
    // The A102F gain table has 13 entries, 0 through 12 dB; ValidateGain rejects 13 in the
    // gain-table test.
    EXPECT_EQ(session->GetGainCount(), 13);
    // Two bytes per pixel for the Mono16 format written first: 1392 * 1040 * 2.
    EXPECT_EQ(session->GetGrabBytes(), 1392u * 1040u * 2u);
    // The configuration order: pixel format, offsets before size, gain, exposure, black level,
    // trigger, then acquisition mode. GainRaw=499 is the A102F table's raw value for the 12 dB in
    // the record.
    EXPECT_EQ(cam->Log(),
              (Log{"PixelFormat=Mono16", "OffsetX=0", "OffsetY=0", "Width=1392", "Height=1040", "GainRaw=499",
                   "ExposureMode=Timed", "ExposureTimeRaw=4095", "BlackLevelRaw=16", "TriggerMode=On",
                   "TriggerSource=Line1", "TriggerActivation=RisingEdge", "AcquisitionMode=SingleFrame"}));
    // The trigger's settling wait (twice 81.9 ms plus 100 ms), then the status refresh.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"wait 264", "refresh"}));

    // With a camera object present the empty name succeeds and any other fails, changing nothing.
    const std::size_t logged = cam->Log().size();
    EXPECT_TRUE(session->OpenCamera(QString()));
    EXPECT_FALSE(session->OpenCamera(QStringLiteral("Mock-2")));
    EXPECT_EQ(cam->Log().size(), logged);
    EXPECT_TRUE(TakeEvents().empty());

    // The full name is the name the camera was opened under.
    EXPECT_EQ(session->GetOpenFullName(), QStringLiteral("Mock-1"));
    // Closing clears the open flag through the reference the session was given.
    EXPECT_TRUE(session->CloseCamera());
    EXPECT_FALSE(deviceOpen);
    EXPECT_FALSE(session->HasDevice());
    EXPECT_TRUE(session->GetOpenFullName().isEmpty());
    // After a close, a name opens that camera. The sensor caption, pixel size and gain count
    // follow the new model: A641F has an 8-entry table, 0 through 7 dB.
    EXPECT_TRUE(session->OpenCamera(QStringLiteral("Mock-2")));
    EXPECT_EQ(record.GetSensor(), QStringLiteral("9182 (1/1.8\")"));
    EXPECT_FLOAT_EQ(record.m_fPixelSize, 4.4f);
    EXPECT_EQ(session->GetGainCount(), 8);
}

// Each case is a way for OpenCamera to fail. After any failure the open flag stays false, no
// device remains, and one status refresh has been sent.
TEST_F(CameraSession, AFailedOpenLeavesNoCameraAndTheNoCameraSensor) {
    struct Case {
        const char* what;
        std::function<void(MockTransportLayer&)> setup;
        bool identified = false; // a configuration that failed keeps the identified sensor
        // An empty name asks for the first camera.
        const char* name = "";
    };
    const Case cases[] = {
        {"no camera", [](MockTransportLayer&) {}},
        {"unknown model", [](MockTransportLayer& l) { l.AddCamera(MockSpec("Mock-1", "A999X", "1", 8, 4)); }},
        {"open refused",
         [](MockTransportLayer& l) { l.AddCamera(MockSpec("Mock-1", "A102F", "1", 8, 4))->FailOpen(true); }},
        {"payload", [](MockTransportLayer& l) { l.AddCamera(MockSpec("Mock-1", "A102F", "1", 8, 4, 2)); }, true},
        {"missing feature",
         [](MockTransportLayer& l) {
             l.AddCamera(MockSpec("Mock-1", "A102F", "1", 8, 4))->RemoveFeature("PixelFormat");
         },
         true},
        {"unlisted name, two cameras",
         [](MockTransportLayer& l) {
             l.AddCamera(MockSpec("Mock-1", "A102F", "1", 8, 4));
             l.AddCamera(MockSpec("Mock-2", "A102F", "2", 8, 4));
         },
         false, "Mock-9"},
    };
    // Each case gets its own mock layer, record and session, so one failure cannot leak into the
    // next case.
    for (const Case& c : cases) {
        ScopedMockCameras mock;
        c.setup(mock.Layer());
        CVantrelDocLSData record;
        bool open = false;
        int refreshed = 0;
        // Only the refresh hook is given; the sampling, collecting and switch hooks are null for
        // this failing path.
        CCameraSession session(record, open, {nullptr, nullptr, nullptr, [&] { ++refreshed; }});
        EXPECT_FALSE(session.OpenCamera(QString::fromLatin1(c.name))) << c.what;
        EXPECT_FALSE(open) << c.what;
        EXPECT_FALSE(session.HasDevice()) << c.what;
        // Cases that got as far as identifying the A102F keep its caption and pixel size; the
        // others hold "N/A" and 0.
        EXPECT_EQ(record.GetSensor(), c.identified ? QStringLiteral("9164 (2/3\")") : QStringLiteral("N/A")) << c.what;
        EXPECT_EQ(record.m_fPixelSize, c.identified ? 6.45f : 0.0f) << c.what;
        // The gain count is 13 in every case, whereas a gain table exists only once a model was
        // identified.
        EXPECT_EQ(session.GetGainCount(), 13) << c.what;
        EXPECT_EQ(session.GetGainTable() != nullptr, c.identified) << c.what;
        EXPECT_EQ(refreshed, 1) << c.what;
    }
    // An unlisted name with one camera connected opens that camera.
    ScopedMockCameras mock;
    mock.Layer().AddCamera(MockSpec("Mock-1", "A312F", "5", 8, 4));
    CVantrelDocLSData record;
    bool open = false;
    // All hooks empty: a successful open must also run without them.
    CCameraSession session(record, open, {});
    // With exactly one camera connected, the name is not matched and that camera is opened anyway.
    EXPECT_TRUE(session.OpenCamera(QStringLiteral("Mock-9")));
    EXPECT_EQ(record.GetSensor(), QStringLiteral("9137 (1/2\")"));
    EXPECT_FLOAT_EQ(record.m_fPixelSize, 8.3f);
}

// Lists every identified camera as "Model <caption>; S/N: <serial>" with its full name, and
// reports the index of the open one.
TEST_F(Session, ListingNamesTheOpenCameraFromTheRecordAndIdentifiesTheOthers) {
    Add("Mock-1", "A102F", "1000");
    Add("Mock-2", "A641F", "2000");
    Add("Mock-3", "XYZ", "3000"); // not identified: not listed
    ASSERT_TRUE(Make().OpenCamera(QStringLiteral("Mock-2")));
    record.m_nCameraSerial = 77; // the open camera is not asked again
    QStringList names, full;
    int current = -1;
    ASSERT_TRUE(session->EnumerateCameras(names, full, &current));
    // Mock-2 is the open camera, so its serial comes from the record (77), not from its own
    // "2000".
    EXPECT_EQ(names, (QStringList{QStringLiteral("Model 9164 (2/3\"); S/N: 1000"),
                                  QStringLiteral("Model 9182 (1/1.8\"); S/N: 77")}));
    EXPECT_EQ(full, (QStringList{QStringLiteral("Mock-1"), QStringLiteral("Mock-2")}));
    // `current` is the open camera's position in the returned lists. Mock-3 is last and unlisted,
    // so it shifts no index.
    EXPECT_EQ(current, 1);
    // Listing leaves the open camera open.
    EXPECT_TRUE(deviceOpen);

    // While sampling, EnumerateCameras refuses and leaves every output argument as it was.
    sampling = true;
    names = QStringList{QStringLiteral("kept")};
    current = -1;
    EXPECT_FALSE(session->EnumerateCameras(names, full, &current));
    EXPECT_EQ(names, QStringList{QStringLiteral("kept")});
    EXPECT_EQ(current, -1);
}

// Maps whole dB to each model's raw gain. Valid values go to the camera and the record;
// out-of-range values are refused.
TEST_F(CameraSession, GainTablesAndTheirLimits) {
    struct Case {
        const char* model;
        int dB;
        bool valid;
        std::uint16_t raw;
    };
    // A102F covers 0 to 12 dB (192 to 499), A641F covers 0 to 7 dB (350 to 500), and -1 is refused
    // like any value past the top.
    for (const Case& c : {Case{"A102F", 0, true, 192}, Case{"A102F", 12, true, 499}, Case{"A102F", 13, false, 0},
                          Case{"A102F", -1, false, 0}, Case{"A312F", 5, true, 348}, Case{"A641F", 0, true, 350},
                          Case{"A641F", 7, true, 500}, Case{"A641F", 8, false, 0}}) {
        ScopedMockCameras mock;
        auto cam = mock.Layer().AddCamera(MockSpec("Mock-1", c.model, "1", 8, 4));
        CVantrelDocLSData record;
        bool open = false;
        CCameraSession session(record, open, {});
        ASSERT_TRUE(session.OpenCamera(QString()));
        // `raw` starts at 1, so the refused cases show that ValidateGain writes 0 instead of
        // leaving the value.
        std::uint16_t raw = 1;
        EXPECT_EQ(session.ValidateGain(c.dB, &raw), c.valid) << c.model << " " << c.dB;
        EXPECT_EQ(raw, c.raw) << c.model << " " << c.dB;
        // With `false` as the second argument no status refresh is sent. The setter test shows
        // `true` adds a "refresh" event.
        EXPECT_EQ(session.SetCameraGain(c.dB, false), c.valid) << c.model << " " << c.dB;
        if (c.valid) {
            // Only a valid gain reaches the camera, as the last GainRaw write, and only then is
            // the record updated.
            EXPECT_EQ(cam->Log().back(), "GainRaw=" + std::to_string(c.raw));
            EXPECT_EQ(record.m_nGain, c.dB);
        }
    }
}

// Records what reaches the log while alive.
struct LogCapture {
    // One log message as the handler received it: its category name, its text and its severity.
    struct Line {
        QString category, text;
        QtMsgType type;
    };
    // The handler is a capture-less lambda, because a plain function pointer cannot capture
    // `this`, so it reaches `got` through this static. Only one capture can be live at a time: a
    // second one would take over, and its destructor would null the pointer.
    static inline std::vector<Line>* lines = nullptr;
    std::vector<Line> got;
    QtMessageHandler previous;
    // Points the static at this object's vector before installing the handler, so no message
    // arrives with nowhere to go. The handler that was installed before is kept for the
    // destructor.
    LogCapture() {
        lines = &got;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& text) {
            // `ctx.category` may be null; it is stored as an empty string then.
            if (lines) lines->push_back({QString::fromLatin1(ctx.category ? ctx.category : ""), text, type});
        });
    }
    // Restores the earlier handler and clears the pointer. It also resets the filter rules, so a
    // rule a test set (such as switching the camera category off) does not reach later tests.
    ~LogCapture() {
        qInstallMessageHandler(previous);
        lines = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
};

// A camera of a model outside the sensor table, described by SFNC features of its own: a square
// pixel, gain in dB, exposure in µs, 12-bit pixels only, and neither exposure mode, raw black
// level nor temperature.
void MakeOtherModel(MockCamera& cam, double pixelUm = 5.5) {
    // Removes the raw features a table model has, so the session has to use the float SFNC
    // features added below.
    for (const char* f : {"GainRaw", "ExposureTimeRaw", "ExposureMode", "BlackLevelRaw", "TemperatureAbs"})
        cam.RemoveFeature(f);
    cam.AddFloat("SensorPixelWidth", pixelUm, pixelUm, pixelUm, true);
    cam.AddFloat("SensorPixelHeight", pixelUm, pixelUm, pixelUm, true);
    cam.AddFloat("Gain", 0.0, 0.0, 10.0);
    // Exposure starts at 10000 µs with a range of 15 µs to 1 s.
    cam.AddFloat("ExposureTime", 10000.0, 15.0, 1.0e6, false, 1.0);
    // Only Mono8 and Mono12 are offered, so the configuration writes Mono12 (seen in the next
    // test's log).
    cam.SetEntries("PixelFormat", {"Mono8", "Mono12"});
}

// A model outside the caption table is identified only by equal, positive SensorPixelWidth and
// SensorPixelHeight. It is then listed and captioned by its own model name, and an unidentified
// camera is left out with a warning.
TEST_F(Session, OtherModelsAreIdentifiedByTheirOwnPixelSizeAndListedByTheirModelName) {
    struct Case {
        const char* what;
        std::function<void(MockCamera&)> features;
        bool identified;
        const char* model = "VX-640M";
    };
    // Adds only a pixel size to a camera that keeps the mock's default features.
    const auto ownPixel = [](MockCamera& c) {
        c.AddFloat("SensorPixelWidth", 3.45, 3.45, 3.45, true);
        c.AddFloat("SensorPixelHeight", 3.45, 3.45, 3.45, true);
    };
    const Case cases[] = {
        {"square pixel", [](MockCamera& c) { MakeOtherModel(c); }, true},
        {"no pixel size", [](MockCamera& c) { MakeOtherModel(c), c.RemoveFeature("SensorPixelHeight"); }, false},
        {"oblong pixel", [](MockCamera& c) { MakeOtherModel(c), c.AddFloat("SensorPixelHeight", 6.0, 6.0, 6.0, true); },
         false},
        {"no pixel", [](MockCamera& c) { MakeOtherModel(c, 0.0); }, false},
        {"table features, pixel size", ownPixel, true},
        // A table model's name without that camera's features: a camera of another model.
        {"table name, own features", [&](MockCamera& c) { MakeOtherModel(c); }, true, "A312F"},
        {"table name, no pixel size", [](MockCamera& c) { MakeOtherModel(c), c.RemoveFeature("SensorPixelWidth"); },
         false, "A312F"},
    };
    for (const Case& c : cases) {
        ScopedMockCameras cameras;
        cameras.Layer().AddCamera(MockSpec("Mock-1", "A102F", "1000"));
        // "SN 40-711" keeps only its digits, giving 40711 as the expected serial.
        auto other = cameras.Layer().AddCamera(MockSpec("Mock-2", c.model, "SN 40-711", 1394, 1042));
        c.features(*other);
        CVantrelDocLSData rec;
        bool open = false;
        CCameraSession s(rec, open, {});
        QStringList names, full;
        int current = -1;
        // Captures only what the listing and the open log.
        LogCapture log;
        ASSERT_TRUE(s.EnumerateCameras(names, full, &current)) << c.what;
        const QString model = QString::fromLatin1(c.model);
        // An identified second camera adds the entry "Model <model name>; S/N: 40711"; otherwise
        // only the A102F is listed.
        const QStringList expected = c.identified ? QStringList{QStringLiteral("Model 9164 (2/3\"); S/N: 1000"),
                                                                QStringLiteral("Model %1; S/N: 40711").arg(model)}
                                                  : QStringList{QStringLiteral("Model 9164 (2/3\"); S/N: 1000")};
        EXPECT_EQ(names, expected) << c.what;
        // A camera left out says why, at a level the camera's category shows by default.
        const bool warned = std::any_of(log.got.begin(), log.got.end(), [&](const auto& m) {
            return m.type == QtWarningMsg && m.category == QStringLiteral("vantrel.camera") && m.text.contains(model);
        });
        if (!c.identified) {
            EXPECT_TRUE(warned) << c.what;
        }
        // Opening Mock-2 succeeds exactly when the listing identified it.
        EXPECT_EQ(s.OpenCamera(QStringLiteral("Mock-2")), c.identified) << c.what;
        EXPECT_EQ(open, c.identified) << c.what;
        if (!c.identified) {
            EXPECT_EQ(rec.GetSensor(), QStringLiteral("N/A")) << c.what;
            EXPECT_EQ(rec.m_fPixelSize, 0.0f) << c.what;
            continue;
        }
        EXPECT_EQ(rec.GetSensor(), model) << c.what;
        EXPECT_EQ(rec.m_nCameraSerial, 40711) << c.what;
        // The record's pixel size is the camera's own SensorPixelWidth, 5.5 or 3.45 depending on
        // the case.
        EXPECT_FLOAT_EQ(rec.m_fPixelSize, float(other->Find("SensorPixelWidth").fvalue)) << c.what;
        EXPECT_EQ(rec.m_nWidth, 1392) << c.what;
        EXPECT_EQ(rec.m_nHeight, 1040) << c.what;
        EXPECT_EQ(s.GetGainCount(), 13) << c.what;
        // 10 is also what the update-rate table gives any caption outside its rows.
        EXPECT_EQ(s.GetMaxUpdateRate(), 10) << c.what;
    }
}

// A camera outside the table takes gain in dB, exposure in µs, and Mono12 pixels.
TEST_F(Session, AnOtherModelTakesGainInDecibelsExposureInMicrosecondsAndTwelveBitPixels) {
    auto cam = Add("Mock-1", "VX-640M", "7", 1394, 1042);
    MakeOtherModel(*cam);
    record.m_nGain = 4;
    // The record keeps exposure in 20 µs units, so 500 becomes 500 * 20 = 10000 µs in the log
    // below.
    record.m_nExposure = 500; // 10 ms
    // CW writes TriggerMode=Off and nothing for source or activation.
    record.m_nTriggerMode = TRIGGER_CW;
    ASSERT_TRUE(Make().OpenCamera(QString()));
    EXPECT_EQ(session->GetGainRoad(), GainRoad::Decibels);
    EXPECT_EQ(session->GetExposureRoad(), ExposureRoad::Microseconds);
    // There is no GainRaw, ExposureMode or BlackLevelRaw write, because those features were
    // removed. Gain goes out as a float.
    EXPECT_EQ(cam->Log(),
              (Log{"PixelFormat=Mono12", "OffsetX=0", "OffsetY=0", "Width=1392", "Height=1040", "Gain=4.000000",
                   "ExposureTime=10000.000000", "TriggerMode=Off", "AcquisitionMode=SingleFrame"}));
    // 15 µs .. 1 s: the whole 20 µs units inside, as far as the dialog's numbers reach.
    std::int16_t lo = 0, hi = 0;
    ASSERT_TRUE(session->GetExposureRange(&lo, &hi));
    // 15 µs rounds up to the first whole 20 µs unit, 1.
    EXPECT_EQ(lo, 1);
    // 1 s is 50000 units, past the int16_t maximum, so the top is held at 32767.
    EXPECT_EQ(hi, 32767);
    const std::size_t from = cam->Log().size();
    // 50 units * 20 µs = 1000 µs, inside the camera's range.
    EXPECT_TRUE(session->SetExposureRaw(50, false, false)); // 1 ms
    EXPECT_FALSE(session->SetExposureRaw(0, false, false)); // 0 µs is below the camera's 15 µs
    EXPECT_TRUE(session->SetExposureRaw(0, true, false));   // clamped to 20 µs
    // The clamped write stores unit 1 (20 µs) in the record.
    EXPECT_EQ(record.m_nExposure, 1);
    // Whole dB inside the camera's 0 .. 10 dB.
    std::uint16_t raw = 0;
    EXPECT_TRUE(session->ValidateGain(10, &raw));
    // On the decibel path the raw value equals the dB value.
    EXPECT_EQ(raw, 10);
    EXPECT_FALSE(session->SetCameraGain(11, false));
    EXPECT_TRUE(session->SetCameraGain(10, false));
    EXPECT_EQ(record.m_nGain, 10);
    // The refused gain of 11 and the refused exposure of 0 left no entry in the tail.
    EXPECT_EQ(Tail(cam, from), (Log{"ExposureTime=1000.000000", "ExposureTime=20.000000", "Gain=10.000000"}));
    // Without a temperature the camera is asked for its width whether it still answers.
    EXPECT_TRUE(session->OnDeviceRemoved());
    // The camera still answers, so it stays open.
    EXPECT_TRUE(deviceOpen);
    cam->Disappear();
    // Once the camera is gone the read fails, the session closes it, and the call still reports
    // true.
    EXPECT_TRUE(session->OnDeviceRemoved());
    EXPECT_FALSE(deviceOpen);
}

// The float exposure range is turned into raw 20 µs units that fit an int16_t. A range that cannot
// be expressed makes the exposure unusable, while the camera itself still opens.
TEST_F(CameraSession, AnOtherModelsExposureRangeInMicrosecondsIsTakenOnlyWhereRawUnitsReach) {
    struct Case {
        double minUs, maxUs;
        bool usable;
        std::int16_t lo, hi;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A minimum below 0 is clamped to unit 0; a huge maximum is capped at 32767.
    const Case cases[] = {
        {15.0, 1.0e6, true, 1, 32767}, {-1.0e300, 1.0e300, true, 0, 32767},
        {2.0e6, 3.0e6, false, 0, 0}, // the shortest exposure is beyond 16-bit raw units
        {1.0e30, 1.0e31, false, 0, 0}, {nan, 1.0e6, false, 0, 0},
        {1000.0, 10.0, false, 0, 0},
    };
    for (const Case& c : cases) {
        ScopedMockCameras cameras;
        auto cam = cameras.Layer().AddCamera(MockSpec("Mock-1", "VX-640M", "7", 8, 4));
        MakeOtherModel(*cam);
        // ExposureTime is added again with its value at the case's minimum.
        cam->AddFloat("ExposureTime", c.minUs, c.minUs, c.maxUs);
        CVantrelDocLSData rec;
        bool open = false;
        CCameraSession s(rec, open, {});
        // An exposure the camera cannot take leaves the camera usable, at its own exposure.
        ASSERT_TRUE(s.OpenCamera(QString())) << c.minUs;
        std::int16_t lo = 0, hi = 0;
        EXPECT_EQ(s.GetExposureRange(&lo, &hi), c.usable) << c.minUs;
        if (c.usable) {
            EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(c.lo, c.hi)) << c.minUs;
        }
        // Even a clamped write succeeds only where GetExposureRange found a usable range.
        EXPECT_EQ(s.SetExposureRaw(50, true, false), c.usable) << c.minUs;
    }
}

// An other model with integer GainRaw and ExposureTimeRaw uses the raw paths. Its raw gain range
// is spread evenly over the 13 dB steps.
TEST_F(Session, AnOtherModelsRawGainRangeIsSpreadOverTheDecibelSteps) {
    auto cam = Add("Mock-1", "VX-640M", "7", 8, 4);
    MakeOtherModel(*cam);
    cam->RemoveFeature("Gain");
    // A raw range of 100 to 1300 over 12 steps is 100 per dB.
    cam->AddInteger("GainRaw", 0, 100, 1300);
    cam->AddInteger("ExposureTimeRaw", 500, 1, 4095);
    ASSERT_TRUE(Make().OpenCamera(QString()));
    EXPECT_EQ(session->GetGainRoad(), GainRoad::RawSteps);
    EXPECT_EQ(session->GetExposureRoad(), ExposureRoad::Raw);
    // 0 dB gives 100, 6 dB gives 100 + 6 * 100 = 700, and 12 dB gives 1300.
    for (const auto& [dB, expected] : std::initializer_list<std::pair<int, int>>{{0, 100}, {6, 700}, {12, 1300}}) {
        std::uint16_t raw = 0;
        EXPECT_TRUE(session->ValidateGain(dB, &raw));
        EXPECT_EQ(raw, expected) << dB;
    }
    // 13 dB is past the last step; a null output pointer is accepted.
    EXPECT_FALSE(session->ValidateGain(13, nullptr));
    EXPECT_TRUE(session->SetExposureRaw(77, false, false));
    // On the raw exposure path the value is written as given, without unit conversion.
    EXPECT_EQ(cam->Log().back(), "ExposureTimeRaw=77");
    // A camera of the table keeps its own gain table and raw features.
    ASSERT_TRUE(session->CloseCamera());
    // A table model opened after an other model uses the gain table again, not the spread from
    // before.
    Add("Mock-2", "A641F");
    ASSERT_TRUE(session->OpenCamera(QStringLiteral("Mock-2")));
    EXPECT_EQ(session->GetGainRoad(), GainRoad::Table);
    EXPECT_EQ(session->GetGainCount(), 8);
    // Entry 7 is 500, the same raw value the gain-table test expects for A641F at 7 dB.
    EXPECT_EQ(session->GetGainTable()[7], 500);
}

// Range checks, clamping and refreshes of the setters on a usable camera. While a sampling run is
// on, every setter reports success and leaves the camera, the record and the hooks untouched.
TEST_F(Session, SettersActOnlyOnAUsableCamera) {
    auto cam = Add("Mock-1");
    ASSERT_TRUE(Make().OpenCamera(QString()));
    // The record is changed directly; the camera is not written.
    record.m_nExposure = 500;
    // Drops the open's wait and refresh, so the check below counts only the setters' refreshes.
    TakeEvents();
    std::int16_t min = 0, max = 0;
    ASSERT_TRUE(session->GetExposureRange(&min, &max));
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 4095);
    // Out of range without clamping fails, even with a refresh asked for.
    EXPECT_FALSE(session->SetExposureRaw(5000, false, true));
    EXPECT_FALSE(session->SetExposureRaw(0, false, true));
    // Clamping brings 5000 down to the 4095 maximum.
    EXPECT_TRUE(session->SetExposureRaw(5000, true, false));
    EXPECT_EQ(record.m_nExposure, 4095);
    EXPECT_TRUE(session->SetExposureRaw(65536 + 50, false, true)); // taken as 16 bits
    EXPECT_EQ(record.m_nExposure, 50);
    EXPECT_EQ(cam->Log().back(), "ExposureTimeRaw=50");
    EXPECT_TRUE(session->SetCameraGain(3, true));
    // One refresh from the exposure write with its third argument true and one from the gain
    // write; the failed writes sent none.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"refresh", "refresh"}));

    // A multi-sample run owns the camera: every setter reports success and changes nothing.
    sampling = true;
    const std::size_t logged = cam->Log().size();
    // Sampling makes the camera not ready, whereas the setters below still return true.
    EXPECT_FALSE(session->IsCameraReady());
    EXPECT_TRUE(session->SetCameraGain(7, true));
    EXPECT_TRUE(session->SetExposureRaw(99, false, true));
    session->SetTriggerMode(TRIGGER_EXTERNAL);
    std::uint16_t buffer[16] = {};
    EXPECT_TRUE(session->GrabTestFrame(10, 1, buffer, 16));
    EXPECT_TRUE(session->RunAutoSettings(buffer, 16, 4095));
    EXPECT_TRUE(session->ConfigureCamera());
    // The exposure range is still reported while sampling.
    ASSERT_TRUE(session->GetExposureRange(&min, &max));
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 4095);
    EXPECT_EQ(cam->Log().size(), logged);
    EXPECT_EQ(record.m_nGain, 3);
    EXPECT_EQ(record.m_nExposure, 50);
    // The trigger stays at CW although SetTriggerMode asked for external.
    EXPECT_EQ(record.m_nTriggerMode, TRIGGER_CW);
    EXPECT_TRUE(TakeEvents().empty());
}

// Changing the trigger turns collection off, writes the trigger features, waits, and turns
// collection back on.
TEST_F(Session, TriggerChangeStopsCollectionWaitsAndResumes) {
    auto cam = Add("Mock-1");
    record.m_nExposure = 500;
    ASSERT_TRUE(Make().OpenCamera(QString()));
    TakeEvents();
    // Collection is on, so the change has to switch it off and on.
    collecting = true;
    std::size_t mark = cam->Log().size();
    session->SetTriggerMode(TRIGGER_EXTERNAL);
    EXPECT_EQ(record.m_nTriggerMode, TRIGGER_EXTERNAL);
    EXPECT_EQ(Tail(cam, mark), (Log{"TriggerMode=On", "TriggerSource=Line1", "TriggerActivation=RisingEdge"}));
    // With 500 units (10 ms) the wait is twice 10 ms plus 100 ms, 120.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"off", "wait 120", "on"}));

    mark = cam->Log().size();
    session->SetTriggerMode(7); // no such mode: CW
    EXPECT_EQ(record.m_nTriggerMode, TRIGGER_CW);
    EXPECT_EQ(Tail(cam, mark), Log{"TriggerMode=Off"});
    TakeEvents();

    // A camera error ends the change with collection off.
    cam->FailFeature("TriggerSource");
    session->SetTriggerMode(TRIGGER_EXTERNAL);
    EXPECT_FALSE(collecting);
    // Collection is switched off and neither resumed nor waited for.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"off"});
}

// On a device change the open camera is read. If it answers, it and collection are left as they
// were; if it does not, it is closed.
TEST_F(Session, DeviceChangeKeepsAnAnsweringCameraAndClosesALostOne) {
    auto cam = Add("Mock-1");
    ASSERT_TRUE(Make().OpenCamera(QString()));
    collecting = true;
    // The camera still answers: open and collecting stay true.
    EXPECT_TRUE(session->OnDeviceRemoved());
    EXPECT_TRUE(deviceOpen);
    EXPECT_TRUE(collecting);
    cam->Disappear();
    EXPECT_TRUE(session->OnDeviceRemoved());
    EXPECT_FALSE(deviceOpen);
    EXPECT_FALSE(session->HasDevice());
    // Comment trimmed: closing the lost camera also turned collection off.
    EXPECT_FALSE(collecting); // closing switched collection off
    // With no device, the call still returns true.
    EXPECT_TRUE(session->OnDeviceRemoved());

    // A new camera is added and opened with an empty name. Its temperature read fails next, which
    // also counts as lost.
    auto other = Add("Mock-2");
    ASSERT_TRUE(session->OpenCamera(QString()));
    other->FailFeature("TemperatureAbs");
    EXPECT_TRUE(session->OnDeviceRemoved());
    EXPECT_FALSE(session->HasDevice());
}

// A usable camera gives its own rate. Otherwise the rate comes from the sensor caption stored in
// the record, by table row.
TEST_F(Session, HighestUpdateRateFollowsTheCameraOrTheStoredSensor) {
    Add("Mock-1");
    ASSERT_TRUE(Make().OpenCamera(QString()));
    // The open A102F gives 10.
    EXPECT_EQ(session->GetMaxUpdateRate(), 10);
    sampling = true; // not usable: the stored caption's row
    // While sampling, the stored A102F caption's row gives 11.
    EXPECT_EQ(session->GetMaxUpdateRate(), 11);
    sampling = false;
    session->CloseCamera();
    // Captions outside the three rows, "N/A" included, give 10.
    for (auto [caption, rate] : {std::pair{"9137 (1/2\")", 35},
                                 {"9182 (1/1.8\")", 8},
                                 {"9164 (2/3\")", 11},
                                 {"N/A", 10},
                                 {"something else", 10}}) {
        record.SetSensor(QString::fromUtf8(caption));
        EXPECT_EQ(session->GetMaxUpdateRate(), rate) << caption;
    }
}

// Frames can only be grabbed after PrepareGrab and StartAcquisition. Each frame arrives bottom row
// first, and StopGrab ends the grab until it is prepared again.
TEST_F(Session, GrabHandsFramesBottomRowFirstWithoutBlocking) {
    auto cam = Add("Mock-1", "A102F", "1", 4, 4);
    ASSERT_TRUE(Make().OpenCamera(QString()));
    std::uint16_t dest[16] = {};
    // Not prepared: no frame, with a 0 ms wait.
    EXPECT_FALSE(session->RetrieveFrame(dest, sizeof dest, 0, RETRIEVE_SINGLE_WAIT)); // not prepared
    EXPECT_FALSE(session->StartAcquisition());
    ASSERT_TRUE(session->PrepareGrab());
    EXPECT_TRUE(session->IsGrabPrepared());
    // Prepared, but no frame has been queued.
    EXPECT_FALSE(session->RetrieveFrame(dest, sizeof dest, 0, RETRIEVE_SINGLE_WAIT)); // nothing yet
    cam->QueueFrame({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_FALSE(session->RetrieveFrame(dest, sizeof dest, 0, RETRIEVE_SINGLE_WAIT)); // single frame not started
    ASSERT_TRUE(session->StartAcquisition());
    ASSERT_TRUE(session->RetrieveFrame(dest, sizeof dest, 0, RETRIEVE_SINGLE_WAIT));
    // A 4 x 4 frame with rows 1-4, 5-8, 9-12 and 13-16 is stored with the last row first.
    EXPECT_EQ(std::vector<std::uint16_t>(dest, dest + 16),
              (std::vector<std::uint16_t>{13, 14, 15, 16, 9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}));

    // A failed grab gives no frame, and every buffer keeps coming back.
    cam->QueueFailedGrab();
    ASSERT_TRUE(session->StartAcquisition());
    EXPECT_FALSE(session->RetrieveFrame(dest, sizeof dest, 0, RETRIEVE_SINGLE_WAIT));
    // Six more grabs succeed after the failed one, each returning its own frame.
    for (std::uint16_t i = 0; i < 6; ++i) {
        cam->QueueFrame(std::vector<std::uint16_t>(16, std::uint16_t(100 + i)));
        ASSERT_TRUE(session->StartAcquisition());
        ASSERT_TRUE(session->RetrieveFrame(dest, sizeof dest, 0, RETRIEVE_SINGLE_WAIT)) << i;
        EXPECT_EQ(dest[0], 100 + i);
    }
    // StopGrab unprepares the grab, so start and retrieve fail afterwards.
    session->StopGrab();
    EXPECT_FALSE(session->IsGrabPrepared());
    EXPECT_FALSE(session->StartAcquisition());
    // Even an infinite wait returns false at once when nothing is prepared.
    EXPECT_FALSE(session->RetrieveFrame(dest, sizeof dest, kWaitInfinite, RETRIEVE_WAIT_AGAIN));
    // The grab can be prepared again, and closing stops it.
    ASSERT_TRUE(session->PrepareGrab());
    // Closing a camera whose grab is prepared succeeds.
    EXPECT_TRUE(session->CloseCamera());
}

// The error message carries the error's text, its code as eight hex digits, and the number passed
// as the second argument. SerialFromText keeps only digits.
TEST_F(CameraSession, ErrorTextAndSerialNumbers) {
    EXPECT_EQ(CCameraSession::FormatCameraError(CameraError("Feature 'GainRaw' not found", kErrorNotFound), 42),
              QStringLiteral("Error Feature 'GainRaw' not found (0x80000002) at 42. Contact Quorial Inc."));
    // Text without digits gives 0. Twelve digits give only their last nine, 456789012.
    for (auto [text, serial] :
         {std::pair{"21345", 21345}, {"SN-0042", 42}, {"none", 0}, {"", 0}, {"123456789012", 456789012}})
        EXPECT_EQ(SerialFromText(text), serial) << text;
    QString caption;
    EXPECT_TRUE(CCameraSession::CaptionFromModel(QStringLiteral("A312F"), &caption));
    EXPECT_EQ(caption, QStringLiteral("9137 (1/2\")"));
    // A model missing from the caption table returns false.
    EXPECT_FALSE(CCameraSession::CaptionFromModel(QStringLiteral("acA1300"), &caption));
}

// Auto settings raise gain first at the shortest exposure, then search the exposure. Collection is
// switched off during the search and resumed at the end, and the result is written to the camera
// and the record.
TEST_F(Session, AutoSettingsSearchesGainThenExposure) {
    auto cam = Add("Mock-1", "A102F", "1", 4, 4);
    record.m_nExposure = 500;
    ASSERT_TRUE(Make().OpenCamera(QString()));
    // Collection is on, so the search must switch it off and back on.
    collecting = true;
    TakeEvents();
    // Peaks: 100 at the shortest exposure without gain asks for 12 dB (20 log10(3890.25 / 100)
    // = 31, at most 12); 400 there with 12 dB; saturated at the longest exposure, which steps
    // down to 4095 - 2530 = 1565; 2000 there interpolates to 1 + 3411 = 3412; 3800 ends.
    for (std::uint16_t p : {100, 400, 4095, 2000, 3800}) cam->QueueFrame(PeakFrame(p));
    std::uint16_t buffer[16] = {};
    // 4095 is the saturation level passed in; the peaks in the comment above are compared against
    // it.
    ASSERT_TRUE(session->RunAutoSettings(buffer, 16, 4095));
    EXPECT_EQ(record.m_nGain, 12);
    EXPECT_EQ(record.m_nExposure, 3412);
    // All five queued frames were used, so the search took exactly five test frames.
    EXPECT_EQ(cam->FramesLeft(), 0u);
    // The search releases the grab it used.
    EXPECT_FALSE(session->IsGrabPrepared());
    const Log log = cam->Log();
    EXPECT_EQ(Log(log.end() - 2, log.end()), (Log{"GainRaw=499", "ExposureTimeRaw=3412"}));
    // The first wait is 120: 10 ms twice plus 100 ms. The last is 236: 3412 units * 20 µs = 68.24
    // ms, twice plus 100 ms gives 236.48, shown as 236.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"off", "wait 120", "refresh", "refresh", "wait 236", "on"}));

    // A beam that saturates at the shortest exposure and 0 dB ends there.
    for (std::uint16_t p : {4095, 4095}) cam->QueueFrame(PeakFrame(p));
    ASSERT_TRUE(session->RunAutoSettings(buffer, 16, 4095));
    EXPECT_EQ(record.m_nGain, 0);
    // Exposure unit 1 is the shortest exposure and 0 dB is no gain: nothing is left to lower.
    EXPECT_EQ(record.m_nExposure, 1);
    EXPECT_EQ(cam->FramesLeft(), 0u);

    // A failed test frame ends the search with collection off.
    TakeEvents();
    // Starting the acquisition fails, so the first test frame cannot be taken.
    cam->FailFeature("AcquisitionStart");
    EXPECT_FALSE(session->RunAutoSettings(buffer, 16, 4095));
    EXPECT_FALSE(collecting);
    // The grab is released on the failure path too.
    EXPECT_FALSE(session->IsGrabPrepared());
}

// ------------------------------------------------------------------------------ the document

namespace {

using docfixture::NullTimers;
using docfixture::RecordingView;
// Counts each modal run and hands the dialog to `onModal`. The default rejects at once, so a
// command that opens a dialog never blocks a test.
class TestDoc : public CVantrelDoc {
public:
    std::function<int(QDialog&)> onModal = [](QDialog&) { return int(QDialog::Rejected); };
    int modalRuns = 0;

protected:
    int RunModal(QDialog& dlg) override {
        ++modalRuns;
        return onModal(dlg);
    }
};

// A document test whose cameras default to a 64 x 48 A102F.
class CameraDocument : public docfixture::MockCameraDocumentTest {
protected:
    std::shared_ptr<MockCamera> Add(std::string name, std::string model = "A102F", std::string serial = "1000",
                                    int w = 64, int h = 48) {
        return AddCamera(MockSpec(std::move(name), std::move(model), std::move(serial), w, h));
    }
};

} // namespace

// The document opens the first camera on construction. While sampling, its camera calls report
// success without reaching the camera, listing fails and the presence check shows an error.
TEST_F(CameraDocument, ConstructionOpensTheFirstCameraAndASampleRunMakesItUnusable) {
    auto cam = Add("Mock-1");
    TestDoc doc;
    EXPECT_TRUE(doc.m_bDeviceOpen);
    EXPECT_TRUE(doc.IsCameraReady());
    int size[2];
    doc.GetFrameSize(size);
    EXPECT_EQ(size[0], 64);
    EXPECT_EQ(size[1], 48);
    EXPECT_EQ(doc.GetPixelCount(), 64u * 48u);
    EXPECT_EQ(doc.GetMaxUpdateRate(), 10);
    ScriptedMessageBoxes boxes;
    // Passes, and shows no box, while the camera is usable.
    EXPECT_TRUE(doc.CheckCameraPresent());

    doc.m_bSampling = true;
    const std::size_t logged = cam->Log().size();
    EXPECT_FALSE(doc.IsCameraReady());
    EXPECT_TRUE(doc.SetCameraGain(3, true));
    EXPECT_TRUE(doc.SetExposureRaw(77, false, true));
    EXPECT_TRUE(doc.GrabTestFrame(5, 1));
    EXPECT_TRUE(doc.RunAutoSettings());
    // The trigger command changes nothing while sampling (see the CW check below).
    doc.OnCommand(ID_TRIGGER_EXTERNAL);
    doc.OnCommand(ID_BANDWIDTH);
    int current = -1;
    // Listing is refused while sampling.
    EXPECT_FALSE(doc.EnumerateCameras(&current));
    EXPECT_EQ(cam->Log().size(), logged);
    EXPECT_EQ(doc.m_nGain, 0);
    EXPECT_EQ(doc.m_nTriggerMode, TRIGGER_CW);
    EXPECT_EQ(doc.GetMaxUpdateRate(), 11);
    // The presence check shows the second box counted below.
    EXPECT_FALSE(doc.CheckCameraPresent());
    // The bandwidth command is refused with its own message.
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls[0].text, QStringLiteral("Error while setting the bandwidth."));
    EXPECT_EQ(boxes.calls[1].text,
              QStringLiteral("The Vantrel IEEE 1394 camera is not present or it was not properly configured!"));
    EXPECT_EQ(boxes.calls[1].caption, QStringLiteral("Data Acquisition Error"));
    EXPECT_EQ(boxes.calls[1].type, 0x2020u);
    EXPECT_EQ(doc.GetHoldCount(), 1); // the message box's own 500 ms hold; the check's hold is released
    doc.m_bSampling = false;
}

// With no camera the document keeps "N/A" and 0, refuses to collect, and the settings dialog opens
// read-only.
TEST_F(CameraDocument, WithoutACameraCollectionAsksAndTheSettingsDialogOnlyShows) {
    TestDoc doc;
    EXPECT_FALSE(doc.m_bDeviceOpen);
    QString sensor;
    // GetSensorName returns its argument, filled with the caption.
    EXPECT_EQ(*doc.GetSensorName(&sensor), QStringLiteral("N/A"));
    EXPECT_EQ(doc.m_fPixelSize, 0.0f);
    EXPECT_EQ(doc.GetMaxUpdateRate(), 10);
    ScriptedMessageBoxes boxes;
    doc.SetGlobalDataCollection(true);
    // The request to collect is refused and explained in a box.
    EXPECT_FALSE(doc.GetGlobalDataCollection());
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].caption, QStringLiteral("Data Acquisition Error"));

    // Set directly on the document, to see what the read-only dialog shows.
    doc.m_nGain = 4;
    doc.m_nExposure = 300;
    doc.onModal = [&](QDialog& d) {
        auto& dlg = dynamic_cast<CCameraSettingsDlg&>(d);
        EXPECT_EQ(dlg.GainEdit()->text(), "4");
        // 300 units * 0.02 ms = 6.00 ms.
        EXPECT_EQ(dlg.ExposureEdit()->text(), "6.00");
        EXPECT_TRUE(dlg.GainEdit()->isReadOnly());
        EXPECT_TRUE(dlg.ExposureEdit()->isReadOnly());
        for (QWidget* w : std::initializer_list<QWidget*>{dlg.GainSlider(), dlg.ExposureSlider(), dlg.GainSpin(),
                                                          dlg.ExposureSpin(), dlg.AutoButton(), dlg.OkButton()})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // The slider ranges still span the A102F's raw 1 to 4095 and 0 to 12 dB.
        EXPECT_EQ(dlg.ExposureSlider()->minimum(), 1);
        EXPECT_EQ(dlg.ExposureSlider()->maximum(), 4095);
        EXPECT_EQ(dlg.GainSlider()->maximum(), 12);
        // 4095 * 0.02 ms = 81.90 ms.
        EXPECT_EQ(dlg.ExposureMaxLabel()->text(), "81.90 ms");
        return int(QDialog::Rejected);
    };
    doc.OnCommand(ID_CAMERA_SETTINGS);
    EXPECT_EQ(doc.modalRuns, 1);
    // The rejected read-only dialog left both values unchanged.
    EXPECT_EQ(doc.m_nGain, 4);
    EXPECT_EQ(doc.m_nExposure, 300);
}

// Each edit, slider or spin change is written to the camera at once. Rejecting restores the values
// held when the dialog opened; accepting keeps them.
TEST_F(CameraDocument, CameraSettingsDialogAppliesAtOnceAndCancelRestores) {
    auto cam = Add("Mock-1");
    TestDoc doc;
    ASSERT_TRUE(doc.SetCameraGain(2, false));
    ASSERT_TRUE(doc.SetExposureRaw(500, false, false));
    ScriptedMessageBoxes boxes;
    // The text of the most recent box, or an empty string if none was shown.
    const auto lastBox = [&] { return boxes.calls.empty() ? QString() : boxes.calls.back().text; };
    doc.onModal = [&](QDialog& d) {
        auto& dlg = dynamic_cast<CCameraSettingsDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), "Camera Settings");
        EXPECT_EQ(dlg.GainEdit()->text(), "2");
        EXPECT_EQ(dlg.GainSlider()->value(), 10); // 12 - 2: the top is the highest gain
        EXPECT_EQ(dlg.GainMaxLabel()->text(), "12 dB");
        EXPECT_EQ(dlg.GainMinLabel()->text(), "0 dB");
        // 500 units * 0.02 ms = 10.00 ms.
        EXPECT_EQ(dlg.ExposureEdit()->text(), "10.00");
        // The exposure slider is inverted: value = 1 + 4095 - raw, so 500 sits at 3596.
        EXPECT_EQ(dlg.ExposureSlider()->value(), 1 + 4095 - 500);
        EXPECT_EQ(dlg.ExposureMaxLabel()->text(), "81.90 ms");
        EXPECT_EQ(dlg.ExposureMinLabel()->text(), "0.02 ms");
        EXPECT_EQ(dlg.ExposureSpin()->Pos(), 500);

        // 1.00 ms / 0.02 ms = 50 units, written at once.
        dlg.ExposureEdit()->setText("1.00");
        EXPECT_EQ(cam->Log().back(), "ExposureTimeRaw=50");
        EXPECT_EQ(doc.GetExposureRaw(), 50);
        EXPECT_EQ(dlg.ExposureSlider()->value(), 1 + 4095 - 50);
        // 0.019 ms is raw 0, below the minimum: the controls show it, the camera does not get it.
        const std::size_t logged = cam->Log().size();
        dlg.ExposureEdit()->setText("0.019");
        EXPECT_EQ(cam->Log().size(), logged);
        EXPECT_EQ(doc.GetExposureRaw(), 50);
        EXPECT_EQ(dlg.ExposureSpin()->Pos(), 0);
        // Raw 0 would put the slider at 4096, past its maximum of 4095, so it stops there.
        EXPECT_EQ(dlg.ExposureSlider()->value(), 4095);
        dlg.ExposureEdit()->setText("abc");
        EXPECT_EQ(lastBox(), "Please enter a number.");
        EXPECT_EQ(boxes.calls.back().type, vantrel::MB_OK | vantrel::MB_ICONEXCLAMATION);
        dlg.ExposureEdit()->setText("100");
        // The range shown runs from the shortest exposure, 0.02 ms, to the longest, 81.9 ms.
        EXPECT_EQ(lastBox(), "Please enter a number between 0.02 and 81.9.");
        // Neither bad entry reached the camera.
        EXPECT_EQ(cam->Log().size(), logged);
        dlg.ExposureEdit()->setText("1.00");
        // One spin step is one 20 µs unit: 50 becomes 51, shown as 1.02.
        dlg.ExposureSpin()->Step(+1);
        EXPECT_EQ(dlg.ExposureEdit()->text(), "1.02");
        EXPECT_EQ(doc.GetExposureRaw(), 51);
        dlg.ExposureEdit()->setText("81.90");
        dlg.ExposureSpin()->Step(+1); // held at the maximum
        EXPECT_EQ(dlg.ExposureEdit()->text(), "81.90");

        dlg.GainEdit()->setText("13");
        EXPECT_EQ(lastBox(), "Please enter an integer between 0 and 12.");
        dlg.GainEdit()->setText("12");
        // 12 dB goes out as raw 499 and moves the gain slider to 12 - 12 = 0.
        EXPECT_EQ(cam->Log().back(), "GainRaw=499");
        EXPECT_EQ(dlg.GainSlider()->value(), 0);
        // Slider 12 is 12 - 12 = 0 dB, raw 192.
        dlg.GainSlider()->setValue(12);
        EXPECT_EQ(dlg.GainEdit()->text(), "0");
        EXPECT_EQ(cam->Log().back(), "GainRaw=192");
        dlg.GainSpin()->Step(+1);
        EXPECT_EQ(dlg.GainEdit()->text(), "1");
        EXPECT_EQ(doc.GetCameraGain(), 1);
        // Slider 1 + 4095 - 250 is raw 250, 5.00 ms.
        dlg.ExposureSlider()->setValue(1 + 4095 - 250);
        EXPECT_EQ(dlg.ExposureEdit()->text(), "5.00");
        EXPECT_EQ(doc.GetExposureRaw(), 250);
        return int(QDialog::Rejected);
    };
    std::size_t mark = cam->Log().size();
    doc.OnCommand(ID_CAMERA_SETTINGS);
    // Rejecting restored the 2 dB and 500 units held before the dialog.
    EXPECT_EQ(doc.GetCameraGain(), 2);
    EXPECT_EQ(doc.GetExposureRaw(), 500);
    const Log log = cam->Log();
    // The restore writes both values back; 259 is the raw value for 2 dB.
    EXPECT_EQ(Log(log.end() - 2, log.end()), (Log{"GainRaw=259", "ExposureTimeRaw=500"}));

    // OK keeps what the dialog set.
    doc.onModal = [&](QDialog& d) {
        dynamic_cast<CCameraSettingsDlg&>(d).GainEdit()->setText("4");
        return int(QDialog::Accepted);
    };
    mark = cam->Log().size();
    doc.OnCommand(ID_CAMERA_SETTINGS);
    // Accepting writes nothing beyond the dialog's own change (4 dB, raw 320).
    EXPECT_EQ(Tail(cam, mark), Log{"GainRaw=320"});

    // The camera refusing: the dialog's own messages, and the edits show the document's values.
    doc.onModal = [&](QDialog& d) {
        auto& dlg = dynamic_cast<CCameraSettingsDlg&>(d);
        // Both raw features now fail, so every write the dialog makes fails.
        cam->FailFeature("GainRaw");
        cam->FailFeature("ExposureTimeRaw");
        dlg.GainEdit()->setText("5");
        EXPECT_EQ(lastBox(), "Error setting the gain");
        // A refused write puts the document's value back into the edit: 4 dB, and for exposure 500
        // units, 10.00 ms.
        EXPECT_EQ(dlg.GainEdit()->text(), "4");
        dlg.ExposureEdit()->setText("2.00");
        EXPECT_EQ(lastBox(), "Error setting the exposure");
        EXPECT_EQ(dlg.ExposureEdit()->text(), "10.00");
        return int(QDialog::Accepted);
    };
    doc.OnCommand(ID_CAMERA_SETTINGS);
}

// While the settings are being tracked, the settings command first asks whether to stop tracking.
// Only a yes turns tracking off and opens the dialog.
TEST_F(CameraDocument, CameraSettingsAskFirstWhileTrackingTheSettings) {
    Add("Mock-1");
    TestDoc doc;
    doc.m_bTrackSettings = 1;
    {
        // The scripted answer is no.
        ScriptedMessageBoxes boxes({vantrel::IDNO});
        doc.OnCommand(ID_CAMERA_SETTINGS);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text,
                  QStringLiteral("The system is currently automatically tracking the camera settings.\nDo you want to "
                                 "turn this feature off and manually adjust the settings?"));
        EXPECT_EQ(boxes.calls[0].type, vantrel::MB_YESNO | vantrel::MB_ICONEXCLAMATION);
        // After a no the dialog never opens and tracking stays on.
        EXPECT_EQ(doc.modalRuns, 0);
        EXPECT_TRUE(doc.GetTrackSettings());
    }
    // This time the answer is yes.
    ScriptedMessageBoxes boxes({vantrel::IDYES});
    doc.OnCommand(ID_CAMERA_SETTINGS);
    EXPECT_EQ(doc.modalRuns, 1);
    EXPECT_FALSE(doc.GetTrackSettings());
    EXPECT_FALSE(doc.CheckSettingsTracking());
}

// Choosing the camera already open changes nothing. Choosing another reopens the document on it,
// with new frame data, sensor and crosshair state. Accepting with no selection shows "Error!".
TEST_F(CameraDocument, CameraSelectionSwitchesToAnotherCameraOnly) {
    auto first = Add("Mock-1", "A102F", "1000", 64, 48);
    auto second = Add("Mock-2", "A641F", "2000", 32, 24);
    TestDoc doc;
    RecordingView view;
    doc.AddView(&view);
    const std::size_t logged = first->Log().size();
    int pick = 0;
    // Checks the list, selects `pick`, and accepts so the dialog's own result is returned.
    doc.onModal = [&](QDialog& d) {
        auto& dlg = dynamic_cast<CCameraSelectionDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), "Camera Selection");
        EXPECT_EQ(dlg.List()->count(), 2);
        EXPECT_EQ(dlg.List()->itemText(0), QStringLiteral("Model 9164 (2/3\"); S/N: 1000"));
        EXPECT_EQ(dlg.List()->itemText(1), QStringLiteral("Model 9182 (1/1.8\"); S/N: 2000"));
        EXPECT_EQ(dlg.List()->currentIndex(), 0); // the open camera is preselected
        dlg.List()->setCurrentIndex(pick);
        dlg.accept();
        return dlg.result();
    };
    // The camera already open: nothing happens.
    doc.OnCommand(ID_CAMERA_SELECTION);
    EXPECT_EQ(first->Log().size(), logged);
    EXPECT_TRUE(view.hints.empty());
    // The original camera is still open.
    EXPECT_TRUE(doc.GetCameraSession().HasDevice());

    // Crosshair and area state set beforehand, so the switch can be seen to reset it.
    doc.m_nCrossHairMode = 2;
    doc.m_ptUserCross = {5, 6};
    doc.m_bAreaChanged = 1;
    pick = 1;
    // Picking the second entry opens Mock-2.
    doc.OnCommand(ID_CAMERA_SELECTION);
    EXPECT_FALSE(second->Log().empty());
    EXPECT_EQ(doc.GetSensor(), QStringLiteral("9182 (1/1.8\")"));
    EXPECT_EQ(doc.GetGainCount(), 8);
    int size[2];
    doc.GetFrameSize(size);
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 24);
    EXPECT_EQ(doc.GetPixelCount(), 32u * 24u);
    // A background buffer exists for the new frame size.
    ASSERT_TRUE(doc.m_pBackground);
    // The calibration status is reset to DATE_NULL.
    EXPECT_EQ(doc.m_dtCalibrationStatus, DATE_NULL);
    // AutoTrack (on by default) finds the beam again: no beam yet, the crosshair starts afresh.
    EXPECT_EQ(doc.m_bAreaChanged, 0);
    EXPECT_EQ(doc.m_ptUserCross.x, 0);
    EXPECT_EQ(doc.m_ptUserCross.y, 0);
    // The views received a WM_SETTINGSCHANGED hint with 2.
    EXPECT_NE(std::find(view.hints.begin(), view.hints.end(), MakeHint(WM_SETTINGSCHANGED, 2)), view.hints.end());

    // No selection where there was one: "Error!".
    ScriptedMessageBoxes boxes;
    pick = -1;
    doc.onModal = [&](QDialog& d) {
        auto& dlg = dynamic_cast<CCameraSelectionDlg&>(d);
        // The camera now open, Mock-2, is preselected.
        EXPECT_EQ(dlg.List()->currentIndex(), 1);
        dlg.List()->setCurrentIndex(-1);
        dlg.accept();
        return dlg.result();
    };
    doc.OnCommand(ID_CAMERA_SELECTION);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Error!")});
    doc.RemoveView(&view);

    // Without names the dialog's OK is disabled.
    doc.m_lstCameraNames.clear();
    // A selection dialog built with an empty name list and no current index.
    CCameraSelectionDlg empty(doc, -1);
    EXPECT_FALSE(empty.OkButton()->isEnabled());
}

namespace {
// A view with the file window kind, made by the template for each document frame.
class FileView : public CZelkView {
public:
    FileView() : CZelkView(WK_RUDUROVFILE) {}
};
} // namespace

// Opening a data file moves the single camera connection to the new document, which applies the
// file's gain and exposure. A document that handed its camera over can take it back with its own
// settings.
TEST_F(CameraDocument, FileOpenHandsTheOpenCameraToTheFilesDocument) {
    // A camera that answers one connection only, as a GigE Vision camera does.
    camerakit::MockCameraSpec spec = MockSpec("Mock-1", "A102F", "1000", 64, 48);
    // The mock admits only one connection at a time, so a second open while the first document
    // holds it would fail.
    spec.oneController = true;
    auto cam = AddCamera(spec);
    ScriptedMessageBoxes boxes;
    CZelkMultiDocTemplate tmpl{static_cast<unsigned>(WK_RUDUROVFILE), QString(),
                               [] { return std::make_unique<CVantrelDoc>(); }, [] { return new FileView; }};
    // Documents opened from a file are created with CVantrelDoc::Start::ForLoad.
    tmpl.SetFileDocumentFactory([] { return std::make_unique<CVantrelDoc>(CVantrelDoc::Start::ForLoad); });
    CZelkFrame frame;
    frame.SetWindowKind(WK_RUDUROVFILE, &tmpl, 1, 0);
    frame.SetDocumentSection(WK_FGDAQ, true, true);
    frame.CreateMainWindow();
    auto* doc = dynamic_cast<CVantrelDoc*>(frame.CreateNewDocument(tmpl));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(frame.CreateNewFrame(WK_RUDUROVFILE, doc), nullptr);
    ASSERT_TRUE(doc->IsCameraReady());
    ASSERT_TRUE(doc->SetCameraGain(5, false));
    ASSERT_TRUE(doc->SetExposureRaw(300, false, false));
    // The saved file holds gain 5 and exposure 300.
    const QString path = tmp.filePath(QStringLiteral("camera.zvd"));
    ASSERT_TRUE(frame.SaveDataFile(path));
    // The live document moves to other values and collects, so the loaded document's values and
    // collection state can be told apart.
    ASSERT_TRUE(doc->SetCameraGain(2, false));
    ASSERT_TRUE(doc->SetExposureRaw(100, false, false));
    doc->SetGlobalDataCollection(true);

    // The file's document has the camera, with the file's gain and exposure on it.
    const std::size_t logged = cam->Log().size();
    auto* loaded = dynamic_cast<CVantrelDoc*>(frame.OpenDataFile(path));
    ASSERT_NE(loaded, nullptr);
    // On failure the box texts are printed, joined with '|'.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_NE(loaded, doc);
    EXPECT_TRUE(loaded->IsCameraReady());
    EXPECT_EQ(loaded->m_nGain, 5);
    EXPECT_EQ(loaded->m_nExposure, 300);
    const Log tail = Tail(cam, logged);
    // Both of the file's values were written after the open: 348 is the raw value for 5 dB, and
    // 300 is the exposure.
    EXPECT_EQ(std::find(tail.rbegin(), tail.rend(), "GainRaw=348") != tail.rend() &&
                  std::find(tail.rbegin(), tail.rend(), "ExposureTimeRaw=300") != tail.rend(),
              true);
    // Still one connection: the camera moved rather than being opened twice.
    EXPECT_EQ(cam->connections_, 1);
    // The loaded document does not collect, although the first one did.
    EXPECT_FALSE(loaded->GetGlobalDataCollection());

    // A document that handed its camera over and is kept (the file was refused) opens it again
    // with its own settings and collects again.
    loaded->SetGlobalDataCollection(true);
    // Handing over returns the camera's full name and drops the connection.
    EXPECT_EQ(loaded->HandOverCamera(), QStringLiteral("Mock-1"));
    EXPECT_EQ(cam->connections_, 0);
    EXPECT_FALSE(loaded->IsCameraReady());
    // ShowKeptState reopens the camera and resumes the collection that was on before the handover.
    loaded->ShowKeptState();
    EXPECT_TRUE(loaded->IsCameraReady());
    EXPECT_TRUE(loaded->GetGlobalDataCollection());
    EXPECT_EQ(cam->connections_, 1);
    loaded->SetGlobalDataCollection(false);
    frame.CloseAllDocuments();
    // Closing all documents releases the last connection.
    EXPECT_EQ(cam->connections_, 0);
}

// The bandwidth dialog stops collection while open. An accepted value from 4 to 4096 is written as
// PacketSize, and collection resumes afterwards, even when the write fails.
TEST_F(CameraDocument, BandwidthSetsThePacketSizeAndReportsCameraErrors) {
    auto cam = Add("Mock-1");
    TestDoc doc;
    doc.SetGlobalDataCollection(true);
    ASSERT_TRUE(doc.GetGlobalDataCollection());
    ScriptedMessageBoxes boxes;
    doc.onModal = [&](QDialog& d) {
        auto& dlg = dynamic_cast<C1394BandwidthDlg&>(d);
        EXPECT_EQ(dlg.windowTitle(), "Bandwidth");
        EXPECT_FALSE(doc.GetGlobalDataCollection()); // off while the dialog is open
        // The edit starts at 4096.
        EXPECT_EQ(dlg.Edit()->text(), "4096");
        dlg.Edit()->setText("5000");
        // 5000 is past 4096, so accept is refused: the result stays 0 and a range message is
        // shown.
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(boxes.texts().value(0), QStringLiteral("Please enter an integer between 4 and 4096."));
        dlg.Edit()->setText("2048");
        dlg.accept();
        return dlg.result();
    };
    const std::size_t mark = cam->Log().size();
    doc.OnCommand(ID_BANDWIDTH);
    const Log set = Tail(cam, mark);
    // The accepted 2048 went out as PacketSize.
    EXPECT_NE(std::find(set.begin(), set.end(), "PacketSize=2048"), set.end());
    // Collection resumed after the dialog.
    EXPECT_TRUE(doc.GetGlobalDataCollection());

    cam->FailFeature("PacketSize");
    doc.OnCommand(ID_BANDWIDTH);
    EXPECT_EQ(boxes.texts().back(), QStringLiteral("Error while setting the bandwidth."));
    // The failed write shows a plain OK box.
    EXPECT_EQ(boxes.calls.back().type, vantrel::MB_OK);
    // Collection is back on after the failed write too.
    EXPECT_TRUE(doc.GetGlobalDataCollection());
}

// The document's grab wrappers pass through to the session, and the document's pixel access turns
// the stored rows back into camera order.
TEST_F(CameraDocument, GrabCallsHandTheAcquisitionFramesInTheStoresOrder) {
    auto cam = Add("Mock-1", "A102F", "1", 4, 4);
    TestDoc doc;
    ASSERT_TRUE(doc.PrepareGrab());
    std::vector<std::uint16_t> frame(16);
    // Pixel i holds the value i, so each position can be checked directly.
    for (std::uint16_t i = 0; i < 16; ++i) frame[i] = i;
    cam->QueueFrame(frame);
    ASSERT_TRUE(doc.StartAcquisition());
    // 32 bytes is the 16 pixels at two bytes each.
    ASSERT_TRUE(doc.RetrieveFrame(doc.m_pGrabBuffer.get(), 32, 0, RETRIEVE_SINGLE_WAIT));
    // Display rows count from the top, as the camera sends them.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(*doc.GetPixelPtr(false, r, c, nullptr), 4 * r + c);
    // One start gives one frame; a second retrieve without a new start fails.
    EXPECT_FALSE(doc.RetrieveFrame(doc.m_pGrabBuffer.get(), 32, 0, RETRIEVE_SINGLE_WAIT));
    doc.StopGrab();
    // A camera that still answers stays open; once gone, the document's open flag is cleared.
    EXPECT_TRUE(doc.OnDeviceRemoved());
    EXPECT_TRUE(doc.m_bDeviceOpen);
    cam->Disappear();
    EXPECT_TRUE(doc.OnDeviceRemoved());
    EXPECT_FALSE(doc.m_bDeviceOpen);
}

// The command update states for the camera commands under each trigger, propagation and sampling
// setting, then the texts and shortcuts the command table registers.
TEST_F(CameraDocument, CommandStatesAndTexts) {
    Add("Mock-1");
    TestDoc doc;
    struct Case {
        unsigned id;
        int trigger, propagation;
        bool sampling, enabled, checked;
    };
    // Trigger 0, 1 and 2 check CW, Pulsed and External. Pulsed is disabled while propagation is
    // on; External and Auto Settings are disabled while sampling, whereas Camera Settings and
    // Camera Selection stay enabled. Track Settings is disabled here.
    for (const Case& c :
         {Case{ID_TRIGGER_CW, 0, 0, false, true, true}, Case{ID_TRIGGER_PULSED, 0, 0, false, true, false},
          Case{ID_TRIGGER_PULSED, 1, 1, false, false, true}, Case{ID_TRIGGER_EXTERNAL, 2, 0, false, true, true},
          Case{ID_TRIGGER_EXTERNAL, 2, 0, true, false, true}, Case{ID_AUTO_SETTINGS, 0, 0, false, true, false},
          Case{ID_AUTO_SETTINGS, 0, 0, true, false, false}, Case{ID_CAMERA_SETTINGS, 0, 0, true, true, false},
          Case{ID_CAMERA_SELECTION, 0, 0, true, true, false}, Case{ID_BANDWIDTH, 0, 0, false, true, false},
          Case{ID_TRACK_SETTINGS, 0, 0, false, false, false}}) {
        doc.m_nTriggerMode = c.trigger;
        doc.m_bRuduRovpagation = c.propagation;
        doc.m_bSampling = c.sampling;
        CCmdUI ui(c.id);
        // Returning true means the document handles the command's update.
        EXPECT_TRUE(doc.OnUpdateCommand(ui)) << c.id;
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
        EXPECT_EQ(ui.checked, c.checked) << c.id;
    }
    doc.m_bSampling = false;
    doc.m_bRuduRovpagation = 0;
    // The pulsed command sets the mode once sampling and propagation are off.
    doc.OnCommand(ID_TRIGGER_PULSED);
    EXPECT_EQ(doc.m_nTriggerMode, TRIGGER_PULSED);

    // The table is filled here, before CommandTable::Find can look the commands up.
    RegisterDocumentCommands();
    struct Text {
        unsigned id;
        const char* text;
        const char* keys;
    };
    for (const Text& t :
         {Text{ID_TRIGGER_CW, "&CW", nullptr}, Text{ID_TRIGGER_EXTERNAL, "&External", nullptr},
          Text{ID_CAMERA_SETTINGS, "&Camera Settings..", nullptr}, Text{ID_AUTO_SETTINGS, "&Auto Settings", "Ctrl+M"},
          Text{ID_CAMERA_SELECTION, "Camera Selectio&n..", nullptr}, Text{ID_BANDWIDTH, "Bandwidth", "Ctrl+W"}}) {
        const CommandSpec* spec = CommandTable::Find(t.id);
        ASSERT_NE(spec, nullptr) << t.id;
        EXPECT_STREQ(spec->text, t.text);
        // EXPECT_STREQ takes two null pointers as equal, so commands without a shortcut expect
        // null keys.
        EXPECT_STREQ(spec->keys, t.keys);
    }
}

// A caught camera error is logged in the camera's category with its code; the logging rules
// switch the category off.
TEST_F(Session, CaughtCameraErrorsAreLoggedWithTheirCode) {
    // Opens a camera whose temperature read fails with code 0x1234.
    auto cam = Add("Mock-1");
    ASSERT_TRUE(Make().OpenCamera(QString()));
    cam->FailFeature("TemperatureAbs", 0x1234);
    {
        LogCapture log;
        // The failure closes the camera and logs exactly one warning, with the code in
        // parentheses.
        EXPECT_TRUE(session->OnDeviceRemoved());
        ASSERT_EQ(log.got.size(), 1u);
        EXPECT_EQ(log.got[0].category, QStringLiteral("vantrel.camera"));
        EXPECT_EQ(log.got[0].type, QtWarningMsg);
        EXPECT_TRUE(log.got[0].text.contains(QStringLiteral("(0x1234)"))) << log.got[0].text.toStdString();
    }
    // Reopens, because the failed read closed the camera.
    ASSERT_TRUE(session->OpenCamera(QString()));
    LogCapture quiet;
    // Rules set after the capture starts; the capture's destructor resets them when the test ends.
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.camera=false"));
    EXPECT_TRUE(session->OnDeviceRemoved());
    // With the category switched off, the handler receives nothing.
    EXPECT_TRUE(quiet.got.empty());
}
