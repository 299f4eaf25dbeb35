// The simulated laser camera, opened in-process through Aravis' fake interface and configured
// the way the program configures a camera.
#include "platform/camerakit/camerakit.h"
#include "platform/camerakit/simulatedbeam.h"
#include "platform/camerakit/simulatedcamera.h"
#include "platform/camerakit/beammoments.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>

using namespace camerakit;

namespace {

// Only the in-process fake interface, whatever the environment says: no discovery traffic.
class FakeOnly : public ::testing::Environment {
public:
    // setenv's last argument 1 replaces any value the environment already holds, and it is set
    // before Initialize, so Fake is the only interface enabled, as the first CameraKit test
    // checks.
    void SetUp() override {
        setenv("VANTREL_CAMERA_INTERFACES", "Fake", 1);
        Initialize();
    }
    // Ends the library once all tests have run.
    void TearDown() override { Terminate(); }
};
// Google Test takes ownership of the environment; the variable only makes the registration run
// during static initialisation, before the tests start.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new FakeOnly);

// Removes the whole SimulatedCamera group before writing, so keys from an earlier test do not
// carry over, and syncs so a camera opened afterwards reads exactly these values.
void WriteBeamSettings(std::initializer_list<std::pair<const char*, QVariant>> values) {
    QSettings s(QStringLiteral("Quorial"), QStringLiteral("Vantrel"));
    s.remove(QStringLiteral("SimulatedCamera"));
    s.beginGroup(QStringLiteral("SimulatedCamera"));
    for (const auto& [k, v] : values) s.setValue(QLatin1String(k), v);
    s.endGroup();
    s.sync();
}

// The simulated camera opened and configured for 16-bit single frames, four buffers queued.
class SimulatedCamera : public ::testing::Test {
protected:
    // No drift or jitter and a fixed seed, so the beam stands still from frame to frame.
    void SetUp() override {
        WriteBeamSettings({{"DriftAmplitude", 0}, {"Jitter", 0}, {"Seed", 3}});
        Open();
    }
    // Expects exactly the one fake camera and opens it for stream, control and events; map is the
    // device's node map, used by every helper below.
    void Open() {
        DeviceInfoList list;
        ASSERT_EQ(TlFactory::GetInstance().EnumerateDevices(list), 1);
        device = TlFactory::GetInstance().CreateDevice(list.front());
        device->Open(Stream | Control | Event);
        grabber = device->GetStreamGrabber(0);
        grabber->Open();
        map = &device->GetNodeMap();
    }
    // StopGrab uses the grabber, so it runs before the device is destroyed.
    void TearDown() override {
        StopGrab();
        TlFactory::GetInstance().DestroyDevice(device);
    }

    // Configuration in the program's order.
    void Configure() {
        EnumFeature(*map, "PixelFormat").SetValue("Mono16");
        IntegerFeature(*map, "OffsetX").SetValue(0);
        IntegerFeature(*map, "OffsetY").SetValue(0);
        IntegerFeature w(*map, "Width"), h(*map, "Height");
        // Clears the low two bits, rounding the largest size down to a multiple of 4: 1392 and
        // 1040 stay as they are, a 30-row sensor gives 28.
        width = int(w.GetMax() & ~3), height = int(h.GetMax() & ~3);
        w.SetValue(width);
        h.SetValue(height);
        // Read after pixel format, width and height are set, so it reflects them: 1392 x 1040 x 2
        // bytes at the defaults.
        payload = IntegerFeature(*map, "PayloadSize").GetValue();
        IntegerFeature(grabber->GetNodeMap(), "MaxBufferSize").SetValue(payload);
        // Four buffers, one for each entry of memory.
        IntegerFeature(grabber->GetNodeMap(), "MaxNumBuffer").SetValue(4);
        // GainRaw 192 is 0 dB and ExposureTimeRaw 500 is 10 ms, the levels the brightness figures
        // in these tests assume.
        IntegerFeature(*map, "GainRaw").SetValue(192);
        EnumFeature(*map, "ExposureMode").SetValue("Timed");
        IntegerFeature(*map, "ExposureTimeRaw").SetValue(500);
        IntegerFeature(*map, "BlackLevelRaw").SetValue(16);
        EnumFeature(*map, "TriggerMode").SetValue("Off");
        EnumFeature(*map, "AcquisitionMode").SetValue("SingleFrame");
    }

