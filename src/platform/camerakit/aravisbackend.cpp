#include "platform/camerakit/aravisbackend.h"

#include "platform/camerakit/devicenotices.h"
#include "platform/camerakit/grabberbase.h"
#include "platform/camerakit/kitsettings.h"
#include "platform/camerakit/simulatedbeam.h"
#include "platform/camerakit/simulatedcamera.h"
#include "platform/core/owntempfiles.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <arv.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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

// A camera answers a control request within a few milliseconds. Aravis waits half a second for
// each of five tries before it gives up on one, which would hold the caller for 2.5 s: a real
// camera's exchanges are therefore bounded by this, past which the camera counts as gone.
constexpr auto kAnswerBound = std::chrono::milliseconds(400);
// How late a frame may be before the camera is asked whether it still answers.
constexpr auto kFrameOverdue = std::chrono::milliseconds(1000);

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// How long a listing or an open waits for the cameras' answers to a discovery request.
constexpr int kDiscoveryWaitMs = 250;
// How long it waits for an address where nothing answered the last time it was asked: a camera
// switched on meanwhile answers within a few milliseconds, so a silent address does not cost
// every listing the whole wait.
constexpr int kSilentWaitMs = 30;
// The control channel privilege register: a camera with a controller has bit 0 (exclusive) or
// bit 1 (control) set there, and anyone may read it.
constexpr std::uint32_t kRegControlPrivilege = 0x0A00;

// The addresses asked before where nothing answered.
std::mutex g_silentMutex;
std::set<std::string> g_silent;

// What an address answered.
struct AddressAnswer {
    bool privilegeKnown = false;
    bool controlled = false; // another connection controls the camera
};

// The addresses among `addresses` where a GigE Vision camera answers a discovery request sent
// to that address alone (unicast, never a broadcast), with whether another connection controls
// it, all asked at once and waited for together at most kDiscoveryWaitMs (kSilentWaitMs for
// the addresses silent the last time): an address where nothing answers costs no more than
// that.
std::map<std::string, AddressAnswer> AskAddresses(const std::vector<std::string>& addresses) {
    std::map<std::string, AddressAnswer> answered;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return answered;
    std::map<std::uint32_t, std::string> asked; // by address in network order
    std::set<std::string> silentBefore;
    {
        std::lock_guard lock(g_silentMutex);
        silentBefore = g_silent;
    }
    for (const std::string& address : addresses) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kGvcpPort);
        if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) continue;
        // The discovery command: key 0x42, acknowledge wanted, command 2, no payload, request 1;
        // and the read of the privilege register: command 0x80, one address, request 2.
        const unsigned char discovery[8] = {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
        const unsigned char privilege[12] = {0x42,
                                             0x01,
                                             0x00,
                                             0x80,
                                             0x00,
                                             0x04,
                                             0x00,
                                             0x02,
                                             (kRegControlPrivilege >> 24) & 0xFF,
                                             (kRegControlPrivilege >> 16) & 0xFF,
                                             (kRegControlPrivilege >> 8) & 0xFF,
                                             kRegControlPrivilege & 0xFF};
        const auto* peer = reinterpret_cast<const sockaddr*>(&to);
        if (::sendto(fd, discovery, sizeof discovery, 0, peer, sizeof to) == ssize_t(sizeof discovery)) {
            ::sendto(fd, privilege, sizeof privilege, 0, peer, sizeof to);
            asked[to.sin_addr.s_addr] = address;
        }
    }
    const auto t0 = std::chrono::steady_clock::now();
    const auto complete = [&](const std::string& address) {
        const auto it = answered.find(address);
        return it != answered.end() && it->second.privilegeKnown;
    };
    for (;;) {
        const int spent =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        // Waited for: every address until its answers are in or the wait is over, a silent one
        // only for the short wait.
        int left = 0;
        for (const auto& [key, address] : asked) {
            if (complete(address)) continue;
            left = std::max(left, (silentBefore.count(address) != 0 ? kSilentWaitMs : kDiscoveryWaitMs) - spent);
        }
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        unsigned char reply[600];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &length);
        const auto it = asked.find(from.sin_addr.s_addr);
        if (n < 8 || it == asked.end()) continue;
        const bool success = reply[0] == 0x00 && reply[1] == 0x00;
        // A discovery acknowledge (command 3) lists the camera; a read acknowledge (0x81) of
        // request 2 gives its privilege register, and a refused read says that another
        // connection holds the camera exclusively.
        if (success && reply[2] == 0x00 && reply[3] == 0x03) {
            answered[it->second];
        } else if (reply[2] == 0x00 && reply[3] == 0x81 && reply[6] == 0x00 && reply[7] == 0x02 &&
                   (!success || n >= 12)) {
            AddressAnswer& a = answered[it->second];
            a.privilegeKnown = true;
            a.controlled = !success || (reply[11] & 0x03) != 0;
        }
    }
    ::close(fd);
    std::lock_guard lock(g_silentMutex);
    for (const auto& [key, address] : asked) {
        if (answered.count(address) != 0) g_silent.erase(address);
        else g_silent.insert(address);
    }
    return answered;
}

