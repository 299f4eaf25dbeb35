/*
 * Implements the scripted mock camera. MockCamera holds its features, the frame script, the call
 * log and a connection count, guarded by one mutex. MockNodeMap and MockGrabber reach the camera
 * by reference and read their owning MockDevice's open flag. Executing AcquisitionStart or
 * AcquisitionStop on the node map sets the camera's release state, and the grabber's PollSource
 * pulls released frames through TakeFrame into the oldest queued buffer, checking their size.
 * MockTransportLayer keeps its cameras for its lifetime and makes devices only for cameras that
 * are not gone; ScopedMockCameras installs that layer in TlFactory.
 */
#include "platform/camerakit/mockcamera.h"

#include "platform/camerakit/devicenotices.h"
#include "platform/camerakit/grabberbase.h"
#include "platform/camerakit/simulatedcamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace camerakit {

namespace {
std::string Quote(std::string_view name) { return "Feature '" + std::string(name) + "'"; }

// Bytes of a frame of w x h 16-bit pixels; none for a size no buffer holds.
std::optional<std::size_t> FrameBytes(std::int64_t w, std::int64_t h) {
    std::int64_t bytes = 0;
    // Non-positive sizes and products that overflow int64 give no size; for example 1392 x 1040
    // gives 1,447,680 pixels, or 2,895,360 bytes.
    if (w <= 0 || h <= 0 || __builtin_mul_overflow(w, h, &bytes) || __builtin_mul_overflow(bytes, 2, &bytes))
        return std::nullopt;
    return std::size_t(bytes);
}
} // namespace

MockCamera::MockCamera(MockCameraSpec spec) : spec_(std::move(spec)) {
    using F = Feature;
    // These lambdas write features_ without the mutex: during construction no other object holds
    // the camera yet.
    auto integer = [&](const char* n, std::int64_t v, std::int64_t lo, std::int64_t hi) {
        F f{F::Integer};
        f.value = v, f.min = lo, f.max = hi;
        features_[n] = f;
    };
    auto enumeration = [&](const char* n, std::vector<std::string> entries) {
        F f{F::Enum};
        // The first entry becomes the initial symbol, e.g. "Mono8" for PixelFormat and
        // "SingleFrame" for AcquisitionMode.
        f.symbol = entries.front();
        f.entries = std::move(entries);
        features_[n] = f;
    };
    enumeration("PixelFormat", {"Mono8", "Mono16"});
    // The offset maxima are the sensor size minus the 4-pixel minimum of Width and Height, e.g.
    // 1388 for a 1392-wide sensor.
    integer("OffsetX", 0, 0, std::int64_t(spec_.sensorWidth) - 4);
    integer("OffsetY", 0, 0, std::int64_t(spec_.sensorHeight) - 4);
    integer("Width", spec_.sensorWidth, 4, spec_.sensorWidth);
    integer("Height", spec_.sensorHeight, 4, spec_.sensorHeight);
    // The stored value is only a placeholder: Find rewrites PayloadSize on every lookup.
    integer("PayloadSize", 0, 0, std::int64_t(1) << 40);
    features_["PayloadSize"].readOnly = true;
    enumeration("ExposureMode", {"Timed"});
    integer("ExposureTimeRaw", 500, 1, 4095);
    integer("GainRaw", 192, 150, 1023);
    integer("BlackLevelRaw", 16, 0, 255);
    enumeration("TriggerMode", {"Off", "On"});
    enumeration("TriggerSource", {"Line1"});
    enumeration("TriggerActivation", {"RisingEdge", "FallingEdge"});
    enumeration("AcquisitionMode", {"SingleFrame", "Continuous"});
    features_["AcquisitionStart"] = F{F::Command};
    features_["AcquisitionStop"] = F{F::Command};
    integer("PacketSize", 4096, 4, 4096);
    AddFloat("TemperatureAbs", 36.5, -50.0, 150.0, true);
    if (spec_.beamShutter) features_[kBeamShutterFeature] = Feature{Feature::Boolean};
}

