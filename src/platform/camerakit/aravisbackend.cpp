#include "platform/camerakit/aravisbackend.h"

#include "platform/camerakit/devicenotices.h"
#include "platform/camerakit/grabberbase.h"
#include "platform/camerakit/kitsettings.h"
#include "platform/camerakit/simulatedbeam.h"
#include "platform/camerakit/simulatedcamera.h"
#include "platform/core/owntempfiles.h"

#include <deque>
#include <map>
#include <mutex>
#include <arv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camerakit {
namespace {

// Registers of the simulated camera that the kit writes when it opens the camera; the
// addresses are those of res/camera/laser-camera.xml.
constexpr guint32 kRegWidth = ARV_FAKE_CAMERA_REGISTER_WIDTH;
constexpr guint32 kRegHeight = ARV_FAKE_CAMERA_REGISTER_HEIGHT;
constexpr guint32 kRegOffsetX = ARV_FAKE_CAMERA_REGISTER_X_OFFSET;
constexpr guint32 kRegOffsetY = ARV_FAKE_CAMERA_REGISTER_Y_OFFSET;
constexpr guint32 kRegPixelFormat = ARV_FAKE_CAMERA_REGISTER_PIXEL_FORMAT;
constexpr guint32 kRegExposureRaw = ARV_FAKE_CAMERA_REGISTER_EXPOSURE_TIME_US;
constexpr guint32 kRegGainRaw = ARV_FAKE_CAMERA_REGISTER_GAIN_RAW;
constexpr guint32 kRegTriggerMode = 0x400;
constexpr guint32 kRegAcquisitionMode = 0x40c;
constexpr guint32 kRegPacketSize = 0x410;
constexpr guint32 kRegBlackLevel = 0x414;
constexpr guint32 kRegExposureMode = 0x418;
constexpr guint32 kRegBeamShutter = 0x41c;

std::string g_xmlPath;

std::uint32_t CodeOf(const GError* e) {
    if (e->domain == arv_device_error_quark() && e->code == ARV_DEVICE_ERROR_NOT_CONNECTED) return kErrorDeviceLost;
    if (e->domain == arv_device_error_quark() && e->code == ARV_DEVICE_ERROR_FEATURE_NOT_FOUND) return kErrorNotFound;
    return kErrorGeneric;
}

// Turns a GError into CameraError, freeing it.
void Check(GError* e, std::string_view what) {
    if (e == nullptr) return;
    const std::uint32_t code = CodeOf(e);
    std::string text = std::string(what) + ": " + e->message;
    g_error_free(e);
    throw CameraError(std::move(text), code);
}

std::string Quote(std::string_view name) { return "Feature '" + std::string(name) + "'"; }

constexpr const char* kGigEVision = "GigEVision";
constexpr std::uint16_t kGvcpPort = 3956;

// The address of this computer's interface that reaches `device`: a datagram socket connected
// to the camera's control port sends nothing, yet the system chooses its route.
GInetAddress* LocalAddressFor(const std::string& device) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    if (::inet_pton(AF_INET, device.c_str(), &to.sin_addr) != 1) return nullptr;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    if (!ok) return nullptr;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return nullptr;
    return g_inet_address_new_from_string(text);
}

// A GigE Vision camera at one address, by unicast to it alone (never a discovery broadcast).
// Null with `error` set when nothing answers there.
ArvDevice* OpenGigEVisionAt(const std::string& address, GError** error) {
    GInetAddress* device = g_inet_address_new_from_string(address.c_str());
    GInetAddress* local = device != nullptr ? LocalAddressFor(address) : nullptr;
    ArvDevice* dev = nullptr;
    if (device == nullptr || local == nullptr)
        g_set_error(error, arv_device_error_quark(), ARV_DEVICE_ERROR_NOT_FOUND, "no route to the camera address %s",
                    address.c_str());
    else dev = arv_gv_device_new(local, device, error);
    if (local != nullptr) g_object_unref(local);
    if (device != nullptr) g_object_unref(device);
    return dev;
}

// The GigE Vision cameras this process has open, by address: the listing names them from here
// instead of asking them again, since a second connection could not control the camera.
std::mutex g_openGigEMutex;
std::map<std::string, DeviceInfo> g_openGigE;