    void PrepareGrab() {
        grabber->PrepareGrab();
        for (auto& b : memory) {
            // Filled with 0xFFFF so a pixel the camera never wrote can be told apart, as the
            // oversized-payload test relies on; payload / 2 pixels of 2 bytes each.
            b.assign(std::size_t(payload / 2), 0xFFFF);
            handles.push_back(grabber->RegisterBuffer(b.data(), std::size_t(payload)));
            grabber->QueueBuffer(handles.back());
        }
    }

    void StopGrab() {
        // Does nothing unless the grabber is Locked, so TearDown can call it after a test that
        // never prepared a grab or already stopped it.
        if (grabber == nullptr || EnumFeature(grabber->GetNodeMap(), "Status").GetValue() != "Locked") return;
        // Cancel, drain the canceled results, deregister, then FinishGrab: the sequence that
        // returns the grabber to Open, as ConfiguresLikeTheProgram checks.
        grabber->CancelGrab();
        GrabResult r;
        while (grabber->RetrieveResult(r)) {}
        for (auto h : handles) grabber->DeregisterBuffer(h);
        handles.clear();
        grabber->FinishGrab();
    }

    // The next result within timeoutMs, requeued; nullopt when none came.
    std::optional<GrabResult> Next(unsigned timeoutMs) {
        if (!grabber->GetWaitObject().Wait(timeoutMs)) return std::nullopt;
        GrabResult r;
        if (!grabber->RetrieveResult(r)) return std::nullopt;
        // A canceled buffer is not requeued, so a cancel empties the queue; any other result is
        // requeued so a continuous run keeps all four buffers in use.
        if (r.status != GrabStatus::Canceled) grabber->QueueBuffer(r.handle);
        return r;
    }

    IDevice* device = nullptr;
    IStreamGrabber* grabber = nullptr;
    INodeMap* map = nullptr;
    int width = 0, height = 0;
    std::int64_t payload = 0;
    std::vector<std::uint16_t> memory[4];
    std::vector<StreamBufferHandle> handles;
};

} // namespace

TEST(CameraKit, EnumeratesOnlyTheSimulatedCameraWithTheFakeInterface) {
    EXPECT_EQ(EnabledInterfaces(), std::vector<std::string>{"Fake"});
    DeviceInfoList list;
    // The fake interface alone yields one camera, of device class Fake.
    ASSERT_EQ(TlFactory::GetInstance().EnumerateDevices(list), 1);
    EXPECT_EQ(list[0].GetDeviceClass(), "Fake");
    EXPECT_EQ(list[0].GetModelName(), kSimulatedModel);
    EXPECT_EQ(list[0].GetSerialNumber(), kSimulatedSerial);
    // An empty description creates the only camera connected.
    IDevice* d = TlFactory::GetInstance().CreateDevice(DeviceInfo());
    EXPECT_EQ(d->GetFullName(), list[0].GetFullName());
    TlFactory::GetInstance().DestroyDevice(d);
}