void MockCamera::AddInteger(const std::string& name, std::int64_t value, std::int64_t min, std::int64_t max) {
    std::lock_guard lock(mutex_);
    Feature f{Feature::Integer};
    f.value = value, f.min = min, f.max = max;
    features_[name] = f;
}

void MockCamera::AddFloat(const std::string& name, double value, double min, double max, bool readOnly, double step) {
    std::lock_guard lock(mutex_);
    Feature f{Feature::Float};
    f.fvalue = value, f.fmin = min, f.fmax = max, f.fstep = step;
    f.readOnly = readOnly;
    features_[name] = f;
}

void MockCamera::SetEntries(const std::string& name, std::vector<std::string> entries) {
    std::lock_guard lock(mutex_);
    Feature f{Feature::Enum};
    // An empty list leaves the symbol empty, so GetEnum returns "" and every SetEnum is refused.
    f.symbol = entries.empty() ? std::string() : entries.front();
    f.entries = std::move(entries);
    features_[name] = f;
}

void MockCamera::QueueFrame(std::vector<std::uint16_t> pixels) {
    std::lock_guard lock(mutex_);
    // Width and height keep their default -1, so the grabber takes the camera's Width and Height
    // when it delivers this frame.
    frames_.push_back({std::move(pixels), false});
}

void MockCamera::QueueFrame(std::vector<std::uint16_t> pixels, int width, int height) {
    std::lock_guard lock(mutex_);
    frames_.push_back({std::move(pixels), false, width, height});
}

void MockCamera::QueueFailedGrab() {
    std::lock_guard lock(mutex_);
    frames_.push_back({{}, true});
}

void MockCamera::RemoveFeature(const std::string& name) {
    std::lock_guard lock(mutex_);
    features_.erase(name);
}

void MockCamera::FailFeature(const std::string& name, std::uint32_t code) {
    std::lock_guard lock(mutex_);
    // Find checks failing_ before features_, so a scripted failure applies even to a feature the
    // camera lacks.
    failing_[name] = code;
}

std::vector<std::string> MockCamera::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t MockCamera::FramesLeft() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

MockCamera::Feature& MockCamera::Find(std::string_view name) {
    // gone_ is atomic and is checked before the lock, so a lost camera reports device-lost ahead
    // of any scripted failure or missing feature.
    if (gone_) throw CameraError(Quote(name) + ": the camera is gone", kErrorDeviceLost);
    std::lock_guard lock(mutex_);
    if (const auto f = failing_.find(name); f != failing_.end())
        throw CameraError(Quote(name) + ": scripted failure", f->second);
    const auto it = features_.find(name);
    if (it == features_.end()) throw CameraError(Quote(name) + " not found", kErrorNotFound);
    // Recomputed on every lookup while the mutex is held, as PayloadLocked requires. A stated
    // payloadSize wins; otherwise the value is W x H x 2 + payloadAdjust, e.g. 2,895,360 for the
    // default sensor with no adjustment.
    if (name == "PayloadSize") it->second.value = spec_.payloadSize ? *spec_.payloadSize : PayloadLocked();
    return it->second;
}

void MockCamera::Record(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

std::int64_t MockCamera::PayloadLocked() const {
    // Width and Height as the camera has them (0 for one it lacks), saturated where the camera
    // would state more than 64 bits hold.
    const auto value = [&](std::string_view n) {
        const auto it = features_.find(n);
        return it == features_.end() ? std::int64_t(0) : it->second.value;
    };
    std::int64_t payload = 0;
    // Any overflow in the multiply, the doubling or the adjustment saturates the result to the
    // int64 maximum instead of wrapping.
    if (__builtin_mul_overflow(value("Width"), value("Height"), &payload) ||
        __builtin_mul_overflow(payload, 2, &payload) || __builtin_add_overflow(payload, spec_.payloadAdjust, &payload))
        return std::numeric_limits<std::int64_t>::max();
    return payload;
}

bool MockCamera::TakeFrame(std::vector<std::uint16_t>& pixels, bool& failed, int& width, int& height) {
    std::lock_guard lock(mutex_);
    // A frame is released only while Continuous acquisition runs or when a SingleFrame start is
    // still owed; otherwise the script stays untouched.
    if (frames_.empty() || (pending_ == 0 && !running_)) return false;
    // Only SingleFrame releases are counted down, so each AcquisitionStart yields at most one
    // frame.
    if (!running_) --pending_;
    pixels = std::move(frames_.front().pixels);
    failed = frames_.front().failed;
    width = frames_.front().width;
    height = frames_.front().height;
    frames_.pop_front();
    return true;
}

void MockCamera::OnStart() {
    std::lock_guard lock(mutex_);
    // The mode is read at start time. If AcquisitionMode has been removed, operator[] inserts an
    // empty feature and the start counts as SingleFrame.
    if (features_["AcquisitionMode"].symbol == "Continuous") running_ = true;
    else ++pending_;
}

void MockCamera::OnStop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Stop also drops SingleFrame releases that have not yet been taken.
    pending_ = 0;
}

