// The scripted mock camera's contract, which the program's camera tests rely on, and the
// device-change notices.
#include "platform/camerakit/devicenotifier.h"
#include "platform/camerakit/mockcamera.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <future>
#include <atomic>
#include <thread>

using namespace camerakit;

namespace {

// Runs f and returns the code of the CameraError it throws, or 0 when it returns normally, so a
// test can set an expected code beside each call with 0 standing for success; exceptions of other
// types pass through.
std::uint32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CameraError& e) {
        return e.GetCode();
    }
    return 0;
}

// A small mock camera, open, with its grabber prepared and two buffers queued.
class MockGrab : public ::testing::Test {
protected:
    // Builds an 8 x 4 camera whose 16-bit pixels make a 64-byte frame, opens the device before its
    // grabber, sets the grabber's buffer size and count before PrepareGrab, and only then
    // registers and queues the buffers.
    void SetUp() override {
        MockCameraSpec spec;
        spec.sensorWidth = 8;
        spec.sensorHeight = 4;
        // The layer's only camera, so the empty DeviceInfo below finds it; ListingAndCreation
        // shows an unnamed creation failing with none or several cameras.
        cam = mock.Layer().AddCamera(spec);
        device = TlFactory::GetInstance().CreateDevice(DeviceInfo());
        device->Open();
        grabber = device->GetStreamGrabber(0);
        grabber->Open();
        // 8 x 4 pixels at 2 bytes each: 64 bytes, the size each buffer is registered with below.
        IntegerFeature(grabber->GetNodeMap(), "MaxBufferSize").SetValue(8 * 4 * 2);
        IntegerFeature(grabber->GetNodeMap(), "MaxNumBuffer").SetValue(2);
        grabber->PrepareGrab();
        for (auto& b : memory) {
            b.assign(32, 0);
            // emplace_back returns the new handle, which is queued at once, so handles holds them
            // in queue order.
            grabber->QueueBuffer(handles.emplace_back(grabber->RegisterBuffer(b.data(), 64)));
        }
    }
    // Polls without blocking (a wait of 0) and returns the next result, or nullopt when none is
    // ready; it does not queue the buffer again, so a test that wants more results requeues the
    // handle itself.
    std::optional<GrabResult> Next() {
        if (!grabber->GetWaitObject().Wait(0)) return std::nullopt;
        GrabResult r;
        if (!grabber->RetrieveResult(r)) return std::nullopt;
        return r;
    }
    // n pixels of value v; the default 32 fills the 8 x 4 sensor exactly.
    static std::vector<std::uint16_t> Frame(std::uint16_t v, std::size_t n = 32) {
        return std::vector<std::uint16_t>(n, v);
    }

    // Declared first, so it is destroyed after the members that refer to its camera.
    ScopedMockCameras mock;
    std::shared_ptr<MockCamera> cam;
    IDevice* device = nullptr;
    IStreamGrabber* grabber = nullptr;
    std::vector<std::uint16_t> memory[2];
    std::vector<StreamBufferHandle> handles;
};

} // namespace

TEST(MockCamera, ListingAndCreation) {
    ScopedMockCameras mock;
    DeviceInfoList list;
    EXPECT_EQ(TlFactory::GetInstance().EnumerateDevices(list), 0);
    EXPECT_EQ(CodeOf([] { TlFactory::GetInstance().CreateDevice(DeviceInfo()); }), kErrorNotFound);
    // The three fields are checked below as the full name, the model and the serial number.
    mock.Layer().AddCamera({"Mock-1", "A102F", "11"});
    mock.Layer().AddCamera({"Mock-2", "A641F", "22"});
    ASSERT_EQ(TlFactory::GetInstance().EnumerateDevices(list), 2);
    EXPECT_EQ(list[1].GetModelName(), "A641F");
    EXPECT_EQ(list[1].GetSerialNumber(), "22");
    // With several cameras an unnamed creation fails; a named one finds its camera.
    EXPECT_EQ(CodeOf([] { TlFactory::GetInstance().CreateDevice(DeviceInfo()); }), kErrorNotFound);
    IDevice* d = TlFactory::GetInstance().CreateDevice(list[1]);
    EXPECT_EQ(d->GetFullName(), "Mock-2");
    // A created device starts closed, and its features refuse access with kErrorNotOpen until
    // Open.
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(CodeOf([&] { IntegerFeature(d->GetNodeMap(), "Width").GetValue(); }), kErrorNotOpen);
    TlFactory::GetInstance().DestroyDevice(d);
    EXPECT_EQ(CodeOf([&] { TlFactory::GetInstance().DestroyDevice(d); }), kErrorNotFound);
}