// A string feature of an open device, empty when it has none.
std::string StringFeature(ArvDevice* dev, const char* feature) {
    ArvGcNode* node = arv_device_get_feature(dev, feature);
    if (node == nullptr || !ARV_IS_GC_STRING(node)) return {};
    GError* e = nullptr;
    const char* v = arv_gc_string_get_value(ARV_GC_STRING(node), &e);
    if (e != nullptr) {
        g_error_free(e);
        return {};
    }
    return v != nullptr ? v : "";
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The simulated camera attached to one open fake device.
class SimulatedCamera {
public:
    SimulatedCamera(ArvFakeCamera* camera, const SimulatedBeamSettings& s)
        : camera_(camera), beam_(s), t0_(std::chrono::steady_clock::now()) {
        g_object_ref(camera_);
    }
    ~SimulatedCamera() {
        arv_fake_camera_set_fill_pattern(camera_, nullptr, nullptr);
        g_object_unref(camera_);
    }
    void Attach() { arv_fake_camera_set_fill_pattern(camera_, &SimulatedCamera::Fill, this); }
    SimulatedGate& Gate() { return gate_; }
    double Now() const { return Seconds(t0_); }
    double TriggerRate() const { return beam_.Settings().triggerRate; }
    double FrameRate() const { return beam_.Settings().frameRate; }
    int SensorWidth() const { return beam_.Settings().sensorWidth; }
    int SensorHeight() const { return beam_.Settings().sensorHeight; }

private:
    guint32 Reg(guint32 address) {
        guint32 v = 0;
        arv_fake_camera_read_register(camera_, address, &v);
        return v;
    }

    // The fake device's stream thread calls this for each frame it makes.
    static void Fill(ArvBuffer* buffer, void* data, guint32 exposureRaw, guint32 gainRaw, ArvPixelFormat pixelFormat) {
        auto* self = static_cast<SimulatedCamera*>(data);
        auto* sb = static_cast<StreamBuffer*>(const_cast<void*>(arv_buffer_get_user_data(buffer)));
        if (sb == nullptr) return;
        if (!self->gate_.TakeFrame(self->Now())) {
            sb->skip = true;
            return;
        }
        const int w = int(self->Reg(kRegWidth)), h = int(self->Reg(kRegHeight));
        // The buffer wraps the caller's registered memory.
        auto* dest = static_cast<std::uint16_t*>(sb->data);
        const std::size_t size = sb->size;
        if (pixelFormat != ARV_PIXEL_FORMAT_MONO_16 || w <= 0 || h <= 0 || std::size_t(w) * std::size_t(h) * 2 > size) {
            sb->simWidth = 0; // no frame of the right size: the grab fails
            sb->simHeight = 0;
            return;
        }
        SimulatedExposure e;
        e.exposureRaw = exposureRaw;
        e.gainRaw = gainRaw;
        e.blackLevelRaw = self->Reg(kRegBlackLevel);
        e.offsetX = int(self->Reg(kRegOffsetX));
        e.offsetY = int(self->Reg(kRegOffsetY));
        e.beamBlocked = self->Reg(kRegBeamShutter) != 0;
        self->beam_.Render(dest, w, h, e, self->Now());
        sb->simWidth = w;
        sb->simHeight = h;
    }

    ArvFakeCamera* camera_;
    SimulatedBeam beam_;
    SimulatedGate gate_;
    std::chrono::steady_clock::time_point t0_;
};

class AravisDevice;

class AravisGrabber : public GrabberBase {
public:
    explicit AravisGrabber(AravisDevice& d) : device_(d) {}
    ~AravisGrabber() override { Close(); }

protected:
    bool DeviceUsable() const override;
    void OnPrepare() override;
    void OnQueue(StreamBuffer& b) override;
    void OnStopSource() override;
    void OnForget(StreamBuffer& b) override;
    void PollSource(std::chrono::milliseconds slice) override;

private:
    void Handle(ArvBuffer* ab);

    AravisDevice& device_;
    // What the pixels of a real camera are shifted down by to reach 12 bits; -1 for a format
    // the program cannot take.
    std::atomic<int> shift_{0};
    std::mutex streamMutex_;
    ArvStream* stream_ = nullptr;
};

class AravisNodeMap : public INodeMap {
public:
    explicit AravisNodeMap(AravisDevice& d) : device_(d) {}
    bool HasFeature(std::string_view name) const override;
    std::int64_t GetInteger(std::string_view name) override;
    std::int64_t GetIntegerMin(std::string_view name) override;
    std::int64_t GetIntegerMax(std::string_view name) override;
    void SetInteger(std::string_view name, std::int64_t value) override;
    double GetFloat(std::string_view name) override;
    double GetFloatMin(std::string_view name) override;
    double GetFloatMax(std::string_view name) override;
    void SetFloat(std::string_view name, double value) override;
    std::string GetEnum(std::string_view name) override;
    void SetEnum(std::string_view name, std::string_view symbol) override;
    void Execute(std::string_view command) override;
    bool GetBoolean(std::string_view name) override;
    void SetBoolean(std::string_view name, bool value) override;

private:
    ArvGcNode* Node(std::string_view name) const;
    ArvGcInteger* Integer(std::string_view name);
    ArvGcFloat* Float(std::string_view name);
    ArvGcEnumeration* Enumeration(std::string_view name);
    ArvGcBoolean* Boolean(std::string_view name);
    AravisDevice& device_;
};

class AravisDevice : public IDevice {
public:
    explicit AravisDevice(DeviceInfo info) : info_(std::move(info)), map_(*this), grabber_(*this) {}
    ~AravisDevice() override { Close(); }

    void Open(unsigned) override {
        if (dev_ != nullptr) throw CameraError("Open: the camera is open already", kErrorAccess);
        GError* e = nullptr;
        ArvDevice* dev = nullptr;
        if (info_.GetDeviceClass() == kGigEVision) {
            dev = OpenGigEVisionAt(info_.GetFullName(), &e);
        } else {
            EnsureSimulatedCameraFile();
            dev = arv_open_device(info_.GetFullName().c_str(), &e);
        }
        if (dev == nullptr) {
            if (e == nullptr) throw CameraError("Open: camera '" + info_.GetFullName() + "' not found", kErrorNotFound);
            Check(e, "Open '" + info_.GetFullName() + "'");
        }
        dev_ = dev;
        lost_ = false;
        try {
            if (ARV_IS_FAKE_DEVICE(dev_)) SetUpSimulated();
        } catch (...) {
            Close();
            throw;
        }
        lostHandler_ = g_signal_connect(dev_, "control-lost", G_CALLBACK(&AravisDevice::OnControlLost), this);
        // The camera's own identification replaces what the listing said.
        std::string model = StringFeature(dev_, "DeviceModelName"), serial = StringFeature(dev_, "DeviceSerialNumber");
        info_ = DeviceInfo(info_.GetFullName(), model.empty() ? info_.GetModelName() : model,
                           serial.empty() ? info_.GetSerialNumber() : serial, info_.GetVendorName(),
                           info_.GetDeviceClass());
        if (info_.GetDeviceClass() == kGigEVision) {
            std::lock_guard lock(g_openGigEMutex);
            g_openGigE[info_.GetFullName()] = info_;
        }
    }

    bool IsOpen() const override { return dev_ != nullptr && !lost_; }

    void Close() override {
        grabber_.Close();
        if (dev_ == nullptr) return;
        if (lostHandler_ != 0) g_signal_handler_disconnect(dev_, lostHandler_);
        lostHandler_ = 0;
        sim_.reset();
        if (info_.GetDeviceClass() == kGigEVision) {
            std::lock_guard lock(g_openGigEMutex);
            g_openGigE.erase(info_.GetFullName());
        }
        g_object_unref(dev_);
        dev_ = nullptr;
    }

    const DeviceInfo& GetDeviceInfo() const override { return info_; }
    IStreamGrabber* GetStreamGrabber(std::size_t index) override { return grabber_.AtIndex(index); }
    INodeMap& GetNodeMap() override { return map_; }

    ArvDevice* Handle() const {
        if (dev_ == nullptr) throw CameraError("The camera is not open", kErrorNotOpen);
        if (lost_) throw CameraError("The camera is gone", kErrorDeviceLost);
        return dev_;
    }
    SimulatedCamera* Simulated() const { return sim_.get(); }
    bool IsReal() const { return sim_ == nullptr; }

    // The significant bits of the pixels the camera sends now: Mono12 carries 12; Mono16 as
    // many as its largest value needs when the camera states it, else 16. Zero for a format
    // the program cannot take.
    int SignificantBits() const {
        GError* e = nullptr;
        const char* format = arv_device_get_string_feature_value(Handle(), "PixelFormat", &e);
        const std::string f = e == nullptr && format != nullptr ? format : "";
        if (e != nullptr) g_error_free(e);
        if (f == "Mono12") return 12;
        if (f != "Mono16") return 0;
        ArvGcNode* node = arv_device_get_feature(dev_, "PixelDynamicRangeMax");
        if (node == nullptr || !ARV_IS_GC_INTEGER(node)) return 16;
        e = nullptr;
        const gint64 max = arv_gc_integer_get_value(ARV_GC_INTEGER(node), &e);
        if (e != nullptr) {
            g_error_free(e);
            return 16;
        }
        int bits = 0;
        while (bits < 16 && (gint64(1) << bits) <= max) ++bits;
        return std::max(bits, 12);
    }

private:
    void SetUpSimulated() {
        ArvFakeCamera* camera = arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(dev_));
        if (camera == nullptr) throw CameraError("Open: the simulated camera has no body", kErrorGeneric);
        sim_ = std::make_unique<SimulatedCamera>(camera, ReadSimulatedCameraSettings());
        const std::pair<guint32, guint32> regs[] = {
            // The sensor's size is the largest Width and Height the description allows.
            {ARV_FAKE_CAMERA_REGISTER_SENSOR_WIDTH, guint32(sim_->SensorWidth())},
            {ARV_FAKE_CAMERA_REGISTER_SENSOR_HEIGHT, guint32(sim_->SensorHeight())},
            {kRegWidth, guint32(sim_->SensorWidth())},
            {kRegHeight, guint32(sim_->SensorHeight())},
            {kRegOffsetX, 0},
            {kRegOffsetY, 0},
            {kRegPixelFormat, guint32(ARV_PIXEL_FORMAT_MONO_16)},
            {kRegExposureRaw, 500},
            {kRegGainRaw, 192},
            {kRegTriggerMode, 0},
            {ARV_FAKE_CAMERA_REGISTER_TRIGGER_MODE, 0}, // the fake device itself free-runs
            {kRegAcquisitionMode, 0},
            {kRegPacketSize, 4096},
            {kRegBlackLevel, 16},
            {kRegExposureMode, 1},
            {kRegBeamShutter, 0}, // the beam reaches the sensor
            {ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, guint32(std::lround(1e6 / sim_->FrameRate()))},
        };
        for (const auto& [address, value] : regs)
            if (!arv_fake_camera_write_register(camera, address, value))
                throw CameraError("Open: the simulated camera refused its settings", kErrorGeneric);
        sim_->Attach();
    }

    static void OnControlLost(ArvDevice*, gpointer data) {
        auto* self = static_cast<AravisDevice*>(data);
        self->lost_ = true;
        self->grabber_.MarkLost();
        PostDeviceRemoved();
    }

    DeviceInfo info_;
    ArvDevice* dev_ = nullptr;
    std::atomic<bool> lost_{false};
    gulong lostHandler_ = 0;
    std::unique_ptr<SimulatedCamera> sim_;
    AravisNodeMap map_;
    AravisGrabber grabber_;
};