// Grabber ------------------------------------------------------------------------------------

class MockGrabber : public GrabberBase {
public:
    MockGrabber(MockCamera& cam, const bool& open) : cam_(cam), open_(open) {}
    ~MockGrabber() override { Close(); }

protected:
    // open_ refers to the owning MockDevice's flag, so the grabber stops being usable as soon as
    // that device closes.
    bool DeviceUsable() const override { return open_ && !cam_.Gone(); }

    void PollSource(std::chrono::milliseconds slice) override {
        // Hands the next released frame to the oldest queued buffer.
        StreamBuffer* target = nullptr;
        {
            std::lock_guard lock(mutex_);
            // queued_ is appended in OnQueue order, so the first match is the oldest buffer still
            // in the Queued state.
            for (StreamBufferHandle h : queued_)
                if (StreamBuffer* b = Find(h); b != nullptr && b->state == StreamBuffer::State::Queued) {
                    target = b;
                    break;
                }
        }
        std::vector<std::uint16_t> pixels;
        bool failed = false;
        int claimedWidth = -1, claimedHeight = -1;
        // A buffer is found before TakeFrame runs, so a frame is never taken from the script
        // without a place to put it. With no buffer or no released frame, the base class's
        // PollSource handles the slice.
        if (target == nullptr || !cam_.TakeFrame(pixels, failed, claimedWidth, claimedHeight)) {
            GrabberBase::PollSource(slice);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            std::erase(queued_, target);
        }
        GrabResult r;
        // A frame without a size of its own has the camera's; its pixels must fill it exactly.
        const bool claimed = claimedWidth >= 0 || claimedHeight >= 0;
        std::int64_t w = claimedWidth, h = claimedHeight;
        if (!failed && !claimed) {
            try {
                // Find is called directly, not through the node map. If Width or Height is missing
                // or scripted to fail, the size becomes 0, FrameBytes returns nothing and the grab
                // fails as out of range.
                w = cam_.Find("Width").value;
                h = cam_.Find("Height").value;
            } catch (const CameraError&) {
                w = h = 0;
            }
        }
        const std::optional<std::size_t> bytes = FrameBytes(w, h);
        const std::size_t sent = pixels.size() * 2;
        if (failed) {
            r.status = GrabStatus::Failed;
            r.errorCode = kErrorGeneric;
            r.errorDescription = "Scripted grab failure";
        } else if (!bytes || (claimed ? sent < *bytes : sent != *bytes) || *bytes > target->size) {
            r.status = GrabStatus::Failed;
            r.errorCode = kErrorOutOfRange;
            r.errorDescription = "Grab failed: the payload is not width x height x 2 bytes";
        } else {
            // Only the bytes the size needs are copied, so the surplus pixels of a claimed frame
            // are dropped.
            std::memcpy(target->data, pixels.data(), *bytes);
            r.status = GrabStatus::Grabbed;
            r.width = int(w);
            r.height = int(h);
            r.payloadSize = *bytes;
        }
        Deliver(*target, std::move(r));
    }

    void OnQueue(StreamBuffer& b) override {
        std::lock_guard lock(mutex_);
        queued_.push_back(&b);
    }
    // Removes the buffer from the queue, so PollSource never picks it again.
    void OnForget(StreamBuffer& b) override { std::erase(queued_, &b); }

private:
    MockCamera& cam_;
    const bool& open_;
    std::vector<StreamBufferHandle> queued_;
};