TEST(CameraKit, InterfaceListParsing) {
    struct Case {
        const char* text;
        std::vector<std::string> expect;
    };
    // Names match without regard to case and come back in their standard spelling, spaces are
    // trimmed, unknown, repeated and empty entries are dropped, and the order given is kept; an
    // empty text gives an empty list.
    const Case cases[] = {
        {"Fake", {"Fake"}},
        {" fake , usb3vision ", {"Fake", "USB3Vision"}},
        {"GigEVision,Fake", {"GigEVision", "Fake"}},
        {"Bogus,Fake,Fake,", {"Fake"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInterfaceList(c.text), c.expect) << c.text;
}

TEST_F(SimulatedCamera, ConfiguresLikeTheProgramAndIdentifiesItself) {
    EXPECT_TRUE(device->IsOpen());
    EXPECT_EQ(device->GetDeviceInfo().GetModelName(), "A102F");
    EXPECT_EQ(device->GetDeviceInfo().GetSerialNumber(), kSimulatedSerial);
    EXPECT_EQ(EnumFeature(grabber->GetNodeMap(), "Status").GetValue(), "Open");
    Configure();
    // The full default sensor; both sides are already multiples of 4.
    EXPECT_EQ(width, 1392);
    EXPECT_EQ(height, 1040);
    EXPECT_EQ(payload, std::int64_t(width) * height * 2);
    EXPECT_LE(IntegerFeature(*map, "GainRaw").GetMin(), 192);
    EXPECT_GE(IntegerFeature(*map, "GainRaw").GetMax(), 500);
    EXPECT_EQ(IntegerFeature(*map, "ExposureTimeRaw").GetMin(), 1);
    const IntegerFeature packet(*map, "PacketSize");
    // The largest packet size the camera offers is 4096.
    packet.SetValue(packet.GetMax());
    EXPECT_EQ(packet.GetValue(), 4096);
    EXPECT_GT(FloatFeature(*map, "TemperatureAbs").GetValue(), 0.0);
    // The trigger settings are accepted; the grab here is only prepared and stopped, never
    // started.
    EnumFeature(*map, "TriggerMode").SetValue("On");
    EnumFeature(*map, "TriggerSource").SetValue("Line1");
    EnumFeature(*map, "TriggerActivation").SetValue("RisingEdge");
    PrepareGrab();
    EXPECT_EQ(EnumFeature(grabber->GetNodeMap(), "Status").GetValue(), "Locked");
    StopGrab();
    EXPECT_EQ(EnumFeature(grabber->GetNodeMap(), "Status").GetValue(), "Open");
}

TEST_F(SimulatedCamera, OneFramePerAcquisitionStartAndNoneWithout) {
    Configure();
    PrepareGrab();
    // Buffers are queued but no AcquisitionStart has run, so 200 ms must pass with nothing.
    EXPECT_FALSE(Next(200)) << "a frame came before AcquisitionStart";
    const CommandFeature start(*map, "AcquisitionStart");
    for (int k = 0; k < 2; ++k) {
        start.Execute();
        const auto r = Next(2000);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, GrabStatus::Grabbed) << r->errorDescription;
        EXPECT_EQ(r->payloadSize, std::size_t(payload));
        EXPECT_EQ(r->width, width);
        EXPECT_EQ(r->height, height);
        const auto* p = static_cast<const std::uint16_t*>(r->buffer);
        // No pixel exceeds the sensor's full scale.
        EXPECT_LE(*std::max_element(p, p + width * height), kFullScale);
        // 150 ms with nothing more shows one frame per start.
        EXPECT_FALSE(Next(150)) << "a second frame came for one AcquisitionStart";
    }
}

TEST_F(SimulatedCamera, DeliversTheBeamOfTheSettings) {
    // The beam settings are read when the camera is opened, so the fixture's camera is stopped and
    // destroyed, the settings rewritten, and the camera opened again.
    StopGrab();
    TlFactory::GetInstance().DestroyDevice(device);
    WriteBeamSettings({{"DriftAmplitude", 0},
                       {"Jitter", 0},
                       {"CenterX", 400},
                       {"CenterY", 300},
                       {"Diameter", 180},
                       {"Ellipticity", 0.5},
                       {"Angle", 0},
                       {"PeakRate", 300}});
    Open();
    Configure();
    PrepareGrab();
    CommandFeature(*map, "AcquisitionStart").Execute();
    const auto r = Next(2000);
    ASSERT_TRUE(r && r->Succeeded());
    // 4.0 is the background level subtracted before the moments are taken.
    const Moments m = MeasureBeam(static_cast<const std::uint16_t*>(r->buffer), width, 0, 0, width, height, 4.0);
    EXPECT_NEAR(m.cx, 400, 0.5);
    EXPECT_NEAR(m.cy, 300, 0.5);
    EXPECT_NEAR(m.d4x, 180, 7);
    // Ellipticity 0.5 at angle 0 halves the y width: 180 x 0.5 = 90.
    EXPECT_NEAR(m.d4y, 90, 4);
    EXPECT_NEAR(m.peak, 3000, 200); // 300 counts per ms for 10 ms at 0 dB
}

// The sensor's size is a setting: Width and Height go up to it, the offsets up to it less the
// smallest frame, and the beam is in its middle unless placed. Sizes out of range are clamped.
TEST_F(SimulatedCamera, HasTheSensorSizeOfTheSettings) {
    struct Case {
        QVariant width, height;
        int maxWidth, maxHeight;
    };
    // 2 and 99999 are clamped to the smallest and largest side; a text value and an empty setting
    // leave the default 1392 x 1040.
    const Case cases[] = {{40, 30, 40, 30},
                          {16, 12, 16, 12},
                          {2, 99999, kSimSensorMinSide, kSimSensorMaxSide},
                          {QStringLiteral("wide"), QVariant(), 1392, 1040}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width.toString().toStdString() + " x " + c.height.toString().toStdString());
        // Each case reopens the camera with its own settings.
        StopGrab();
        TlFactory::GetInstance().DestroyDevice(device);
        WriteBeamSettings({{"DriftAmplitude", 0},
                           {"Jitter", 0},
                           {"Diameter", 6},
                           {"PeakRate", 300},
                           {"SensorWidth", c.width},
                           {"SensorHeight", c.height}});
        Open();
        EXPECT_EQ(IntegerFeature(*map, "Width").GetMax(), c.maxWidth);
        EXPECT_EQ(IntegerFeature(*map, "Height").GetMax(), c.maxHeight);
        // An offset leaves room for the smallest frame, 4 pixels a side.
        EXPECT_EQ(IntegerFeature(*map, "OffsetX").GetMax(), c.maxWidth - 4);
        EXPECT_EQ(IntegerFeature(*map, "OffsetY").GetMax(), c.maxHeight - 4);
        // Only sensors no larger than 64 on either side go on to grab a frame.
        if (c.maxWidth > 64 || c.maxHeight > 64) continue;
        Configure();
        // Configure rounds each side down to a multiple of 4: a 40 x 30 sensor gives 40 x 28 x 2 =
        // 2240 bytes.
        EXPECT_EQ(payload, std::int64_t(c.maxWidth & ~3) * (c.maxHeight & ~3) * 2);
        PrepareGrab();
        CommandFeature(*map, "AcquisitionStart").Execute();
        const auto r = Next(2000);
        ASSERT_TRUE(r && r->Succeeded());
        EXPECT_EQ(r->width, width);
        EXPECT_EQ(r->height, height);
        const Moments m = MeasureBeam(static_cast<const std::uint16_t*>(r->buffer), width, 0, 0, width, height, 4.0);
        // The beam, not placed by the settings, sits at the sensor's middle: 20, 15 for 40 x 30.
        EXPECT_NEAR(m.cx, c.maxWidth / 2.0, 0.5);
        EXPECT_NEAR(m.cy, c.maxHeight / 2.0, 0.5);
    }
}

