// The camera's own values: the camera session identifies, opens and configures a scripted
// camera that answers with what the input says, then runs calls on it. The input describes the
// camera first (model, serial and vendor names, its full name, the pixel size it states, the
// ranges and values of Width and Height, its PayloadSize, gain and exposure features of either
// type or none, its pixel formats, features it lacks or fails, a second camera beside it, the
// settings record's gain, exposure and trigger mode), then a run of the session's calls, each
// picked by one byte: frames of any stated size with more or fewer pixels than stated, grabs,
// gain and exposure settings, trigger modes, Auto Settings, the device-removal check, listing,
// closing and opening again, the camera going away. A retrieve never waits: every call that
// waits for a frame finds one scripted (or a failed grab) before it.
//
// The program bounds a camera's frame by the beam library's largest side, 16384 x 16384; four
// grab buffers of that are more than a fuzzing process may hold, so the target keeps the frame
// the session would configure within kMaxFramePixels by lowering the stated height maximum.
#include "fuzzsupport.h"

#include "document/camera/camerasession.h"
#include "platform/camerakit/mockcamera.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Input = fuzz::ByteReader;
using camerakit::MockCamera;

// The largest frame the session configures here, in pixels.
constexpr std::int64_t kMaxFramePixels = std::int64_t(1) << 14;
// A frame is sent with at most this many pixels.
constexpr std::size_t kMaxSentPixels = std::size_t(kMaxFramePixels) + 256;
// Scripted results a run may leave waiting, so no retrieve ever waits for one.
constexpr std::size_t kFramesAhead = 64;
constexpr int kMaxCalls = 48;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// An integer of any width: a selector byte picks 8, 16, 32 or 64 bits, so small values are
// near for the fuzzer and the extremes reachable.
std::int64_t Int(Input& in) {
    switch (in.Byte() % 4) {
    case 0: return in.Take<std::int8_t>();
    case 1: return in.Take<std::int16_t>();
    case 2: return in.Take<std::int32_t>();
    default: return in.Take<std::int64_t>();
    }
}

// A real number: small whole numbers, sixteenths, and any float or double (infinities, NaN).
double Real(Input& in) {
    switch (in.Byte() % 4) {
    case 0: return in.Take<std::int8_t>();
    case 1: return in.Take<std::int16_t>() / 16.0;
    case 2: return double(in.Take<float>());
    default: return in.Take<double>();
    }
}

// Up to 80 bytes, any of them.
std::string Text(Input& in) {
    std::string s(in.Byte() % 81, '\0');
    for (char& c : s) c = char(in.Byte());
    return s;
}

// The frame side the session makes of a stated maximum.
int Side(std::int64_t max) { return int(std::clamp<std::int64_t>(max, 0, MAX_FRAME_SIDE)) & ~3; }

// A feature of the kind the input picks: as the mock has it, absent, an integer or a float.
void Feature(Input& in, MockCamera& cam, const std::string& name) {
    switch (in.Byte() % 4) {
    case 0: break;
    case 1: cam.RemoveFeature(name); break;
    case 2: {
        const std::int64_t min = Int(in), max = Int(in);
        cam.AddInteger(name, Int(in), min, max);
        break;
    }
    default: {
        const double min = Real(in), max = Real(in), value = Real(in);
        const double step = in.Byte() % 2 ? 0.0 : Real(in);
        cam.AddFloat(name, value, min, max, false, step);
        break;
    }
    }
}

// Features the input may take away or make fail on every use.
constexpr std::array<const char*, 16> kFeatures = {
    "OffsetX",         "OffsetY",           "Width",           "Height",
    "PayloadSize",     "ExposureMode",      "BlackLevelRaw",   "TriggerMode",
    "TriggerSource",   "TriggerActivation", "AcquisitionMode", "AcquisitionStart",
    "AcquisitionStop", "TemperatureAbs",    "PacketSize",      "PixelFormat",
};

std::string Model(Input& in) {
    static const char* const kModels[] = {"A102F", "A312F", "A641F", ""};
    const std::uint8_t pick = in.Byte() % 8;
    return pick < 4 ? kModels[pick] : Text(in);
}