// Grabber --------------------------------------------------------------------------------

bool AravisGrabber::DeviceUsable() const { return device_.IsOpen(); }

void AravisGrabber::OnPrepare() {
    if (device_.IsReal()) {
        const int bits = device_.SignificantBits();
        shift_ = bits == 0 ? -1 : bits - 12;
    }
    GError* e = nullptr;
    ArvStream* s = arv_device_create_stream(device_.Handle(), nullptr, nullptr, &e);
    if (s == nullptr) {
        if (e == nullptr) throw CameraError("PrepareGrab: no stream", kErrorGeneric);
        Check(e, "PrepareGrab");
    }
    std::lock_guard lock(streamMutex_);
    stream_ = s;
}

void AravisGrabber::OnQueue(StreamBuffer& b) {
    if (b.backend == nullptr) b.backend = arv_buffer_new_full(b.size, b.data, &b, nullptr);
    std::lock_guard lock(streamMutex_);
    if (stream_ == nullptr) return;
    auto* ab = static_cast<ArvBuffer*>(b.backend);
    g_object_ref(ab); // the stream's reference; ours stays in b.backend
    arv_stream_push_buffer(stream_, ab);
}

void AravisGrabber::OnStopSource() {
    std::lock_guard lock(streamMutex_);
    if (stream_ == nullptr) return;
    if (device_.IsReal() && device_.IsOpen()) {
        // A camera streams on until it is told to stop, to a stream that is about to go: a camera
        // opened again would go on sending there.
        GError* e = nullptr;
        ArvDevice* dev = device_.Handle();
        if (arv_device_get_feature(dev, "AcquisitionStop") != nullptr)
            arv_device_execute_command(dev, "AcquisitionStop", &e);
        if (e != nullptr) g_error_free(e);
    }
    // Destroying the stream ends its thread and drops the stream's hold on every buffer.
    g_object_unref(stream_);
    stream_ = nullptr;
}

