// The IIDC backend against a stand-in of the libdc1394 calls it makes: listing and
// identification, the kit's features mapped to IIDC registers and modes, and the grab (byte
// order, pixel depth, cancel).
#include "platform/camerakit/iidcbackend.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <map>
#include <string>
#include <vector>

using namespace camerakit;

namespace {

// One IEEE 1394 bus with its cameras, as the stand-in functions below see it.
// A feature register as a camera keeps it: in auto mode, under absolute control or switched
// off, the camera sets the value itself and a value written is not taken.
struct FakeFeature {
    // Filled in this order by AddCamera's initialisers: value is what the read call reports, and
    // min and max are what the boundaries call reports.
    std::uint32_t value = 0, min = 0, max = 0;
    // A written value is kept only while the register is on, manual and relative; the switch, mode
    // and absolute-control calls set these flags.
    bool on = true, automatic = false, absolute = false;
};

// The backend is handed &camera, and Of finds the FakeCamera again by that address, so a camera
// must not move once it is listed; SetUp reserves room for four.
struct FakeCamera {
    dc1394camera_t camera{};
    std::string model, vendor;
    std::map<dc1394feature_t, FakeFeature> registers;
    // maxW and maxH answer the maximum image size, w and h the current size, left and top the
    // position; the size and position writes update them.
    std::uint32_t maxW = 1394, maxH = 1042, w = 640, h = 480, left = 0, top = 0;
    std::uint32_t packet = 4096, packetUnit = 4, packetMax = 4096, depth = 12;
    // Filled by QueueFrame and taken one per dequeue call; the frames themselves are owned by
    // bus.frameStore.
    std::deque<dc1394video_frame_t*> frames;
};

// The one global bus that every fake call reads. With present false, the library call returns
// null. capturing goes up on each capture setup and down on each stop, and freed counts camera
// frees.
struct FakeBus {
    bool present = true;
    std::vector<FakeCamera> cameras;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<dc1394video_frame_t>> frameStore;
    // Pixel bytes the queued frames point into; moving an inner vector as the outer one grows
    // keeps its buffer, so frame->image stays valid.
    std::vector<std::vector<unsigned char>> images;
    int capturing = 0, freed = 0;
} bus;

// The bus's own address serves as the library handle; no fake call dereferences it.
dc1394_t* Library() { return reinterpret_cast<dc1394_t*>(&bus); }

// Linear search by address; a pointer not made here records a test failure and yields null.
FakeCamera* Of(dc1394camera_t* c) {
    for (FakeCamera& f : bus.cameras)
        if (&f.camera == c) return &f;
    ADD_FAILURE() << "a camera the stand-in did not make";
    return nullptr;
}

void Log(std::string entry) { bus.log.push_back(std::move(entry)); }

// The fake calls in the order Dc1394Calls declares them. Each appends what the camera was told to
// bus.log, which the tests compare entry by entry.
const Dc1394Calls kCalls{
    [] { return bus.present ? Library() : nullptr; },
    [](dc1394_t*) { Log("free library"); },
    [](dc1394_t*, dc1394camera_list_t** list) {
        // The count and a new[] array of (unit, guid) pairs, one per camera in bus order; the next
        // call frees both.
        auto* l = new dc1394camera_list_t{std::uint32_t(bus.cameras.size()), new dc1394camera_id_t[bus.cameras.size()]};
        for (std::size_t i = 0; i < bus.cameras.size(); ++i)
            l->ids[i] = {std::uint16_t(bus.cameras[i].camera.unit), bus.cameras[i].camera.guid};
        *list = l;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_list_t* l) {
        delete[] l->ids;
        delete l;
    },
    [](dc1394_t*, uint64_t guid, int unit) -> dc1394camera_t* {
        // Matching needs both guid and unit; no match returns null, which is how the test's
        // unplugged camera fails to open.
        for (FakeCamera& f : bus.cameras)
            if (f.camera.guid == guid && f.camera.unit == unit) {
                // model and vendor point into the FakeCamera's strings, so they stay valid as long
                // as that camera does.
                f.camera.model = f.model.data();
                f.camera.vendor = f.vendor.data();
                return &f.camera;
            }
        return nullptr;
    },
    [](dc1394camera_t*) { ++bus.freed; },
    [](dc1394camera_t*, dc1394video_mode_t m) {
        Log("mode " + std::to_string(int(m)));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394video_mode_t, dc1394color_coding_t c) {
        Log("coding " + std::to_string(int(c)));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t* w, uint32_t* h) {
        *w = Of(c)->maxW, *h = Of(c)->maxH;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t* w, uint32_t* h) {
        *w = Of(c)->w, *h = Of(c)->h;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t w, uint32_t h) {
        // Width and height are written one at a time: setting Width 1392 while the height is still
        // 480 logs "size 1392x480", and Height 1040 then logs "size 1392x1040".
        Of(c)->w = w, Of(c)->h = h;
        Log("size " + std::to_string(w) + "x" + std::to_string(h));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t* x, uint32_t* y) {
        *x = Of(c)->left, *y = Of(c)->top;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t x, uint32_t y) {
        Of(c)->left = x, Of(c)->top = y;
        Log("position " + std::to_string(x) + "," + std::to_string(y));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394video_mode_t, dc1394color_coding_t* coding) {
        *coding = DC1394_COLOR_CODING_MONO16;
        // Every mode reports 16-bit mono coding.
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t* depth) {
        *depth = Of(c)->depth;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t* unit, uint32_t* max) {
        *unit = Of(c)->packetUnit, *max = Of(c)->packetMax;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t* size) {
        *size = Of(c)->packet;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394video_mode_t, uint32_t size) {
        Of(c)->packet = size;
        Log("packet " + std::to_string(size));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394feature_t f, uint32_t* v) {
        // A feature the camera lacks fails with DC1394_FUNCTION_NOT_SUPPORTED; the test erases
        // gain to get this error text.
        const auto it = Of(c)->registers.find(f);
        if (it == Of(c)->registers.end()) return DC1394_FUNCTION_NOT_SUPPORTED;
        *v = it->second.value;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394feature_t f, uint32_t v) {
        // operator[] makes the register if it is missing. The write is logged even when the flags
        // keep the value, so the log shows what was sent, not what was kept.
        FakeFeature& r = Of(c)->registers[f];
        if (r.on && !r.automatic && !r.absolute) r.value = v;
        Log("feature " + std::to_string(int(f)) + "=" + std::to_string(v));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394feature_t f, uint32_t* lo, uint32_t* hi) {
        const auto it = Of(c)->registers.find(f);
        if (it == Of(c)->registers.end()) return DC1394_FUNCTION_NOT_SUPPORTED;
        *lo = it->second.min, *hi = it->second.max;
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394feature_t f, dc1394switch_t on) {
        Of(c)->registers[f].on = on == DC1394_ON;
        Log("feature " + std::to_string(int(f)) + (on == DC1394_ON ? " on" : " off"));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394feature_t f, dc1394feature_mode_t mode) {
        // Any mode other than manual counts as automatic.
        Of(c)->registers[f].automatic = mode != DC1394_FEATURE_MODE_MANUAL;
        Log("feature " + std::to_string(int(f)) + (mode == DC1394_FEATURE_MODE_MANUAL ? " manual" : " auto"));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t* c, dc1394feature_t f, dc1394switch_t on) {
        Of(c)->registers[f].absolute = on == DC1394_ON;
        Log("feature " + std::to_string(int(f)) + (on == DC1394_ON ? " absolute" : " relative"));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, uint32_t* target, uint32_t* t) {
        *target = 0, *t = 310;
        // Target 0 and temperature 310, which TemperatureAbs must read back as 310.0.
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394switch_t on) {
        Log(on == DC1394_ON ? "trigger on" : "trigger off");
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394trigger_source_t s) {
        // Logged as an offset from source 0, so the kit's Line1 shows as "source 0".
        Log("source " + std::to_string(int(s) - int(DC1394_TRIGGER_SOURCE_0)));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394trigger_polarity_t p) {
        Log(p == DC1394_TRIGGER_ACTIVE_HIGH ? "polarity high" : "polarity low");
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394switch_t on) {
        Log(on == DC1394_ON ? "one-shot" : "one-shot off");
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394switch_t on) {
        Log(on == DC1394_ON ? "transmission on" : "transmission off");
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, uint32_t buffers, uint32_t) {
        // The buffer count asked for is logged; capturing returns to 0 only after a matching stop.
        ++bus.capturing;
        Log("capture " + std::to_string(buffers));
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*) {
        --bus.capturing;
        Log("capture stop");
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*) { return -1; },
    [](dc1394camera_t* c, dc1394capture_policy_t, dc1394video_frame_t** frame) {
        // An empty queue answers success with a null frame, so a wait ends only through a queued
        // frame or a cancel.
        auto& q = Of(c)->frames;
        *frame = q.empty() ? nullptr : q.front();
        if (!q.empty()) q.pop_front();
        return DC1394_SUCCESS;
    },
    [](dc1394camera_t*, dc1394video_frame_t*) { return DC1394_SUCCESS; },
};

// Unit stays 0 unless the caller sets it. The reference stays valid while bus.cameras does not
// reallocate, which SetUp's reserve of four ensures.
FakeCamera& AddCamera(std::uint64_t guid, const char* model) {
    FakeCamera& f = bus.cameras.emplace_back();
    f.camera.guid = guid;
    f.model = model;
    f.vendor = "Maker";
    // {value, min, max}: shutter 500 in 1..4095, gain 192 in 150..1023, brightness 0 in 0..255.
    f.registers = {{DC1394_FEATURE_SHUTTER, {500, 1, 4095}},
                   {DC1394_FEATURE_GAIN, {192, 150, 1023}},
                   {DC1394_FEATURE_BRIGHTNESS, {0, 0, 255}}};
    // Another program left shutter and gain to the camera, the gain in absolute units.
    f.registers[DC1394_FEATURE_SHUTTER].automatic = true;
    f.registers[DC1394_FEATURE_GAIN].automatic = true;
    f.registers[DC1394_FEATURE_GAIN].absolute = true;
    // Brightness starts switched off, so its first write must switch it on before the value is
    // kept.
    f.registers[DC1394_FEATURE_BRIGHTNESS].on = false;
    return f;
}

// A 2 x 1 frame of two 16-bit pixels in the byte order given.
void QueueFrame(FakeCamera& f, std::uint16_t a, std::uint16_t b, bool little, dc1394color_coding_t coding) {
    auto& image = bus.images.emplace_back();
    for (std::uint16_t v : {a, b}) {
        // For 0x0123, hi is 0x01 and lo is 0x23: big-endian stores 01 23, little-endian stores 23
        // 01.
        const unsigned char hi = (unsigned char)(v >> 8), lo = (unsigned char)(v & 0xFF);
        image.push_back(little ? lo : hi);
        image.push_back(little ? hi : lo);
    }
    auto frame = std::make_unique<dc1394video_frame_t>();
    frame->image = image.data();
    frame->size[0] = 2;
    frame->size[1] = 1;
    frame->color_coding = coding;
    frame->image_bytes = 4;
    // A frame's buffer is whole packets: its total bytes hold the padding after the pixels.
    frame->padding_bytes = f.packet - 4;
    frame->total_bytes = f.packet;
    frame->little_endian = little ? DC1394_TRUE : DC1394_FALSE;
    // The queue keeps a raw pointer, and frameStore owns the frame until the next SetUp clears the
    // bus.
    f.frames.push_back(frame.get());
    bus.frameStore.push_back(std::move(frame));
}

class Iidc : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh bus for each test, so logs, counters and cameras never carry over between tests.
        bus = FakeBus{};
        bus.cameras.reserve(4);
    }
    void TearDown() override {
        // The device goes before the layer that made it.
        device.reset();
        layer.reset();
    }
    IDevice& Open(std::size_t index = 0) {
        layer = MakeIidcTransportLayer(kCalls);
        DeviceInfoList list;
        layer->EnumerateDevices(list);
        // list.at throws if index is beyond the cameras listed.
        device = layer->CreateDevice(list.at(index));
        device->Open();
        // The log is cleared after opening, so a test's first TakeLog holds only its own steps.
        bus.log.clear();
        return *device;
    }
    // Returns the log gathered so far and leaves it empty for the next step.
    std::vector<std::string> TakeLog() { return std::exchange(bus.log, {}); }

    std::unique_ptr<ITransportLayer> layer;
    std::unique_ptr<IDevice> device;
};

} // namespace