std::string ControlledElsewhere(const std::string& address) {
    return "the GigE Vision camera at " + address + " is controlled by another connection";
}

// The last reference to a camera that stopped answering goes on a thread of its own: letting go
// of a GigE Vision camera tells it so, which waits for an answer that does not come.
void ReleaseElsewhere(gpointer object) {
    std::thread([object] { g_object_unref(object); }).detach();
}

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
            const auto answer = AskAddresses({info_.GetFullName()});
            if (answer.empty())
                throw CameraError("Open: no GigE Vision camera answers at " + info_.GetFullName(), kErrorNotFound);
            // A camera takes one controller: asking for control while another connection has it
            // would hold this one for Aravis' retries, and every write after it too.
            if (answer.begin()->second.controlled)
                throw CameraError(ControlledElsewhere(info_.GetFullName()), kErrorAccess);
            dev = OpenGigEVisionAt(info_.GetFullName(), &e);
            if (dev != nullptr && !arv_gv_device_is_controller(ARV_GV_DEVICE(dev))) {
                ReleaseElsewhere(dev);
                throw CameraError(ControlledElsewhere(info_.GetFullName()), kErrorAccess);
            }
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
        late_ = std::make_shared<LateAnswers>(this);
        try {
            if (ARV_IS_FAKE_DEVICE(dev_)) SetUpSimulated();
        } catch (...) {
            Close();
            throw;
        }
        lostHandler_ = g_signal_connect(dev_, "control-lost", G_CALLBACK(&AravisDevice::OnControlLost), this);
        if (ARV_IS_GV_DEVICE(dev_)) StopLeftoverAcquisition();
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
        late_->Forget();
        if (lostHandler_ != 0) g_signal_handler_disconnect(dev_, lostHandler_);
        lostHandler_ = 0;
        sim_.reset();
        if (info_.GetDeviceClass() == kGigEVision) {
            std::lock_guard lock(g_openGigEMutex);
            g_openGigE.erase(info_.GetFullName());
        }
        // A GigE Vision camera is let go of at once, so that it takes its next controller (the
        // same camera opened again, a file's document) without waiting; the object itself goes
        // on a thread of its own, whose end waits up to a second for Aravis' heartbeat.
        if (!lost_ && ARV_IS_GV_DEVICE(dev_)) {
            try {
                Exchange([gv = ARV_GV_DEVICE(dev_)](GError** e) { return arv_gv_device_leave_control(gv, e) != FALSE; },
                         "Close");
            } catch (const CameraError&) {
                // Gone meanwhile: the camera ends the connection itself when its heartbeat stops.
            }
        }
        if (lost_ || ARV_IS_GV_DEVICE(dev_)) ReleaseElsewhere(dev_);
        else g_object_unref(dev_);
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
    bool IsLost() const { return lost_; }

    // A frame is awaited from the acquisition just asked for; one came.
    void FrameAsked() { late_->awaitedSinceMs = NowMs(); }
    void FrameCame() { late_->awaitedSinceMs = 0; }
    // Called while the caller looks for a frame that has not come: a camera that stopped
    // answering is found by its own silence, not seconds later by a missing heartbeat. Once a
    // frame is kFrameOverdue late the camera is asked (a register anyone may read) on a thread
    // of its own, and when Aravis gives up on that question the camera counts as gone; a
    // camera that answers (it may be waiting for a trigger) is asked again a while later.
    void CheckOverdue() {
        if (dev_ == nullptr || lost_ || !IsReal() || !ARV_IS_GV_DEVICE(dev_)) return;
        const std::int64_t since = late_->awaitedSinceMs;
        if (since == 0 || NowMs() - since < kFrameOverdue.count() || late_->probing.exchange(true)) return;
        g_object_ref(dev_);
        std::thread([dev = dev_, late = late_, since, name = info_.GetFullName()] {
            guint32 value = 0;
            GError* e = nullptr;
            arv_device_read_register(dev, kRegControlPrivilege, &value, &e);
            if (e != nullptr) {
                std::fprintf(stderr, "camerakit: the camera %s does not answer while a frame is awaited (%s)\n",
                             name.c_str(), e->message);
                g_error_free(e);
                late->Failed();
            } else {
                // Still the same frame awaited: the next question is a while later.
                std::int64_t expected = since;
                late->awaitedSinceMs.compare_exchange_strong(expected, NowMs());
            }
            late->probing = false;
            g_object_unref(dev);
        }).detach();
    }

    // One exchange with the camera: `io` returns its result and sets the GError it is given on
    // failure, which becomes a CameraError named by `what`. A real camera's exchange runs on a
    // thread of its own that holds a reference to the device, so a camera that stops answering
    // holds the caller for kAnswerBound at most: it then counts as gone (said once, as a lost
    // control connection is), and the exchange ends unseen. `io` therefore touches only what
    // it captured by value.
    // `discard` lets go of what an exchange that ended unseen gave (a stream holds the device,
    // and with it the camera's control, for as long as it lives).
    // A camera slow to answer under load is not gone: with `late` GoesOn (a command) a late
    // answer is not waited for, with Fails (a stream set up in several exchanges) the call
    // fails without taking the camera as gone; either way the exchange's own failure, when
    // Aravis gives up on it, counts as the camera gone.
    enum class Late { Lost, GoesOn, Fails };
    template <class F, class D = std::nullptr_t>
    auto Exchange(F io, const std::string& what, D discard = nullptr, Late late = Late::Lost)
        -> decltype(io(static_cast<GError**>(nullptr))) {
        using R = decltype(io(static_cast<GError**>(nullptr)));
        ArvDevice* dev = Handle();
        if (!IsReal()) {
            GError* e = nullptr;
            R r = io(&e);
            Check(e, what);
            return r;
        }
        struct Pending {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false, abandoned = false, failureIsLoss = false;
            R value{};
            GError* error = nullptr;
        };
        auto pending = std::make_shared<Pending>();
        g_object_ref(dev);
        std::thread([pending, io = std::move(io), discard, dev, lateAnswers = late_]() mutable {
            (void)discard; // an exchange without a value to let go of has none
            GError* e = nullptr;
            R r = io(&e);
            {
                std::lock_guard lock(pending->mutex);
                if (pending->abandoned) {
                    if (e != nullptr) {
                        g_error_free(e);
                        if (pending->failureIsLoss) lateAnswers->Failed();
                    }
                    if constexpr (!std::is_same_v<D, std::nullptr_t>) discard(r);
                } else {
                    pending->value = std::move(r);
                    pending->error = e;
                    pending->finished = true;
                }
            }
            pending->done.notify_all();
            g_object_unref(dev);
        }).detach();
        std::unique_lock lock(pending->mutex);
        if (!pending->done.wait_for(lock, kAnswerBound, [&] { return pending->finished; })) {
            pending->abandoned = true;
            pending->failureIsLoss = late != Late::Lost;
            lock.unlock();
            if (late != Late::Lost) {
                std::fprintf(stderr, "camerakit: the camera %s has not answered within %d ms (%s): not waited for\n",
                             info_.GetFullName().c_str(), int(kAnswerBound.count()), what.c_str());
                if (late == Late::GoesOn) return R{};
                throw CameraError(what + ": the camera is slow to answer", kErrorGeneric);
            }
            std::fprintf(stderr, "camerakit: the camera %s gave no answer within %d ms (%s): it is taken as gone\n",
                         info_.GetFullName().c_str(), int(kAnswerBound.count()), what.c_str());
            MarkLost();
            throw CameraError(what + ": the camera does not answer", kErrorDeviceLost);
        }
        GError* e = pending->error;
        R r = std::move(pending->value);
        lock.unlock();
        Check(e, what);
        return r;
    }

    // The significant bits of the pixels the camera sends now: Mono12 carries 12; Mono16 as
    // many as its largest value needs when the camera states it, else 16. Zero for a format
    // the program cannot take.
    int SignificantBits() {
        ArvDevice* dev = Handle();
        // A feature that cannot be read counts as absent; a camera that does not answer is gone.
        const auto tolerant = [](auto read, auto fallback) {
            try {
                return read();
            } catch (const CameraError& e) {
                if (e.GetCode() == kErrorDeviceLost) throw;
                return fallback;
            }
        };
        const std::string f = tolerant(
            [&] {
                return Exchange(
                    [dev](GError** e) {
                        const char* v = arv_device_get_string_feature_value(dev, "PixelFormat", e);
                        return std::string(v != nullptr ? v : "");
                    },
                    Quote("PixelFormat"));
            },
            std::string());
        if (f == "Mono12") return 12;
        if (f != "Mono16") return 0;
        ArvGcNode* node = arv_device_get_feature(dev, "PixelDynamicRangeMax");
        if (node == nullptr || !ARV_IS_GC_INTEGER(node)) return 16;
        ArvGcInteger* range = ARV_GC_INTEGER(node);
        const gint64 max = tolerant(
            [&] {
                return Exchange([range](GError** e) { return arv_gc_integer_get_value(range, e); },
                                Quote("PixelDynamicRangeMax"));
            },
            gint64(0xFFFF));
        int bits = 0;
        while (bits < 16 && (gint64(1) << bits) <= max) ++bits;
        return std::max(bits, 12);
    }