void AravisGrabber::OnForget(StreamBuffer& b) {
    OnStopSource();
    if (b.backend != nullptr) g_object_unref(static_cast<ArvBuffer*>(b.backend));
    b.backend = nullptr;
}

void AravisGrabber::PollSource(std::chrono::milliseconds slice) {
    std::unique_lock lock(streamMutex_);
    if (stream_ == nullptr) {
        lock.unlock();
        GrabberBase::PollSource(slice);
        return;
    }
    ArvBuffer* ab = slice.count() <= 0 ? arv_stream_try_pop_buffer(stream_)
                                       : arv_stream_timeout_pop_buffer(stream_, guint64(slice.count()) * 1000);
    if (ab == nullptr) return;
    auto* sb = static_cast<StreamBuffer*>(const_cast<void*>(arv_buffer_get_user_data(ab)));
    if (sb != nullptr && sb->skip.exchange(false)) {
        // The simulated camera made a frame nobody asked for: give the buffer straight back.
        arv_stream_push_buffer(stream_, ab);
        return;
    }
    lock.unlock();
    Handle(ab);
}

void AravisGrabber::Handle(ArvBuffer* ab) {
    auto* sb = static_cast<StreamBuffer*>(const_cast<void*>(arv_buffer_get_user_data(ab)));
    GrabResult r;
    const ArvBufferStatus status = arv_buffer_get_status(ab);
    int w = 0, h = 0;
    bool formatOk = true;
    if (status == ARV_BUFFER_STATUS_SUCCESS) {
        if (device_.IsReal()) {
            w = arv_buffer_get_image_width(ab);
            h = arv_buffer_get_image_height(ab);
            const ArvPixelFormat format = arv_buffer_get_image_pixel_format(ab);
            formatOk = shift_ >= 0 && (format == ARV_PIXEL_FORMAT_MONO_16 || format == ARV_PIXEL_FORMAT_MONO_12);
        } else if (sb != nullptr) {
            w = sb->simWidth;
            h = sb->simHeight;
        }
    }
    if (status != ARV_BUFFER_STATUS_SUCCESS) {
        r.status = GrabStatus::Failed;
        r.errorCode = kErrorGeneric;
        r.errorDescription = "Grab failed (buffer status " + std::to_string(int(status)) + ")";
    } else if (!formatOk) {
        r.status = GrabStatus::Failed;
        r.errorCode = kErrorWrongKind;
        r.errorDescription = "Grab failed: the frame is neither Mono16 nor Mono12";
    } else if (sb == nullptr || w <= 0 || h <= 0 || std::size_t(w) * std::size_t(h) * 2 > sb->size) {
        r.status = GrabStatus::Failed;
        r.errorCode = kErrorOutOfRange;
        r.errorDescription = "Grab failed: the payload is not width x height x 2 bytes";
    } else {
        r.status = GrabStatus::Grabbed;
        r.width = w;
        r.height = h;
        r.payloadSize = std::size_t(w) * std::size_t(h) * 2;
        if (device_.IsReal()) {
            // The program counts 0..4095: deeper pixels lose their lowest bits, and a value
            // beyond what the camera said it sends saturates at the full scale.
            auto* p = static_cast<std::uint16_t*>(sb->data);
            const int shift = shift_;
            for (std::size_t i = 0, n = std::size_t(w) * std::size_t(h); i < n; ++i)
                p[i] = std::min<std::uint16_t>(std::uint16_t(p[i] >> shift), kFullScale);
        }
    }
    g_object_unref(ab); // the stream's reference came back with the pop
    if (sb != nullptr) Deliver(*sb, std::move(r));
}