TEST_F(Iidc, ListsCamerasByGuidAndIdentifiesThemByModelAndGuid) {
    // Enabled by its name among the interfaces.
    EXPECT_EQ(ParseInterfaceList("Fake, iidc"), (std::vector<std::string>{"Fake", "IIDC"}));
    AddCamera(0x00305300013aa1f2ull, "A641F");
    // The second camera added, on unit 1, is expected first in the list; names are "IIDC-", the
    // guid in 16 hex digits, "-" and the unit.
    AddCamera(0x0030530000aaaa01ull, "A102F").camera.unit = 1;
    layer = MakeIidcTransportLayer(kCalls);
    DeviceInfoList list;
    layer->EnumerateDevices(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].GetFullName(), "IIDC-0030530000aaaa01-1");
    EXPECT_EQ(list[1].GetFullName(), "IIDC-00305300013aa1f2-0");
    EXPECT_EQ(list[1].GetDeviceClass(), "IIDC");
    device = layer->CreateDevice(list[1]);
    ASSERT_TRUE(device);
    device->Open();
    EXPECT_EQ(device->GetDeviceInfo().GetModelName(), "A641F");
    // The serial expected is 0x13aa1f2 in decimal, the guid's low 32 bits.
    EXPECT_EQ(device->GetDeviceInfo().GetSerialNumber(), std::to_string(0x13aa1f2u));
    EXPECT_EQ(device->GetDeviceInfo().GetVendorName(), "Maker");
    device->Close();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_EQ(bus.freed, 3); // two listed, one opened
    // Names of other backends are not this layer's, and a camera unplugged does not open.
    EXPECT_FALSE(layer->CreateDevice(DeviceInfo("Aravis-Fake-1", "A102F", "1")));
    // "zz" is not a hexadecimal guid, so no device is made for it.
    EXPECT_FALSE(layer->CreateDevice(DeviceInfo("IIDC-zz-0", "A102F", "1")));
    // A well-formed name still makes a device; only Open finds no camera with that guid and
    // throws.
    auto gone = layer->CreateDevice(DeviceInfo("IIDC-0000000000000042-0", "A102F", "1"));
    ASSERT_TRUE(gone);
    EXPECT_THROW(gone->Open(), CameraError);
    layer.reset();
    // Releasing the layer frees the library last of all.
    EXPECT_EQ(bus.log.back(), "free library");

    // Without an IEEE 1394 system nothing is listed.
    bus = FakeBus{};
    // With present false the library call returns null, so even a camera on the bus stays
    // unlisted.
    bus.present = false;
    AddCamera(1, "A102F");
    layer = MakeIidcTransportLayer(kCalls);
    list.clear();
    layer->EnumerateDevices(list);
    EXPECT_TRUE(list.empty());
}