// Node map and device --------------------------------------------------------------------------

class MockNodeMap : public INodeMap {
public:
    MockNodeMap(MockCamera& cam, const bool& open) : cam_(cam), open_(open) {}

    // Goes through Find rather than Get, so the open flag is not checked; it is false for a gone
    // camera, a scripted failure or a missing feature.
    bool HasFeature(std::string_view name) const override {
        try {
            cam_.Find(name);
            return true;
        } catch (const CameraError&) {
            return false;
        }
    }
    std::int64_t GetInteger(std::string_view name) override { return Get(name, F::Integer).value; }
    std::int64_t GetIntegerMin(std::string_view name) override { return Get(name, F::Integer).min; }
    std::int64_t GetIntegerMax(std::string_view name) override { return Get(name, F::Integer).max; }
    void SetInteger(std::string_view name, std::int64_t value) override {
        F& f = Writable(name, F::Integer);
        // Both bounds are inclusive. A refused value leaves the feature and the log unchanged.
        if (value < f.min || value > f.max)
            throw CameraError(Quote(name) + ": value " + std::to_string(value) + " outside " + std::to_string(f.min) +
                                  " .. " + std::to_string(f.max),
                              kErrorOutOfRange);
        f.value = value;
        cam_.Record(std::string(name) + "=" + std::to_string(value));
    }
    double GetFloat(std::string_view name) override { return Get(name, F::Float).fvalue; }
    double GetFloatMin(std::string_view name) override { return Get(name, F::Float).fmin; }
    double GetFloatMax(std::string_view name) override { return Get(name, F::Float).fmax; }
    void SetFloat(std::string_view name, double value) override {
        F& f = Writable(name, F::Float);
        // Written as a negated conjunction so that NaN fails the test and is refused.
        if (!(value >= f.fmin && value <= f.fmax))
            throw CameraError(Quote(name) + ": value " + std::to_string(value) + " out of range", kErrorOutOfRange);
        // Rounds to the nearest step, e.g. step 0.5 turns 1.3 into round(2.6) x 0.5 = 1.5. The log
        // records the requested value, not the rounded one.
        f.fvalue = f.fstep > 0 ? std::round(value / f.fstep) * f.fstep : value;
        cam_.Record(std::string(name) + "=" + std::to_string(value));
    }
    std::string GetEnum(std::string_view name) override { return Get(name, F::Enum).symbol; }
    void SetEnum(std::string_view name, std::string_view symbol) override {
        F& f = Writable(name, F::Enum);
        if (std::find(f.entries.begin(), f.entries.end(), symbol) == f.entries.end())
            throw CameraError(Quote(name) + ": '" + std::string(symbol) + "' is not one of its entries",
                              kErrorNotFound);
        f.symbol = std::string(symbol);
        cam_.Record(std::string(name) + "=" + std::string(symbol));
    }
    bool GetBoolean(std::string_view name) override { return Get(name, F::Boolean).value != 0; }
    void SetBoolean(std::string_view name, bool value) override {
        // Boolean features have no range; the value is stored as 0 or 1.
        Writable(name, F::Boolean).value = value ? 1 : 0;
        cam_.Record(std::string(name) + "=" + (value ? "1" : "0"));
    }
    void Execute(std::string_view command) override {
        // Get checks that the device is open and that the feature is a Command, so an unknown or
        // non-command name throws before the camera's start or stop runs.
        Get(command, F::Command);
        if (command == "AcquisitionStart") cam_.OnStart();
        if (command == "AcquisitionStop") cam_.OnStop();
        cam_.Record(std::string(command) + "()");
    }

private:
    using F = MockCamera::Feature;
    F& Get(std::string_view name, F::Kind kind) {
        // The open check comes first, so a closed device reports not-open even for a feature that
        // does not exist.
        if (!open_) throw CameraError(Quote(name) + ": the camera is not open", kErrorNotOpen);
        F& f = cam_.Find(name);
        if (f.kind != kind) throw CameraError(Quote(name) + " is of another kind", kErrorWrongKind);
        return f;
    }
    F& Writable(std::string_view name, F::Kind kind) {
        F& f = Get(name, kind);
        if (f.readOnly) throw CameraError(Quote(name) + " is read-only", kErrorAccess);
        return f;
    }
    MockCamera& cam_;
    const bool& open_;
};