// Node map -------------------------------------------------------------------------------

ArvGcNode* AravisNodeMap::Node(std::string_view name) const {
    ArvDevice* dev = device_.Handle();
    ArvGcNode* node = arv_device_get_feature(dev, std::string(name).c_str());
    if (node == nullptr) throw CameraError(Quote(name) + " not found", kErrorNotFound);
    return node;
}

bool AravisNodeMap::HasFeature(std::string_view name) const {
    try {
        return Node(name) != nullptr;
    } catch (const CameraError&) {
        return false;
    }
}

ArvGcInteger* AravisNodeMap::Integer(std::string_view name) {
    ArvGcNode* n = Node(name);
    if (!ARV_IS_GC_INTEGER(n) || ARV_IS_GC_ENUMERATION(n))
        throw CameraError(Quote(name) + " is not an integer", kErrorWrongKind);
    return ARV_GC_INTEGER(n);
}

ArvGcFloat* AravisNodeMap::Float(std::string_view name) {
    ArvGcNode* n = Node(name);
    if (!ARV_IS_GC_FLOAT(n)) throw CameraError(Quote(name) + " is not a float", kErrorWrongKind);
    return ARV_GC_FLOAT(n);
}

ArvGcEnumeration* AravisNodeMap::Enumeration(std::string_view name) {
    ArvGcNode* n = Node(name);
    if (!ARV_IS_GC_ENUMERATION(n)) throw CameraError(Quote(name) + " is not an enumeration", kErrorWrongKind);
    return ARV_GC_ENUMERATION(n);
}