private:
    // A camera whose last controller went without telling it (the camera hung, or the link was
    // down until its heartbeat ran out) may still be acquiring, and goes on streaming to the
    // stream of that old connection: a camera that is acquiring takes up a new stream
    // destination only when its acquisition starts again. It is stopped as it is taken over,
    // so that the first start of collection streams to this connection.
    void StopLeftoverAcquisition() {
        ArvDevice* dev = dev_;
        if (arv_device_get_feature(dev, "AcquisitionStop") == nullptr) return;
        try {
            Exchange(
                [dev](GError** e) {
                    arv_device_execute_command(dev, "AcquisitionStop", e);
                    return 0;
                },
                Quote("AcquisitionStop"), nullptr, Late::GoesOn);
        } catch (const CameraError&) {
            // A camera that refuses the stop has no acquisition to stop.
        }
    }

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

    static void OnControlLost(ArvDevice*, gpointer data) { static_cast<AravisDevice*>(data)->MarkLost(); }

    // Said once: the first of a lost control connection and an unanswered exchange.
    void MarkLost() {
        if (lost_.exchange(true)) return;
        grabber_.MarkLost();
        PostDeviceRemoved();
    }

    DeviceInfo info_;
    ArvDevice* dev_ = nullptr;
    std::atomic<bool> lost_{false};
    // Where a command that was not waited for says that it failed: this device while the
    // camera it opened is open.
    class LateAnswers {
    public:
        explicit LateAnswers(AravisDevice* device) : device_(device) {}
        void Failed() {
            std::lock_guard lock(mutex_);
            if (device_ != nullptr) device_->MarkLost();
        }
        void Forget() {
            std::lock_guard lock(mutex_);
            device_ = nullptr;
        }

        // The time of the last acquisition asked for or probe answered (0: no frame awaited),
        // and whether a probe is out.
        std::atomic<std::int64_t> awaitedSinceMs{0};
        std::atomic<bool> probing{false};

    private:
        std::mutex mutex_;
        AravisDevice* device_;
    };
    std::shared_ptr<LateAnswers> late_ = std::make_shared<LateAnswers>(nullptr);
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
    ArvDevice* dev = device_.Handle();
    ArvStream* s = device_.Exchange([dev](GError** e) { return arv_device_create_stream(dev, nullptr, nullptr, e); },
                                    "PrepareGrab",
                                    [](ArvStream* late) {
                                        if (late != nullptr) g_object_unref(late);
                                    },
                                    AravisDevice::Late::Fails);
    if (s == nullptr) throw CameraError("PrepareGrab: no stream", kErrorGeneric);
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
        ArvDevice* dev = device_.Handle();
        if (arv_device_get_feature(dev, "AcquisitionStop") != nullptr) {
            try {
                device_.Exchange(
                    [dev](GError** e) {
                        arv_device_execute_command(dev, "AcquisitionStop", e);
                        return 0;
                    },
                    Quote("AcquisitionStop"));
            } catch (const CameraError&) {
                // The stream goes all the same.
            }
        }
    }
    // Destroying the stream ends its thread and drops the stream's hold on every buffer; a
    // camera that no longer answers is not waited for.
    if (device_.IsLost()) ReleaseElsewhere(stream_);
    else g_object_unref(stream_);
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
    if (ab == nullptr) {
        lock.unlock();
        device_.CheckOverdue();
        return;
    }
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
    device_.FrameCame();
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
    ArvGcBoolean* node = Boolean(name);
    return device_.Exchange([node](GError** e) { return arv_gc_boolean_get_value(node, e) != FALSE; }, Quote(name));
}

