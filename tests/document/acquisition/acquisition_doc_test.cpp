// The document's acquisition loop on a camera: the collection switch, the timer and the tick
// with the scripted camera, and frames of the simulated camera reaching a view.
#include "document/docfixture.h"
#include "framework/commands.h"
#include "framework/updatecodes.h"
#include "framework/windowtimers.h"
#include "framework/zelkview.h"
#include "document/acquisition/acqcommands.h"
#include "document/automation/automation.h"
#include "document/documentcommands.h"
#include "document/frame/frameaverage.h"
#include "document/vantreldoc.h"
#include "platform/camerakit/mockcamera.h"
#include "document/prefstore.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using vantrel::test::FakeClock;
using vantrel::test::ScriptedMessageBoxes;

namespace {
using docfixture::NullTimers;
class MessageView : public CZelkView {
public:
    std::vector<std::pair<unsigned, std::uintptr_t>> messages;
    std::intptr_t OnMessage(unsigned code, std::uintptr_t wParam, std::intptr_t) override {
        messages.emplace_back(code, wParam);
        return 0;
    }
};

// A dim frame with a bright square in the middle (top row first, as the camera sends it).
std::vector<std::uint16_t> BeamFrame(int w, int h) {
    std::vector<std::uint16_t> f(std::size_t(w) * std::size_t(h), 20);
    for (int y = h / 2 - 4; y < h / 2 + 4; ++y)
        for (int x = w / 2 - 4; x < w / 2 + 4; ++x) f[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 3000;
    return f;
}

class DocumentLoop : public docfixture::MockCameraDocumentTest {
protected:
    // A scripted camera of 64 x 48 pixels, the one the document opens.
    std::shared_ptr<camerakit::MockCamera> AddSmallCamera() {
        camerakit::MockCameraSpec spec;
        spec.sensorWidth = 64;
        spec.sensorHeight = 48;
        return AddCamera(spec);
    }
};

using Messages = std::vector<std::pair<unsigned, std::uintptr_t>>;
} // namespace

TEST_F(DocumentLoop, FramesOfTheScriptedCameraReachTheViewsWhileCollectionIsOn) {
    auto cam = AddSmallCamera();
    FakeClock clock(5000);
    CVantrelDoc doc;
    ASSERT_TRUE(doc.IsCameraReady());
    doc.OnCommand(ID_MODE_ANALYSIS);
    MessageView view;
    ASSERT_TRUE(doc.RegisterUpdateClient(true, 100, &view));
    for (int i = 0; i < 4; ++i) cam->QueueFrame(BeamFrame(64, 48));

    doc.SetGlobalDataCollection(true);
    ASSERT_TRUE(doc.GetGlobalDataCollection());
    EXPECT_NE(doc.m_nTimerId, 0u);

    // The first frame announces the beam area; the next due one is new data. The received
    // frame becomes the current one without a copy: its buffer is handed over, and the next
    // frame is received into the buffer of the one before.
    const std::uint16_t* const received = doc.m_pGrabBuffer.get();
    const std::uint16_t* const shown = doc.m_pCurrentFrame.get();
    clock.Advance(200);
    doc.OnCollectTick();
    EXPECT_EQ(view.messages, (Messages{{WM_BEAMAREACHANGED, 4}}));
    EXPECT_EQ(doc.m_pCurrentFrame.get(), received);
    EXPECT_EQ(doc.m_pGrabBuffer.get(), shown);
    const std::vector<std::uint16_t> sent = BeamFrame(64, 48);
    for (int r = 0; r < 48; ++r)
        ASSERT_TRUE(
            std::equal(sent.begin() + r * 64, sent.begin() + (r + 1) * 64, doc.GetPixelPtr(true, r, 0, nullptr)))
            << r;
    EXPECT_TRUE(doc.IsModified());
    EXPECT_GT(doc.GetPeakValue(), 2000);
    clock.Advance(200);
    doc.OnCollectTick();
    EXPECT_EQ(view.messages, (Messages{{WM_BEAMAREACHANGED, 4}, {WM_NEWDATA, 2}}));
    EXPECT_EQ(doc.GetAcquisition().GetRateFrames(), 2u);

    // Held updates take no frame; the release restarts the update rate.
    doc.LockUpdates();
    clock.Advance(200);
    doc.OnCollectTick();
    EXPECT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(doc.GetAcquisition().GetRateFrames(), 2u);
    doc.UnlockUpdates();
    EXPECT_EQ(doc.GetAcquisition().GetUpdateCount(), 0u);
    doc.OnCollectTick();
    EXPECT_EQ(view.messages.size(), 3u);

    doc.SetGlobalDataCollection(false);
    EXPECT_FALSE(doc.GetGlobalDataCollection());
    EXPECT_EQ(doc.m_nTimerId, 0u);
    clock.Advance(200);
    doc.OnCollectTick();
    EXPECT_EQ(view.messages.size(), 3u);
    doc.UnregisterUpdateClient(&view);
}

TEST_F(DocumentLoop, DaqRateMessageCountsReceivedFramesAndStartsANewMeasurement) {
    auto cam = AddSmallCamera();
    FakeClock clock(5000);
    CVantrelDoc doc;
    ASSERT_TRUE(doc.IsCameraReady());
    doc.OnCommand(ID_MODE_ANALYSIS);
    doc.SetAveraging(2); // two received frames make one processed frame
    for (int i = 0; i < 2; ++i) cam->QueueFrame(BeamFrame(64, 48));
    ScriptedMessageBoxes boxes;
    doc.OnCommand(ID_SHOW_DAQ_RATE);
    // The message box held the updates for 500 ms; that time runs out.
    EXPECT_EQ(doc.GetHoldCount(), 1);
    doc.OnTimer(TIMER_UPDATE_LOCK);

    doc.SetGlobalDataCollection(true);
    doc.OnCommand(ID_RESTART_DAQ_RATE);
    doc.OnCollectTick();
    doc.OnCollectTick();
    EXPECT_EQ(doc.GetAcquisition().GetRateFrames(), 2u);
    EXPECT_EQ(doc.GetAcquisition().GetUpdateCount(), 1u);
    clock.Advance(500);
    doc.OnCommand(ID_SHOW_DAQ_RATE);
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("No DAQ rate can be computed at this time"),
                                          QStringLiteral("DAQ rate is 4.0 Hz.")}));
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls[1].caption, QStringLiteral("You asked for this didn't you?"));
    EXPECT_EQ(doc.GetAcquisition().GetRateFrames(), 0u);
    doc.SetGlobalDataCollection(false);
}