TEST_F(SimulatedCamera, TheBeamShutterBlocksTheBeamAndLeavesTheBackground) {
    Configure();
    const BooleanFeature shutter(*map, kBeamShutterFeature);
    EXPECT_FALSE(shutter.GetValue()) << "the camera opens with the beam on the sensor";
    PrepareGrab();
    const CommandFeature start(*map, "AcquisitionStart");
    // Closed, open and closed again, one frame each, so the shutter is seen to act in both
    // directions.
    for (bool closed : {true, false, true}) {
        shutter.SetValue(closed);
        EXPECT_EQ(shutter.GetValue(), closed);
        start.Execute();
        const auto r = Next(2000);
        ASSERT_TRUE(r && r->Succeeded());
        const auto* p = static_cast<const std::uint16_t*>(r->buffer);
        const std::size_t n = std::size_t(width) * std::size_t(height);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += p[i];
        const std::uint16_t peak = *std::max_element(p, p + n);
        if (closed) {
            // With the beam blocked the frame is the default background level and its noise, with
            // no pixel near the beam's brightness.
            EXPECT_NEAR(sum / double(n), SimulatedBeamSettings{}.background, 0.05);
            EXPECT_LT(peak, 20);
        } else {
            EXPECT_GT(peak, 300); // 40 counts per ms for 10 ms
        }
    }
    // Another kind's accessors refuse it by name.
    try {
        // The boolean feature read as an integer fails with kErrorWrongKind.
        IntegerFeature(*map, kBeamShutterFeature).GetValue();
        ADD_FAILURE();
    } catch (const CameraError& e) {
        EXPECT_EQ(e.GetCode(), kErrorWrongKind);
    }
    // An enumeration read as a boolean throws too.
    EXPECT_THROW(BooleanFeature(*map, "PixelFormat").GetValue(), CameraError);
}

TEST_F(SimulatedCamera, ContinuousRunUntilAcquisitionStop) {
    Configure();
    // Overrides the SingleFrame mode that Configure set.
    EnumFeature(*map, "AcquisitionMode").SetValue("Continuous");
    PrepareGrab();
    CommandFeature(*map, "AcquisitionStart").Execute();
    for (int k = 0; k < 3; ++k) {
        const auto r = Next(2000);
        // Three frames from one AcquisitionStart; Next requeues each buffer so they keep coming.
        ASSERT_TRUE(r && r->Succeeded()) << k;
    }
    CommandFeature(*map, "AcquisitionStop").Execute();
    while (Next(100)) {} // a frame already in flight may still come
    EXPECT_FALSE(Next(200));
}