void AravisNodeMap::SetBoolean(std::string_view name, bool value) {
    ArvGcBoolean* node = Boolean(name);
    device_.Exchange(
        [node, value](GError** e) {
            arv_gc_boolean_set_value(node, value ? TRUE : FALSE, e);
            return 0;
        },
        Quote(name));
    if (GetBoolean(name) != value)
        throw CameraError(Quote(name) + ": the camera did not take " + (value ? "true" : "false"), kErrorVerify);
}

std::int64_t AravisNodeMap::GetInteger(std::string_view name) {
    ArvGcInteger* node = Integer(name);
    return device_.Exchange([node](GError** e) { return std::int64_t(arv_gc_integer_get_value(node, e)); },
                            Quote(name));
}

std::int64_t AravisNodeMap::GetIntegerMin(std::string_view name) {
    ArvGcInteger* node = Integer(name);
    return device_.Exchange([node](GError** e) { return std::int64_t(arv_gc_integer_get_min(node, e)); }, Quote(name));
}

std::int64_t AravisNodeMap::GetIntegerMax(std::string_view name) {
    ArvGcInteger* node = Integer(name);
    return device_.Exchange([node](GError** e) { return std::int64_t(arv_gc_integer_get_max(node, e)); }, Quote(name));
}

void AravisNodeMap::SetInteger(std::string_view name, std::int64_t value) {
    ArvGcInteger* node = Integer(name);
    const std::int64_t lo = GetIntegerMin(name), hi = GetIntegerMax(name);
    if (value < lo || value > hi)
        throw CameraError(Quote(name) + ": value " + std::to_string(value) + " outside " + std::to_string(lo) + " .. " +
                              std::to_string(hi),
                          kErrorOutOfRange);
    device_.Exchange(
        [node, value](GError** e) {
            arv_gc_integer_set_value(node, value, e);
            return 0;
        },
        Quote(name));
    if (GetInteger(name) != value)
        throw CameraError(Quote(name) + ": the camera did not take " + std::to_string(value), kErrorVerify);
}