TEST_F(DocumentLoop, TheSimulatedCameraDeliversFramesToTheViews) {
    qputenv("VANTREL_CAMERA_INTERFACES", "Fake");
    {
        QSettings s(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
        s.setValue("SimulatedCamera/CenterX", qEnvironmentVariableIntValue("PROBE_X"));
    }
    CVantrelDoc doc;
    if (!doc.IsCameraReady()) GTEST_SKIP() << "no simulated camera in this build";
    doc.OnCommand(ID_MODE_ANALYSIS);
    MessageView view;
    ASSERT_TRUE(doc.RegisterUpdateClient(true, 10, &view));
    doc.SetGlobalDataCollection(true);
    ASSERT_TRUE(doc.GetGlobalDataCollection());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (view.messages.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        doc.OnCollectTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[0], (std::pair<unsigned, std::uintptr_t>{WM_BEAMAREACHANGED, 4}));
    EXPECT_GT(doc.GetAcquisition().GetRateFrames(), 1u);
    doc.SetGlobalDataCollection(false);
    doc.UnregisterUpdateClient(&view);
}

// The tick's one copy of a frame out of the camera's buffer flips, turns and averages it, and
// takes its peak, as the separate passes did: the current frame is the rounded mean of the
// frames sent, oriented by the definition, and the frame peak is the scan's of that frame,
// with and without the pulsed gate (which sees the frame before the average takes it).
TEST_F(DocumentLoop, TheTickOrientsAveragesAndTakesThePeakOfEachFrameInItsCopy) {
    struct Case {
        int flipCommand, rotationCommand, average, trigger;
        bool saturated;
    };
    const Case cases[] = {
        {ID_FLIP_HORIZONTAL, ID_ROTATION_0, 4, TRIGGER_CW, false},
        {ID_FLIP_NONE, ID_ROTATION_90, 3, TRIGGER_CW, true},
        {ID_FLIP_VERTICAL, ID_ROTATION_270, 1, TRIGGER_CW, false},
        {ID_FLIP_HORIZONTAL, ID_ROTATION_180, 2, TRIGGER_PULSED, true},
        {ID_FLIP_VERTICAL, ID_ROTATION_90, 4, TRIGGER_PULSED, false},
    };
    constexpr int kW = 64, kH = 48;
    auto cam = AddSmallCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flipCommand) + " " + std::to_string(c.rotationCommand) + " average " +
                     std::to_string(c.average) + " trigger " + std::to_string(c.trigger));
        CVantrelDoc doc;
        ASSERT_TRUE(doc.IsCameraReady());
        doc.OnCommand(ID_MODE_ANALYSIS);
        doc.OnCommand(unsigned(c.flipCommand));
        doc.OnCommand(unsigned(c.rotationCommand));
        doc.SetAveraging(c.average);
        doc.m_nTriggerMode = static_cast<std::int16_t>(c.trigger);
        std::vector<std::vector<std::uint16_t>> sent;
        std::vector<std::uint32_t> sums(std::size_t(kW) * kH, 0);
        for (int i = 0; i < c.average; ++i) {
            std::vector<std::uint16_t> f = BeamFrame(kW, kH);
            for (std::size_t p = 0; p < f.size(); ++p) f[p] = std::uint16_t(f[p] + (p * 7 + std::size_t(i) * 13) % 41);
            if (c.saturated) f[std::size_t(kH / 2) * kW + kW / 2] = 4095;
            for (std::size_t p = 0; p < f.size(); ++p) sums[p] += f[p];
            sent.push_back(f);
            cam->QueueFrame(f);
        }
        std::vector<std::uint16_t> mean(sums.size());
        for (std::size_t p = 0; p < sums.size(); ++p)
            mean[p] = std::uint16_t((sums[p] + std::uint32_t(c.average / 2)) / std::uint32_t(c.average));
        doc.SetGlobalDataCollection(true);
        for (int i = 0; i < c.average; ++i) doc.OnCollectTick();
        EXPECT_EQ(doc.GetAcquisition().GetUpdateCount(), 1u);

        // The mean as the definition orients it, read back through the display's pixel access.
        const int rotation = (c.rotationCommand - ID_ROTATION_0) * 90;
        const int flip = c.flipCommand - ID_FLIP_NONE;
        const FrameSize shown = RotatedSize({kW, kH}, rotation);
        std::size_t wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int fx = flip == 1 ? kW - 1 - x : x, fy = flip == 2 ? kH - 1 - y : y;
                int tx = x, ty = y;
                if (rotation == 90) tx = shown.width - 1 - y, ty = x;
                if (rotation == 180) tx = shown.width - 1 - x, ty = shown.height - 1 - y;
                if (rotation == 270) tx = y, ty = shown.height - 1 - x;
                wrong += *doc.GetPixelPtr(true, ty, tx, nullptr) != mean[std::size_t(fy) * kW + std::size_t(fx)];
            }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(doc.GetFramePeak(), FramePeak(doc.m_pCurrentFrame.get(), doc.GetPixelCount(), 4095));
        EXPECT_EQ(doc.GetFramePeak(), c.saturated ? 4095 : *std::max_element(mean.begin(), mean.end()));
        doc.SetGlobalDataCollection(false);
    }
}