namespace {
// The calls of a register's first write: switched on, to manual mode and out of absolute
// control, then the value.
std::vector<std::string> Manual(dc1394feature_t f, std::uint32_t value) {
    const std::string name = "feature " + std::to_string(int(f));
    // Log lines in the order the test expects them: on, manual, relative, then the value.
    return {name + " on", name + " manual", name + " relative", name + "=" + std::to_string(value)};
}
} // namespace

TEST_F(Iidc, TheKitsFeaturesReachTheirRegistersAndModes) {
    AddCamera(7, "A102F");
    // Shutter and gain start automatic and gain absolute, so their first writes must take them
    // back.
    INodeMap& map = Open().GetNodeMap();
    using Step = std::function<void()>;
    struct Case {
        const char* what;
        Step step;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"Mono16",
         [&] { map.SetEnum("PixelFormat", "Mono16"); },
         {"mode " + std::to_string(DC1394_VIDEO_MODE_FORMAT7_0),
          "coding " + std::to_string(DC1394_COLOR_CODING_MONO16)}},
        {"offsets",
         [&] { map.SetInteger("OffsetX", 0), map.SetInteger("OffsetY", 0); },
         {"position 0,0", "position 0,0"}},
        {"size",
         [&] { map.SetInteger("Width", 1392), map.SetInteger("Height", 1040); },
         {"size 1392x480", "size 1392x1040"}},
        // The first write of a register takes it from the camera: on, manual, relative units.
        {"exposure", [&] { map.SetInteger("ExposureTimeRaw", 4095); }, Manual(DC1394_FEATURE_SHUTTER, 4095)},
        {"gain", [&] { map.SetInteger("GainRaw", 499); }, Manual(DC1394_FEATURE_GAIN, 499)},
        {"black level", [&] { map.SetInteger("BlackLevelRaw", 16); }, Manual(DC1394_FEATURE_BRIGHTNESS, 16)},
        {"gain again",
         [&] { map.SetInteger("GainRaw", 300); },
         {"feature " + std::to_string(DC1394_FEATURE_GAIN) + "=300"}},
        {"timed exposure", [&] { map.SetEnum("ExposureMode", "Timed"); }, {}},
        {"external trigger",
         [&] {
             map.SetEnum("TriggerMode", "On"), map.SetEnum("TriggerSource", "Line1");
             map.SetEnum("TriggerActivation", "RisingEdge");
         },
         {"trigger on", "source 0", "polarity high"}},
        {"falling edge, trigger off",
         [&] { map.SetEnum("TriggerActivation", "FallingEdge"), map.SetEnum("TriggerMode", "Off"); },
         {"polarity low", "trigger off"}},
        {"single frame",
         [&] { map.SetEnum("AcquisitionMode", "SingleFrame"), map.Execute("AcquisitionStart"); },
         {"one-shot"}},
        {"continuous run",
         [&] {
             map.SetEnum("AcquisitionMode", "Continuous"), map.Execute("AcquisitionStart");
             map.Execute("AcquisitionStop");
         },
         {"transmission on", "transmission off"}},
        {"packet size", [&] { map.SetInteger("PacketSize", 2048); }, {"packet 2048"}},
        {"whole packets", [&] { map.SetInteger("PacketSize", 4096); }, {"packet 4096"}},
    };
    // Each step runs and its log is compared and emptied before the next.
    for (const Case& c : cases) {
        c.step();
        EXPECT_EQ(TakeLog(), c.calls) << c.what;
    }
    // The Format7 maximum the fake reports, 1394 x 1042.
    EXPECT_EQ(map.GetIntegerMax("Width"), 1394);
    EXPECT_EQ(map.GetIntegerMax("Height"), 1042);
    // The pixels of the frame, without the padding to whole packets: 1392 x 1040 in 4096-byte
    // packets would be 2,895,872 bytes with it.
    EXPECT_EQ(map.GetInteger("PayloadSize"), 1392 * 1040 * 2);
    // The second gain write was kept, because the first had already made the register on, manual
    // and relative.
    EXPECT_EQ(map.GetInteger("GainRaw"), 300);
    EXPECT_EQ(map.GetInteger("ExposureTimeRaw"), 4095);
    // The minimum comes from the register's bounds, 150.
    EXPECT_EQ(map.GetIntegerMin("GainRaw"), 150);
    EXPECT_EQ(map.GetIntegerMax("ExposureTimeRaw"), 4095);
    // PacketSize's minimum is the packet unit of 4.
    EXPECT_EQ(map.GetIntegerMin("PacketSize"), 4);
    EXPECT_EQ(map.GetEnum("AcquisitionMode"), "Continuous");
    EXPECT_DOUBLE_EQ(map.GetFloat("TemperatureAbs"), 310.0);

    // Refusals change nothing on the camera.
    struct Refusal {
        const char* what;
        Step step;
        std::uint32_t code;
    };
    // Each is one step past what the camera or the kit allows; for example, gain 1024 is one above
    // the maximum of 1023.
    const Refusal refusals[] = {
        {"gain above its maximum", [&] { map.SetInteger("GainRaw", 1024); }, kErrorOutOfRange},
        {"8-bit pixels", [&] { map.SetEnum("PixelFormat", "Mono8"); }, kErrorNotFound},
        {"another trigger input", [&] { map.SetEnum("TriggerSource", "Line2"); }, kErrorNotFound},
        {"payload written", [&] { map.SetInteger("PayloadSize", 4); }, kErrorAccess},
        {"an enumeration read as an integer", [&] { map.GetInteger("TriggerMode"); }, kErrorWrongKind},
        {"a feature IIDC has not", [&] { map.GetInteger("SensorPixelWidth"); }, kErrorNotFound},
    };
    for (const Refusal& r : refusals) {
        try {
            r.step();
            ADD_FAILURE() << r.what << ": accepted";
        } catch (const CameraError& e) {
            EXPECT_EQ(e.GetCode(), r.code) << r.what << ": " << e.what();
        }
        // A refused request must not have reached the camera, so nothing is logged.
        EXPECT_TRUE(TakeLog().empty()) << r.what;
    }
    EXPECT_TRUE(map.HasFeature("TemperatureAbs"));
    EXPECT_FALSE(map.HasFeature("Gain"));
    // A failure names libdc1394's error in its own words.
    bus.cameras[0].registers.erase(DC1394_FEATURE_GAIN);
    // With gain erased, the read call fails with DC1394_FUNCTION_NOT_SUPPORTED, and the message
    // carries the feature name, the code and libdc1394's text for it.
    try {
        map.GetInteger("GainRaw");
        ADD_FAILURE() << "a gain the camera has not was read";
    } catch (const CameraError& e) {
        EXPECT_EQ(std::string(e.what()), "Feature 'GainRaw': libdc1394 error " +
                                             std::to_string(int(DC1394_FUNCTION_NOT_SUPPORTED)) +
                                             " (Function not supported by this camera)");
    }
    device->Close();
    // After Close the node map refuses reads.
    EXPECT_THROW(map.GetInteger("Width"), CameraError);
}