std::shared_ptr<MockCamera> DescribeCamera(Input& in, camerakit::ScopedMockCameras& mock) {
    camerakit::MockCameraSpec spec;
    spec.model = Model(in);
    spec.serial = Text(in);
    spec.vendor = Text(in);
    if (in.Byte() % 4 == 0) spec.fullName = Text(in);
    const std::uint8_t flags = in.Byte();
    spec.beamShutter = flags & 1;
    if (flags & 2) spec.payloadSize = Int(in);
    else spec.payloadAdjust = Int(in);
    auto cam = mock.Layer().AddCamera(spec);
    cam->FailOpen((flags & 0x1C) == 0x1C);

    // The pixel size another model states, as a float or (wrongly) as an integer.
    for (const char* name : {"SensorPixelWidth", "SensorPixelHeight"}) {
        const std::uint8_t kind = in.Byte() % 3;
        if (kind == 1) cam->AddFloat(name, Real(in), 0.0, 1e9, true);
        if (kind == 2) cam->AddInteger(name, Int(in), 0, 1 << 20);
    }

    // The frame: Width and Height with their ranges and values.
    std::array<std::int64_t, 6> size{};
    for (std::int64_t& v : size) v = Int(in);
    const std::int64_t width = Side(size[1]);
    if (width * Side(size[4]) > kMaxFramePixels) size[4] = kMaxFramePixels / std::max<std::int64_t>(width, 1);
    cam->AddInteger("Width", size[2], size[0], size[1]);
    cam->AddInteger("Height", size[5], size[3], size[4]);
    if (in.Byte() % 2) {
        const std::int64_t min = Int(in), max = Int(in);
        cam->AddInteger("OffsetX", 0, min, max);
    }

    for (const char* name : {"GainRaw", "Gain", "ExposureTimeRaw", "ExposureTime", "GevSCPSPacketSize"})
        Feature(in, *cam, name);

    static const char* const kFormats[] = {"Mono8", "Mono12", "Mono16", "Mono12Packed", "BayerRG16"};
    const std::uint8_t formats = in.Byte();
    if (formats != 0xFF) {
        std::vector<std::string> entries;
        for (std::size_t i = 0; i < std::size(kFormats); ++i)
            if (formats & (1u << i)) entries.emplace_back(kFormats[i]);
        cam->SetEntries("PixelFormat", std::move(entries));
    }

    const auto removed = in.Take<std::uint16_t>(), failing = in.Take<std::uint16_t>();
    for (std::size_t i = 0; i < kFeatures.size(); ++i) {
        if (removed & (1u << i)) cam->RemoveFeature(kFeatures[i]);
        if (failing & (1u << i)) cam->FailFeature(kFeatures[i]);
    }
    return cam;
}

// `n` pixels of `value`, filled by doubling copies: a loop over the pixels of every frame
// would cost the target more than the session's own work.
std::vector<std::uint16_t> Pixels(std::size_t n, std::uint16_t value) {
    static const std::vector<std::uint16_t> zeros(kMaxSentPixels);
    std::vector<std::uint16_t> v(zeros.begin(), zeros.begin() + std::ptrdiff_t(n));
    if (value == 0 || n == 0) return v;
    v[0] = value;
    for (std::size_t done = 1; done < n; done *= 2)
        std::memcpy(v.data() + done, v.data(), std::min(done, n - done) * sizeof(std::uint16_t));
    return v;
}

// A buffer of exactly `n` pixels, so a write beyond it is caught.
std::unique_ptr<std::uint16_t[]> Buffer(std::size_t n) {
    return std::unique_ptr<std::uint16_t[]>(new std::uint16_t[n]());
}