// The program opens in Laser Positioning, whose tick shows each frame in the video window without
// analysing it: a client reading the results gets the shown frame's, with AutoTrack on or off,
// as a Recompute of the stopped frame gives them.
class SimulatedLoop : public docfixture::DocumentTest {};
TEST_F(SimulatedLoop, ResultsReadInLaserPositioningAreTheShownFrames) {
    qputenv("VANTREL_CAMERA_INTERFACES", "Fake");
    CVantrelDoc doc;
    if (!doc.IsCameraReady()) GTEST_SKIP() << "no simulated camera in this build";
    ASSERT_EQ(doc.GetAcquisitionMode(), ACQ_LASERPOS);
    CDocAutomation members;
    const auto answer = [&](const char* name, const QVariantList& in) {
        QVariantList out;
        AutomationError e;
        const AutomationMember* m = CDocAutomation::Find(QString::fromLatin1(name));
        EXPECT_TRUE(m && members.Call(doc, *m, in, &out, &e)) << name;
        return out.value(0).toDouble();
    };
    for (const bool track : {true, false}) {
        SCOPED_TRACE(track ? "AutoTrack on" : "AutoTrack off");
        doc.SetAutoTracking(track);
        doc.SetGlobalDataCollection(true);
        const unsigned frames = doc.GetAcquisition().GetRateFrames() + 3;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (doc.GetAcquisition().GetRateFrames() < frames && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            doc.OnCollectTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(doc.GetAcquisition().GetRateFrames(), frames);
        doc.SetGlobalDataCollection(false);
        const double x = answer("GetCenter", {0}), y = answer("GetCenter", {1});
        const double peak = answer("GetPeakIrradiance", {});
        EXPECT_GT(x, 0.0);
        EXPECT_GT(y, 0.0);
        EXPECT_GT(peak, 1000.0);
        doc.OnRecompute();
        EXPECT_FLOAT_EQ(doc.GetCentroidUm(0), float(x));
        EXPECT_FLOAT_EQ(doc.GetCentroidUm(1), float(y));
        EXPECT_EQ(doc.GetPeakValue(), peak);
    }
}