ArvGcBoolean* AravisNodeMap::Boolean(std::string_view name) {
    ArvGcNode* n = Node(name);
    if (!ARV_IS_GC_BOOLEAN(n)) throw CameraError(Quote(name) + " is not a boolean", kErrorWrongKind);
    return ARV_GC_BOOLEAN(n);
}

bool AravisNodeMap::GetBoolean(std::string_view name) {
    GError* e = nullptr;
    const gboolean v = arv_gc_boolean_get_value(Boolean(name), &e);
    Check(e, Quote(name));
    return v != FALSE;
}

void AravisNodeMap::SetBoolean(std::string_view name, bool value) {
    GError* e = nullptr;
    arv_gc_boolean_set_value(Boolean(name), value ? TRUE : FALSE, &e);
    Check(e, Quote(name));
    if (GetBoolean(name) != value)
        throw CameraError(Quote(name) + ": the camera did not take " + (value ? "true" : "false"), kErrorVerify);
}

std::int64_t AravisNodeMap::GetInteger(std::string_view name) {
    GError* e = nullptr;
    const gint64 v = arv_gc_integer_get_value(Integer(name), &e);
    Check(e, Quote(name));
    return v;
}

std::int64_t AravisNodeMap::GetIntegerMin(std::string_view name) {
    GError* e = nullptr;
    const gint64 v = arv_gc_integer_get_min(Integer(name), &e);
    Check(e, Quote(name));
    return v;
}

std::int64_t AravisNodeMap::GetIntegerMax(std::string_view name) {
    GError* e = nullptr;
    const gint64 v = arv_gc_integer_get_max(Integer(name), &e);
    Check(e, Quote(name));
    return v;
}

void AravisNodeMap::SetInteger(std::string_view name, std::int64_t value) {
    ArvGcInteger* node = Integer(name);
    const std::int64_t lo = GetIntegerMin(name), hi = GetIntegerMax(name);
    if (value < lo || value > hi)
        throw CameraError(Quote(name) + ": value " + std::to_string(value) + " outside " + std::to_string(lo) + " .. " +
                              std::to_string(hi),
                          kErrorOutOfRange);
    GError* e = nullptr;
    arv_gc_integer_set_value(node, value, &e);
    Check(e, Quote(name));
    if (GetInteger(name) != value)
        throw CameraError(Quote(name) + ": the camera did not take " + std::to_string(value), kErrorVerify);
}

double AravisNodeMap::GetFloat(std::string_view name) {
    GError* e = nullptr;
    const double v = arv_gc_float_get_value(Float(name), &e);
    Check(e, Quote(name));
    return v;
}

double AravisNodeMap::GetFloatMin(std::string_view name) {
    GError* e = nullptr;
    const double v = arv_gc_float_get_min(Float(name), &e);
    Check(e, Quote(name));
    return v;
}

double AravisNodeMap::GetFloatMax(std::string_view name) {
    GError* e = nullptr;
    const double v = arv_gc_float_get_max(Float(name), &e);
    Check(e, Quote(name));
    return v;
}