TEST_F(MockGrab, FeatureScriptAndLog) {
    INodeMap& map = device->GetNodeMap();
    EXPECT_EQ(IntegerFeature(map, "PayloadSize").GetValue(), 64);
    // RemoveFeature makes the feature missing, so its use gives kErrorNotFound; FailFeature makes
    // use of the feature throw the code given.
    cam->RemoveFeature("GainRaw");
    cam->FailFeature("TemperatureAbs", 0x1234);
    struct Case {
        std::function<void()> call;
        std::uint32_t code;
    };
    // Each call with the code it must throw, 0 for success; only the last three succeed.
    const Case cases[] = {
        {[&] { IntegerFeature(map, "GainRaw").SetValue(192); }, kErrorNotFound},
        {[&] { FloatFeature(map, "TemperatureAbs").GetValue(); }, 0x1234},
        {[&] { IntegerFeature(map, "Width").SetValue(12); }, kErrorOutOfRange},
        {[&] { EnumFeature(map, "TriggerMode").SetValue("Maybe"); }, kErrorNotFound},
        {[&] { IntegerFeature(map, "PayloadSize").SetValue(8); }, kErrorAccess},
        {[&] { EnumFeature(map, "Width").GetValue(); }, kErrorWrongKind},
        {[&] { EnumFeature(map, "PixelFormat").SetValue("Mono16"); }, 0},
        {[&] { IntegerFeature(map, "OffsetX").SetValue(0); }, 0},
        {[&] { CommandFeature(map, "AcquisitionStop").Execute(); }, 0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(CodeOf(cases[i].call), cases[i].code) << i;
    // The log keeps only the writes and commands that succeeded, in call order: failed sets and
    // every read leave no entry.
    EXPECT_EQ(cam->Log(), (std::vector<std::string>{"PixelFormat=Mono16", "OffsetX=0", "AcquisitionStop()"}));
}

TEST_F(MockGrab, ScriptedFramesComeOnePerAcquisitionStart) {
    // Three scripted results, handed out one per AcquisitionStart in the order queued.
    cam->QueueFrame(Frame(7));
    cam->QueueFailedGrab();
    cam->QueueFrame(Frame(9, 31)); // one pixel short of width x height
    const CommandFeature start(device->GetNodeMap(), "AcquisitionStart");
    EXPECT_FALSE(Next()) << "a frame before AcquisitionStart";
    start.Execute();
    auto r = Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, GrabStatus::Grabbed);
    // The last of the 32 pixels reached the first queued buffer, so the whole frame was copied.
    EXPECT_EQ(memory[0][31], 7);
    EXPECT_FALSE(Next()) << "two frames for one AcquisitionStart";
    // Requeued so both buffers are free for the next two results.
    grabber->QueueBuffer(r->handle);
    start.Execute();
    r = Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, GrabStatus::Failed);
    start.Execute();
    r = Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, GrabStatus::Failed) << "a short payload gave a frame";
    // 31 pixels cannot fill 8 x 4, so the mock reports kErrorOutOfRange instead of a partial
    // frame.
    EXPECT_EQ(r->errorCode, kErrorOutOfRange);
}

TEST_F(MockGrab, AFrameOfAStatedSizeIsCutToItOrFailsAsTheBackendsDo) {
    struct Case {
        std::size_t pixels;
        int width, height;
        bool grabbed;
    };
    const Case cases[] = {
        {10, 3, 3, true},   // more pixels than stated: cut to 3 x 3
        {32, 8, 4, true},   // as stated
        {8, 3, 3, false},   // a short payload
        {32, 0, 4, false},  // no width
        {4, 4, -1, false},  // no height
        {40, 5, 8, false},  // beyond the 64-byte buffer
        {32, -1, -1, true}, // the camera's own 8 x 4
    };
    const CommandFeature start(device->GetNodeMap(), "AcquisitionStart");
    for (const Case& c : cases) {
        // A side of -1 keeps the camera's own 8 x 4; a stated size takes the first width x height
        // pixels, and fails when fewer are given, a side is 0, or width x height x 2 exceeds the
        // 64-byte buffer, as 5 x 8 x 2 = 80 does.
        cam->QueueFrame(Frame(5, c.pixels), c.width, c.height);
        start.Execute();
        const auto r = Next();
        ASSERT_TRUE(r) << c.pixels;
        EXPECT_EQ(r->status, c.grabbed ? GrabStatus::Grabbed : GrabStatus::Failed) << c.pixels;
        if (c.grabbed) {
            const int w = c.width < 0 ? 8 : c.width, h = c.height < 0 ? 4 : c.height;
            EXPECT_EQ(std::make_pair(r->width, r->height), std::make_pair(w, h)) << c.pixels;
            // Two bytes a pixel: the 3 x 3 cut gives 18 bytes, the full frame 64.
            EXPECT_EQ(r->payloadSize, std::size_t(w * h * 2)) << c.pixels;
        }
        // Requeued every round, else the two buffers run out after the second case.
        grabber->QueueBuffer(r->handle);
    }
}