TEST_F(SimulatedCamera, CancelFromAnotherThreadEndsABlockedWait) {
    Configure();
    PrepareGrab(); // no AcquisitionStart: the wait blocks
    auto waiter = std::async(std::launch::async, [&] { return grabber->GetWaitObject().Wait(kWaitInfinite); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Cancelled from the test thread while the async thread waits.
    grabber->CancelGrab();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the wait did not end";
    // A wait ended by a cancel returns true, since the canceled buffers are results to retrieve.
    EXPECT_TRUE(waiter.get());
    GrabResult r;
    int canceled = 0;
    while (grabber->RetrieveResult(r)) canceled += r.status == GrabStatus::Canceled;
    // All four queued buffers come back as Canceled results.
    EXPECT_EQ(canceled, 4);
}

TEST_F(SimulatedCamera, BadValuesRaiseAndChangeNothing) {
    Configure();
    struct Case {
        std::function<void()> call;
        std::uint32_t code;
        const char* inText;
    };
    // Each call with the code it must throw and a text its description must contain: Width 1400 is
    // past the 1392 sensor, a default-constructed feature is attached to no map, and only stream
    // grabber 0 exists.
    const Case cases[] = {
        {[&] { IntegerFeature(*map, "Width").SetValue(1400); }, kErrorOutOfRange, "Width"},
        {[&] { IntegerFeature(*map, "ExposureTimeRaw").SetValue(0); }, kErrorOutOfRange, "ExposureTimeRaw"},
        {[&] { EnumFeature(*map, "PixelFormat").SetValue("Mono8"); }, kErrorNotFound, "Mono8"},
        {[&] { EnumFeature(*map, "TriggerSource").SetValue("Software"); }, kErrorNotFound, "TriggerSource"},
        {[&] { IntegerFeature(*map, "PixelFormat").GetValue(); }, kErrorWrongKind, "PixelFormat"},
        {[&] { CommandFeature(*map, "Width").Execute(); }, kErrorWrongKind, "Width"},
        {[&] { CommandFeature().Execute(); }, kErrorNotFound, "not attached"},
        {[&] { device->GetStreamGrabber(1); }, kErrorNotFound, "1"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.inText;
        } catch (const CameraError& e) {
            EXPECT_EQ(e.GetCode(), c.code) << e.what();
            EXPECT_NE(e.GetDescription().find(c.inText), std::string::npos) << e.what();
        }
    }
    // The failed calls left the configured values as they were.
    EXPECT_EQ(IntegerFeature(*map, "Width").GetValue(), 1392);
    EXPECT_EQ(IntegerFeature(*map, "ExposureTimeRaw").GetValue(), 500);
    EXPECT_EQ(EnumFeature(*map, "PixelFormat").GetValue(), "Mono16");
}

TEST_F(SimulatedCamera, FeaturesItLacksRaiseWithTheirName) {
    // Features of other cameras that this one does not have, on first use.
    for (const char* name : {"Gain", "ExposureTime", "AcquisitionFrameRate", "DeviceTemperature"}) {
        // HasFeature reports the feature missing without throwing; use of it then throws
        // kErrorNotFound with its name in the description.
        EXPECT_FALSE(map->HasFeature(name));
        try {
            IntegerFeature(*map, name).GetValue();
            ADD_FAILURE() << name;
        } catch (const CameraError& e) {
            EXPECT_EQ(e.GetCode(), kErrorNotFound);
            EXPECT_NE(e.GetDescription().find(name), std::string::npos) << e.what();
        }
    }
}

TEST_F(SimulatedCamera, APayloadLargerThanTheBuffersYieldsNoFrame) {
    Configure();
    // Half the height makes the buffers, sized from this payload, half a full frame.
    IntegerFeature(*map, "Height").SetValue(520);
    payload = IntegerFeature(*map, "PayloadSize").GetValue();
    IntegerFeature(grabber->GetNodeMap(), "MaxBufferSize").SetValue(payload);
    PrepareGrab();
    IntegerFeature(*map, "Height").SetValue(1040); // frames now twice the buffers
    CommandFeature(*map, "AcquisitionStart").Execute();
    const auto r = Next(2000);
    ASSERT_TRUE(r);
    // A frame larger than its buffer gives a Failed result, not a partial frame.
    EXPECT_EQ(r->status, GrabStatus::Failed);
    EXPECT_EQ(memory[0][memory[0].size() - 1], 0xFFFF) << "written past the frame";
}

TEST_F(SimulatedCamera, FeatureAccessNeedsAnOpenCamera) {
    // Once the device is closed, feature access fails with kErrorNotOpen and the grabber refuses
    // to open.
    device->Close();
    EXPECT_FALSE(device->IsOpen());
    try {
        IntegerFeature(*map, "Width").GetValue();
        ADD_FAILURE();
    } catch (const CameraError& e) {
        EXPECT_EQ(e.GetCode(), kErrorNotOpen);
    }
    EXPECT_THROW(grabber->Open(), CameraError);
}