void AravisNodeMap::SetFloat(std::string_view name, double value) {
    ArvGcFloat* node = Float(name);
    GError* e = nullptr;
    const double lo = arv_gc_float_get_min(node, &e);
    Check(e, Quote(name));
    const double hi = arv_gc_float_get_max(node, &e);
    Check(e, Quote(name));
    if (!(value >= lo && value <= hi))
        throw CameraError(Quote(name) + ": value " + std::to_string(value) + " out of range", kErrorOutOfRange);
    arv_gc_float_set_value(node, value, &e);
    Check(e, Quote(name));
    const double back = GetFloat(name);
    if (std::fabs(back - value) > 1e-3 * std::max(1.0, std::fabs(value)))
        throw CameraError(Quote(name) + ": the camera did not take " + std::to_string(value), kErrorVerify);
}

std::string AravisNodeMap::GetEnum(std::string_view name) {
    GError* e = nullptr;
    const char* v = arv_gc_enumeration_get_string_value(Enumeration(name), &e);
    Check(e, Quote(name));
    return v != nullptr ? v : "";
}

void AravisNodeMap::SetEnum(std::string_view name, std::string_view symbol) {
    ArvGcEnumeration* node = Enumeration(name);
    GError* e = nullptr;
    guint n = 0;
    const char** entries = arv_gc_enumeration_dup_available_string_values(node, &n, &e);
    Check(e, Quote(name));
    bool known = false;
    for (guint i = 0; i < n; ++i) known = known || symbol == entries[i];
    g_free(entries);
    if (!known)
        throw CameraError(Quote(name) + ": '" + std::string(symbol) + "' is not one of its entries", kErrorNotFound);
    arv_gc_enumeration_set_string_value(node, std::string(symbol).c_str(), &e);
    Check(e, Quote(name));
    if (GetEnum(name) != symbol)
        throw CameraError(Quote(name) + ": the camera did not take '" + std::string(symbol) + "'", kErrorVerify);
    if (SimulatedCamera* sim = device_.Simulated()) {
        if (name == "AcquisitionMode") sim->Gate().SetContinuous(symbol == "Continuous");
        if (name == "TriggerMode") sim->Gate().SetTrigger(symbol == "On", sim->TriggerRate(), sim->Now());
    }
}

void AravisNodeMap::Execute(std::string_view command) {
    ArvGcNode* n = Node(command);
    if (!ARV_IS_GC_COMMAND(n)) throw CameraError(Quote(command) + " is not a command", kErrorWrongKind);
    GError* e = nullptr;
    arv_gc_command_execute(ARV_GC_COMMAND(n), &e);
    Check(e, Quote(command));
    if (SimulatedCamera* sim = device_.Simulated()) {
        if (command == "AcquisitionStart") sim->Gate().Start();
        if (command == "AcquisitionStop") sim->Gate().Stop();
    }
}

// Transport layer ------------------------------------------------------------------------

int InterfaceRank(const std::string& protocol) {
    if (protocol == "Fake") return 0;
    if (protocol == "USB3Vision") return 1;
    if (protocol == "GigEVision") return 2;
    return 3;
}

class AravisTransportLayer : public ITransportLayer {
public:
    AravisTransportLayer(bool gigE, std::vector<std::string> addresses)
        : gigE_(gigE), addresses_(std::move(addresses)) {}

    void EnumerateDevices(DeviceInfoList& list) override {
        EnsureSimulatedCameraFile();
        arv_update_device_list();
        DeviceInfoList found;
        const unsigned n = arv_get_n_devices();
        for (unsigned i = 0; i < n; ++i) {
            auto str = [](const char* s) { return std::string(s != nullptr ? s : ""); };
            const std::string id = str(arv_get_device_id(i));
            if (id.empty()) continue;
            const std::string protocol = str(arv_get_device_protocol(i));
            if (protocol == "Fake")
                found.emplace_back(id, kSimulatedModel, kSimulatedSerial, kSimulatedVendor, protocol);
            else
                found.emplace_back(id, str(arv_get_device_model(i)), str(arv_get_device_serial_nbr(i)),
                                   str(arv_get_device_vendor(i)), protocol);
        }
        // GigE Vision cameras: only those that answer at the addresses named.
        for (const std::string& address : gigE_ ? addresses_ : std::vector<std::string>{}) {
            {
                std::lock_guard lock(g_openGigEMutex);
                if (const auto it = g_openGigE.find(address); it != g_openGigE.end()) {
                    found.push_back(it->second);
                    continue;
                }
            }
            GError* e = nullptr;
            ArvDevice* dev = OpenGigEVisionAt(address, &e);
            if (dev == nullptr) {
                std::fprintf(stderr, "camerakit: no GigE Vision camera answers at %s: %s\n", address.c_str(),
                             e != nullptr ? e->message : "not found");
                if (e != nullptr) g_error_free(e);
                continue;
            }
            found.emplace_back(address, StringFeature(dev, "DeviceModelName"), StringFeature(dev, "DeviceSerialNumber"),
                               StringFeature(dev, "DeviceVendorName"), kGigEVision);
            g_object_unref(dev);
        }
        std::stable_sort(found.begin(), found.end(), [](const DeviceInfo& a, const DeviceInfo& b) {
            const int ra = InterfaceRank(a.GetDeviceClass()), rb = InterfaceRank(b.GetDeviceClass());
            return ra != rb ? ra < rb : a.GetFullName() < b.GetFullName();
        });
        list.insert(list.end(), found.begin(), found.end());
    }