TEST_F(MockGrab, GrabberRefusesMisuse) {
    std::vector<std::uint16_t> extra(32);
    EXPECT_EQ(CodeOf([&] { grabber->RegisterBuffer(extra.data(), 64); }), kErrorOutOfRange) << "a third buffer";
    EXPECT_EQ(CodeOf([&] { grabber->DeregisterBuffer(handles[0]); }), kErrorBadState) << "a queued buffer";
    EXPECT_EQ(CodeOf([&] { grabber->QueueBuffer(handles[0]); }), kErrorBadState) << "queued twice";
    EXPECT_EQ(CodeOf([&] { grabber->PrepareGrab(); }), kErrorBadState);
    // Buffer settings are read-only while the grabber is Locked, the state PrepareGrab leaves it
    // in.
    EXPECT_EQ(CodeOf([&] { IntegerFeature(grabber->GetNodeMap(), "MaxNumBuffer").SetValue(4); }), kErrorAccess);
    EXPECT_EQ(EnumFeature(grabber->GetNodeMap(), "Status").GetValue(), "Locked");
    // CancelGrab hands back the queued buffers as Canceled results, which the loop drains.
    grabber->CancelGrab();
    GrabResult r;
    while (grabber->RetrieveResult(r)) EXPECT_EQ(r.status, GrabStatus::Canceled);
    // After a cancel a queued buffer comes straight back, so no wait blocks.
    grabber->QueueBuffer(handles[0]);
    EXPECT_TRUE(grabber->GetWaitObject().Wait(kWaitInfinite));
    ASSERT_TRUE(grabber->RetrieveResult(r));
    EXPECT_EQ(r.status, GrabStatus::Canceled);
    // Deregistering every buffer, then FinishGrab, returns the grabber from Locked to Open.
    for (auto h : handles) grabber->DeregisterBuffer(h);
    grabber->FinishGrab();
    EXPECT_EQ(EnumFeature(grabber->GetNodeMap(), "Status").GetValue(), "Open");
}

TEST_F(MockGrab, DisappearingCameraEndsTheWaitAndIsNoticed) {
    int removed = 0;
    bool onGuiThread = false;
    // Connected through a context object, so the lambda runs on that object's thread, the GUI
    // thread here, and the connection ends when context goes out of scope.
    QObject context;
    QObject::connect(DeviceChangeNotifier::Instance(), &DeviceChangeNotifier::DeviceRemoved, &context, [&] {
        ++removed;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // Nothing is scripted, so the wait below blocks.
    CommandFeature(device->GetNodeMap(), "AcquisitionStart").Execute(); // nothing scripted
    auto waiter = std::async(std::launch::async, [&] { return grabber->GetWaitObject().Wait(kWaitInfinite); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Disappear runs on a thread of its own, joined before the checks, so the removal notice is
    // emitted away from the GUI thread.
    std::thread([&] { cam->Disappear(); }).join();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    GrabResult r;
    ASSERT_TRUE(grabber->RetrieveResult(r));
    EXPECT_EQ(r.status, GrabStatus::Failed);
    EXPECT_EQ(r.errorCode, kErrorDeviceLost);
    EXPECT_FALSE(device->IsOpen());
    // A lost device reports kErrorDeviceLost on feature access rather than kErrorNotOpen.
    EXPECT_EQ(CodeOf([&] { FloatFeature(device->GetNodeMap(), "TemperatureAbs").GetValue(); }), kErrorDeviceLost);
    DeviceInfoList list;
    EXPECT_EQ(TlFactory::GetInstance().EnumerateDevices(list), 0);
    // The notice posted from another thread arrives on the GUI thread, once.
    EXPECT_EQ(removed, 0) << "delivered before the GUI thread ran its events";
    QElapsedTimer t;
    t.start();
    while (removed == 0 && t.elapsed() < 2000) QCoreApplication::processEvents();
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(onGuiThread);
}

// A cancel from another thread (the GUI thread stopping a worker's grab) while the grab's owner
// finishes and prepares grabs again: every wait of the owner ends, and the state the cancel
// reads is never torn (the ThreadSanitizer build checks this run).
TEST_F(MockGrab, CancelFromAnotherThreadWhileGrabsArePreparedAndFinished) {
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done) {
            // Cancels as fast as it can, with IsOpen as a second read of grabber state, while the
            // main thread finishes and prepares grabs.
            grabber->CancelGrab();
            (void)grabber->IsOpen();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        // No AcquisitionStart has run, so only a cancel wakes this wait; 2 s bounds each round.
        EXPECT_TRUE(grabber->GetWaitObject().Wait(2000)) << round; // the cancel ends the wait
        GrabResult r;
        while (grabber->RetrieveResult(r)) {}
        grabber->FinishGrab();
        // Cleared because the loop below appends fresh handles for the new grab.
        handles.clear();
        grabber->PrepareGrab();
        for (auto& b : memory) grabber->QueueBuffer(handles.emplace_back(grabber->RegisterBuffer(b.data(), 64)));
    }
    done = true;
    canceller.join();
}