TEST_F(Iidc, FramesArriveInTwelveBitsAndACancelEndsABlockedWait) {
    FakeCamera& cam = AddCamera(7, "A102F");
    struct Case {
        std::uint32_t depth;
        bool little;
        std::uint16_t a, b;
        std::uint16_t wantA, wantB;
    };
    // Most significant byte first unless the frame says otherwise; 16-bit depth is shifted to
    // 12 bits; a 12-bit value beyond full scale saturates.
    const Case cases[] = {{12, false, 0x0123, 4095, 0x0123, 4095},
                          {12, true, 0x0abc, 5000, 0x0abc, 4095},
                          {16, false, 0xfff0, 0x1230, 0x0fff, 0x0123}};
    IDevice& d = Open();
    IStreamGrabber& g = *d.GetStreamGrabber(0);
    g.Open();
    // Traced: 12-bit big-endian 0x0123 stays 0x0123, and 5000 saturates to 4095; at 16 bits,
    // 0xfff0 >> 4 is 0x0fff and 0x1230 >> 4 is 0x0123.
    for (const Case& c : cases) {
        cam.depth = c.depth;
        // A 4-byte buffer holds exactly the frame's two 16-bit pixels, and there is one of it.
        g.GetNodeMap().SetInteger("MaxBufferSize", 4);
        g.GetNodeMap().SetInteger("MaxNumBuffer", 1);
        g.PrepareGrab();
        // Setting up the grab starts exactly one capture on the camera.
        EXPECT_EQ(bus.capturing, 1);
        std::uint16_t pixels[2] = {};
        StreamBufferHandle h = g.RegisterBuffer(pixels, sizeof pixels);
        g.QueueBuffer(h, pixels);
        // The frame is queued only after the buffer is, so the grabber has somewhere to write it.
        QueueFrame(cam, c.a, c.b, c.little, DC1394_COLOR_CODING_MONO16);
        ASSERT_TRUE(g.GetWaitObject().Wait(5000));
        GrabResult r;
        ASSERT_TRUE(g.RetrieveResult(r));
        ASSERT_TRUE(r.Succeeded()) << r.errorDescription;
        EXPECT_EQ(r.width, 2);
        EXPECT_EQ(r.height, 1);
        EXPECT_EQ(pixels[0], c.wantA) << c.depth;
        EXPECT_EQ(pixels[1], c.wantB) << c.depth;

        // A frame of another colour coding fails.
        g.QueueBuffer(h, pixels);
        // The result is only checked as failed; the pixel values are not checked.
        QueueFrame(cam, 1, 2, false, DC1394_COLOR_CODING_MONO8);
        ASSERT_TRUE(g.GetWaitObject().Wait(5000));
        ASSERT_TRUE(g.RetrieveResult(r));
        EXPECT_EQ(r.status, GrabStatus::Failed);

        // Nothing comes: a wait without limit on another thread ends with the cancel.
        g.QueueBuffer(h, pixels);
        // Nothing is queued on the camera, so this wait can end only through the cancel.
        auto waited = std::async(std::launch::async, [&] { return g.GetWaitObject().Wait(kWaitInfinite); });
        g.CancelGrab();
        // The cancelled wait still returns true, and a result is waiting with status Canceled.
        EXPECT_TRUE(waited.get());
        ASSERT_TRUE(g.RetrieveResult(r));
        EXPECT_EQ(r.status, GrabStatus::Canceled);
        g.DeregisterBuffer(h);
        g.FinishGrab();
        // Finishing the grab stops the capture, so the next case starts from no capture.
        EXPECT_EQ(bus.capturing, 0);
    }
    g.Close();
}