    std::unique_ptr<IDevice> CreateDevice(const DeviceInfo& info) override {
        return std::make_unique<AravisDevice>(info);
    }

private:
    bool gigE_;
    std::vector<std::string> addresses_;
};

} // namespace

std::unique_ptr<ITransportLayer> MakeAravisTransportLayer(const std::vector<std::string>& interfaces,
                                                          const std::vector<std::string>& addresses) {
    const bool gigE = std::find(interfaces.begin(), interfaces.end(), kGigEVision) != interfaces.end();
    return std::make_unique<AravisTransportLayer>(gigE, addresses);
}

bool AravisListsInterface(const std::vector<std::string>& interfaces, std::string_view id) {
    // Aravis' own GigE Vision listing is discovery by broadcast: the kit asks the cameras'
    // addresses itself instead.
    if (id == kGigEVision) return false;
    return std::find(interfaces.begin(), interfaces.end(), id) != interfaces.end();
}

bool InitializeAravis(const std::vector<std::string>& interfaces) {
    for (unsigned i = 0, n = arv_get_n_interfaces(); i < n; ++i) {
        const char* id = arv_get_interface_id(i);
        if (id == nullptr) continue;
        if (AravisListsInterface(interfaces, id)) arv_enable_interface(id);
        else arv_disable_interface(id);
    }

    return EnsureSimulatedCameraFile();
}

bool EnsureSimulatedCameraFile() {
    // The simulated camera's description lies in a private temporary file that Aravis reads
    // whenever the simulated camera is opened. Someone may have removed it (a cleaned temporary
    // directory), so it is written again when it is gone.
    if (!g_xmlPath.empty() && ::access(g_xmlPath.c_str(), R_OK) == 0) return true;
    // Named for this process, removed at its exit, and by a later start when it was killed.
    std::string name;
    const std::string dir = vantrel::TempDirectory();
    int fd = vantrel::CreateOwnTempFile(dir, "vantrel-camera", ".xml", &name);
    if (fd < 0 && dir != "/tmp") // a TMPDIR that is gone: the system's directory
        fd = vantrel::CreateOwnTempFile("/tmp", "vantrel-camera", ".xml", &name);
    if (fd < 0) {
        std::fprintf(stderr, "camerakit: cannot create the simulated camera's file: %s\n", std::strerror(errno));
        return false;
    }
    const std::string_view xml = SimulatedCameraXml();
    std::size_t done = 0;
    while (done < xml.size()) {
        const ssize_t k = ::write(fd, xml.data() + done, xml.size() - done);
        if (k <= 0) break;
        done += std::size_t(k);
    }
    const bool ok = done == xml.size() && ::close(fd) == 0;
    if (!ok) {
        std::fprintf(stderr, "camerakit: cannot write the simulated camera's file %s\n", name.c_str());
        vantrel::RemoveOwnTempFile(name);
        return false;
    }
    if (!g_xmlPath.empty()) vantrel::RemoveOwnTempFile(g_xmlPath);
    g_xmlPath = name;
    // Aravis may keep the pointer it is given: each name handed to it stays allocated, held
    // here for the life of the process.
    static std::deque<std::string> s_names;
    s_names.push_back(g_xmlPath);
    arv_set_fake_camera_genicam_filename(s_names.back().c_str());
    return true;
}

void TerminateAravis() {
    arv_shutdown();
    if (!g_xmlPath.empty()) vantrel::RemoveOwnTempFile(g_xmlPath);
    // Aravis keeps the file name; the path string stays valid for the life of the process.
}

} // namespace camerakit