double AravisNodeMap::GetFloat(std::string_view name) {
    ArvGcFloat* node = Float(name);
    return device_.Exchange([node](GError** e) { return arv_gc_float_get_value(node, e); }, Quote(name));
}

double AravisNodeMap::GetFloatMin(std::string_view name) {
    ArvGcFloat* node = Float(name);
    return device_.Exchange([node](GError** e) { return arv_gc_float_get_min(node, e); }, Quote(name));
}

double AravisNodeMap::GetFloatMax(std::string_view name) {
    ArvGcFloat* node = Float(name);
    return device_.Exchange([node](GError** e) { return arv_gc_float_get_max(node, e); }, Quote(name));
}

void AravisNodeMap::SetFloat(std::string_view name, double value) {
    ArvGcFloat* node = Float(name);
    const double lo = GetFloatMin(name), hi = GetFloatMax(name);
    if (!(value >= lo && value <= hi))
        throw CameraError(Quote(name) + ": value " + std::to_string(value) + " out of range", kErrorOutOfRange);
    device_.Exchange(
        [node, value](GError** e) {
            arv_gc_float_set_value(node, value, e);
            return 0;
        },
        Quote(name));
    const double back = GetFloat(name);
    if (std::fabs(back - value) > 1e-3 * std::max(1.0, std::fabs(value)))
        throw CameraError(Quote(name) + ": the camera did not take " + std::to_string(value), kErrorVerify);
}