// A frame of the stated size, with as many pixels as the input says beside it: the stated
// number, a few more or fewer, or any number; every camera sends it, whichever is open.
void QueueFrame(Input& in, const std::vector<std::shared_ptr<MockCamera>>& cameras, const CVantrelDocLSData& record) {
    const std::uint8_t how = in.Byte();
    int width = -1, height = -1;
    if (how & 1) {
        width = int(in.Take<std::int16_t>());
        height = int(in.Take<std::int16_t>());
    }
    const std::int64_t w = width < 0 && height < 0 ? record.m_nWidth : width;
    const std::int64_t h = width < 0 && height < 0 ? record.m_nHeight : height;
    std::int64_t count = std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0);
    if (how & 2) count += in.Take<std::int8_t>();
    if (how & 4) count = in.Take<std::uint16_t>();
    const std::size_t pixels = std::min(std::size_t(std::max<std::int64_t>(count, 0)), kMaxSentPixels);
    const std::uint16_t background = in.Take<std::uint16_t>(), at = in.Take<std::uint16_t>(),
                        peak = in.Take<std::uint16_t>();
    std::vector<std::uint16_t> frame = Pixels(pixels, background);
    if (!frame.empty()) frame[at % frame.size()] = peak;
    for (const auto& cam : cameras) {
        if (how & 8) cam->QueueFailedGrab();
        else if (how & 1) cam->QueueFrame(frame, width, height);
        else cam->QueueFrame(frame);
    }
}

// Failed grabs behind whatever is scripted, so a call that waits for a frame finds one.
void FillAhead(const std::vector<std::shared_ptr<MockCamera>>& cameras) {
    for (const auto& cam : cameras)
        while (cam->FramesLeft() < kFramesAhead) cam->QueueFailedGrab();
}

// What every open that succeeds leaves: a usable frame of whole multiples of 4, grab buffers
// of it, a pixel size the analysis can use.
void CheckOpen(const CCameraSession& session, const CVantrelDocLSData& record, bool deviceOpen) {
    Check(deviceOpen && session.HasDevice());
    Check(record.m_nWidth >= 4 && record.m_nWidth <= MAX_FRAME_SIDE && record.m_nWidth % 4 == 0);
    Check(record.m_nHeight >= 4 && record.m_nHeight <= MAX_FRAME_SIDE && record.m_nHeight % 4 == 0);
    Check(session.GetGrabBytes() == std::size_t(record.m_nWidth) * std::size_t(record.m_nHeight) * 2);
    Check(std::isfinite(record.m_fPixelSize) && record.m_fPixelSize > 0.0f && record.m_fPixelSize <= 1000.0f);
    Check(session.GetGainCount() > 0 && session.GetGainCount() <= NO_CAMERA_GAIN_COUNT);
}