class MockDevice : public IDevice {
public:
    explicit MockDevice(std::shared_ptr<MockCamera> cam)
        : cam_(std::move(cam)),
          info_(cam_->Spec().fullName, cam_->Spec().model, cam_->Spec().serial, cam_->Spec().vendor, "Mock"),
          map_(*cam_, open_), grabber_(*cam_, open_) {
        // The camera keeps a single grabber pointer so that Disappear can mark it lost; the device
        // made last takes it, and the destructor clears it only if it is still this one.
        cam_->grabber_ = &grabber_;
    }
    ~MockDevice() override {
        Close();
        if (cam_->grabber_ == &grabber_) cam_->grabber_ = nullptr;
    }
    void Open(unsigned) override {
        if (cam_->Gone()) throw CameraError("Open: the camera is gone", kErrorDeviceLost);
        if (cam_->failOpen_) throw CameraError("Open: scripted failure", kErrorAccess);
        if (open_) throw CameraError("Open: the camera is open already", kErrorAccess);
        // connections_ counts across every device made for this camera, so a second device is
        // refused while the first is open.
        if (cam_->Spec().oneController && cam_->connections_ > 0)
            throw CameraError("Open: another connection controls the camera", kErrorAccess);
        open_ = true;
        ++cam_->connections_;
    }
    // open_ can stay true after Disappear, so the camera's gone state is checked as well.
    bool IsOpen() const override { return open_ && !cam_->Gone(); }
    void Close() override {
        // The grabber closes first, and the open_ guard keeps a second Close, including the
        // destructor's, from decrementing the count twice.
        grabber_.Close();
        if (open_) --cam_->connections_;
        open_ = false;
    }
    const DeviceInfo& GetDeviceInfo() const override { return info_; }
    IStreamGrabber* GetStreamGrabber(std::size_t index) override { return grabber_.AtIndex(index); }
    INodeMap& GetNodeMap() override { return map_; }

private:
    std::shared_ptr<MockCamera> cam_;
    DeviceInfo info_;
    bool open_ = false;
    // map_ and grabber_ are declared after cam_ and open_, so they are initialised after them and
    // bind to a live flag; info_ in turn relies on cam_ being set before it.
    MockNodeMap map_;
    MockGrabber grabber_;
};

void MockCamera::Disappear() {
    gone_ = true;
    // Null when no device has been made for this camera.
    if (grabber_ != nullptr) grabber_->MarkLost();
    PostDeviceRemoved();
}

// Transport layer --------------------------------------------------------------------------------

std::shared_ptr<MockCamera> MockTransportLayer::AddCamera(MockCameraSpec spec) {
    // Cameras stay in the list after Disappear; enumeration and device creation skip them instead.
    auto cam = std::make_shared<MockCamera>(std::move(spec));
    cameras_.push_back(cam);
    return cam;
}

void MockTransportLayer::EnumerateDevices(DeviceInfoList& list) {
    for (const auto& c : cameras_)
        if (!c->Gone())
            list.emplace_back(c->Spec().fullName, c->Spec().model, c->Spec().serial, c->Spec().vendor, "Mock");
}

std::unique_ptr<IDevice> MockTransportLayer::CreateDevice(const DeviceInfo& info) {
    for (const auto& c : cameras_)
        if (!c->Gone() && c->Spec().fullName == info.GetFullName()) return std::make_unique<MockDevice>(c);
    return nullptr;
}

ScopedMockCameras::ScopedMockCameras() { TlFactory::GetInstance().SetTransportLayerOverride(&layer_); }

ScopedMockCameras::~ScopedMockCameras() {
    // Devices are destroyed while layer_ is still installed and alive, and only then is the
    // override removed.
    TlFactory::GetInstance().DestroyAllDevices();
    TlFactory::GetInstance().SetTransportLayerOverride(nullptr);
}

} // namespace camerakit