std::string AravisNodeMap::GetEnum(std::string_view name) {
    ArvGcEnumeration* node = Enumeration(name);
    return device_.Exchange(
        [node](GError** e) {
            const char* v = arv_gc_enumeration_get_string_value(node, e);
            return std::string(v != nullptr ? v : "");
        },
        Quote(name));
}

void AravisNodeMap::SetEnum(std::string_view name, std::string_view symbol) {
    ArvGcEnumeration* node = Enumeration(name);
    const std::vector<std::string> entries = device_.Exchange(
        [node](GError** e) {
            guint n = 0;
            const char** values = arv_gc_enumeration_dup_available_string_values(node, &n, e);
            std::vector<std::string> list;
            for (guint i = 0; values != nullptr && i < n; ++i) list.emplace_back(values[i] != nullptr ? values[i] : "");
            g_free(values);
            return list;
        },
        Quote(name));
    if (std::find(entries.begin(), entries.end(), symbol) == entries.end())
        throw CameraError(Quote(name) + ": '" + std::string(symbol) + "' is not one of its entries", kErrorNotFound);
    device_.Exchange(
        [node, value = std::string(symbol)](GError** e) {
            arv_gc_enumeration_set_string_value(node, value.c_str(), e);
            return 0;
        },
        Quote(name));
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
    ArvGcCommand* node = ARV_GC_COMMAND(n);
    device_.Exchange(
        [node](GError** e) {
            arv_gc_command_execute(node, e);
            return 0;
        },
        Quote(command), nullptr, AravisDevice::Late::GoesOn);
    if (command == "AcquisitionStart") device_.FrameAsked();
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
        // GigE Vision cameras: only those that answer at the addresses named. The open ones are
        // named from here; the others are asked together first, so an address where nothing
        // answers costs the short discovery wait once per listing, not Aravis' retries.
        std::vector<std::string> ask;
        for (const std::string& address : gigE_ ? addresses_ : std::vector<std::string>{}) {
            std::lock_guard lock(g_openGigEMutex);
            if (const auto it = g_openGigE.find(address); it != g_openGigE.end()) found.push_back(it->second);
            else ask.push_back(address);
        }
        const std::map<std::string, AddressAnswer> answering = AskAddresses(ask);
        for (const std::string& address : ask) {
            const auto answer = answering.find(address);
            // Each state of an address is said when it starts, not at every listing.
            if (answer == answering.end()) {
                if (Say(address, "silent"))
                    std::fprintf(stderr, "camerakit: no GigE Vision camera answers at %s\n", address.c_str());
                continue;
            }
            if (answer->second.controlled) {
                if (Say(address, "controlled"))
                    std::fprintf(stderr, "camerakit: %s: it is not listed\n", ControlledElsewhere(address).c_str());
                continue;
            }
            said_.erase(address);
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
            // Letting go tells a camera this connection controls; one it does not control
            // would be told for Aravis' retries.
            if (arv_gv_device_is_controller(ARV_GV_DEVICE(dev))) g_object_unref(dev);
            else ReleaseElsewhere(dev);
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
    // True when `state` is new for `address`.
    bool Say(const std::string& address, const char* state) {
        std::string& said = said_[address];
        if (said == state) return false;
        said = state;
        return true;
    }
    std::map<std::string, std::string> said_; // what was said last of each address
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