// The pixels of the grab buffers: the frame the camera was configured for, none without one.
std::size_t FramePixels(const CCameraSession& session) { return session.GetGrabBytes() / sizeof(std::uint16_t); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InitProcess(false);
    // Every refusal of a camera is logged; a run makes dozens of them.
    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.camera=false"));
    CCameraSession::SetSleepHook([](unsigned) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    camerakit::ScopedMockCameras mock;
    const std::shared_ptr<MockCamera> cam = DescribeCamera(in, mock);
    std::vector<std::shared_ptr<MockCamera>> cameras{cam};
    const std::uint8_t others = in.Byte();
    bool second = false;
    if (others & 1) {
        camerakit::MockCameraSpec spec;
        spec.fullName = "Mock-2";
        spec.model = Model(in);
        spec.serial = Text(in);
        spec.sensorWidth = 8;
        spec.sensorHeight = 4;
        cameras.push_back(mock.Layer().AddCamera(spec));
        second = true;
    }

    CVantrelDocLSData record;
    record.m_nGain = in.Take<std::uint16_t>();
    record.m_nExposure = in.Take<std::uint16_t>();
    record.m_nTriggerMode = in.Take<std::int32_t>();
    bool deviceOpen = false, sampling = false, collecting = false;
    CCameraSession::Hooks hooks{
        [&] { return sampling; },
        [&] { return collecting; },
        [&](bool on) { collecting = on; },
        {},
    };
    CCameraSession session(record, deviceOpen, hooks);
    const auto open = [&](const QString& name) {
        if (session.OpenCamera(name)) CheckOpen(session, record, deviceOpen);
        else Check(!deviceOpen && !session.HasDevice());
    };
    open(others & 2 ? QStringLiteral("Mock-2") : QString());

    std::unique_ptr<std::uint16_t[]> dest;
    for (int calls = 0; calls < kMaxCalls && !in.Empty(); ++calls) {
        switch (in.Byte() % 16) {
        case 0: QueueFrame(in, cameras, record); break;
        case 1: {
            // A grab into a buffer of the frame's size, or a few pixels off it.
            session.PrepareGrab();
            if (in.Byte() % 2) session.StartAcquisition();
            const std::size_t pixels = std::size_t(std::max<std::int64_t>(
                std::int64_t(FramePixels(session)) + (in.Byte() % 2 ? in.Take<std::int8_t>() : 0), 0));
            dest = Buffer(pixels);
            // The copy is handed the camera's frame only at the size asked for: its first and
            // last pixel are read, so a frame shorter than that is caught.
            volatile std::uint16_t last = 0;
            const CCameraSession::FrameCopy copy = [&](const std::uint16_t* src, std::size_t w, std::size_t h) {
                Check(w * h == pixels && pixels > 0);
                last = std::uint16_t(src[0] + src[w * h - 1]);
            };
            const bool withCopy = in.Byte() % 2;
            session.RetrieveFrame(dest.get(), pixels * 2, 0, RETRIEVE_SINGLE_WAIT,
                                  withCopy ? copy : CCameraSession::FrameCopy());
            break;
        }
        case 2: {
            const int dB = int(Int(in));
            if (session.SetCameraGain(dB, in.Byte() % 2) && session.IsCameraReady()) {
                Check(record.m_nGain == std::uint16_t(dB) && record.m_nGain < session.GetGainCount());
            }
            break;
        }
        case 3: {
            const int raw = int(Int(in));
            const bool clamp = in.Byte() % 2;
            session.SetExposureRaw(raw, clamp, false);
            break;
        }
        case 4: {
            std::int16_t min = 0, max = 0;
            if (session.GetExposureRange(&min, &max) && !session.IsCameraReady())
                Check(min == NO_CAMERA_EXPOSURE_MIN && max == NO_CAMERA_EXPOSURE_MAX);
            std::uint16_t raw = 0;
            session.ValidateGain(int(Int(in)), &raw);
            break;
        }
        case 5: session.SetTriggerMode(int(Int(in))); break;
        case 6: {
            FillAhead(cameras);
            const std::size_t pixels = FramePixels(session);
            dest = Buffer(pixels);
            session.RunAutoSettings(dest.get(), pixels, 4095);
            break;
        }
        case 7: {
            FillAhead(cameras);
            const std::size_t pixels = FramePixels(session);
            dest = Buffer(pixels);
            const int raw = int(Int(in));
            session.GrabTestFrame(raw, int(Int(in)), dest.get(), pixels);
            break;
        }
        case 8:
            // A camera that no longer answers is closed.
            session.OnDeviceRemoved();
            Check(session.HasDevice() ? session.DeviceReportsOpen() : !deviceOpen);
            break;
        case 9: (void)session.GetMaxUpdateRate(); break;
        case 10: {
            QStringList names, fullNames;
            int current = -1;
            session.EnumerateCameras(names, fullNames, &current);
            Check(names.size() == fullNames.size() && current < int(names.size()));
            break;
        }
        case 11:
            try {
                const CCameraSession::PacketSize packet = session.ReadPacketSize();
                session.WritePacketSize(in.Byte() % 2 ? packet.value : Int(in));
            } catch (const camerakit::CameraError&) {}
            break;
        case 12: session.SetBeamShutter(in.Byte() % 2); break;
        case 13:
            // Another camera, or the same again; never while a multi-sample run owns the camera
            // (the document refuses it).
            if (sampling) break;
            session.CloseCamera();
            Check(!deviceOpen && !session.HasDevice());
            open(in.Byte() % 2 && second ? QStringLiteral("Mock-2") : QString());
            break;
        case 14: {
            const std::uint8_t what = in.Byte() % 4;
            if (what == 0) sampling = !sampling;
            if (what == 1) cam->Disappear();
            if (what == 2) session.StopGrab();
            if (what == 3) session.CancelGrab();
            break;
        }
        default:
            try {
                session.SetAcquisitionMode(in.Byte() % 2 ? "Continuous" : "SingleFrame");
                if (in.Byte() % 2) session.ExecuteAcquisitionStop();
            } catch (const camerakit::CameraError&) {}
            break;
        }
    }
    session.CloseCamera();
    // A camera that went away posted its notice; nobody listens here.
    QCoreApplication::removePostedEvents(nullptr);
    return 0;
}
