/*
 * Exposes IEEE 1394 (IIDC) cameras through libdc1394, making every library call through a
 * Dc1394Calls table of function pointers. The transport layer lists cameras under names of the
 * form "IIDC-<guid>-<unit>" and creates an IidcDevice, which owns one node map and one grabber
 * that both reach the camera through the device. Open must come first: the node map and grabber
 * throw kErrorNotOpen until it has. After PrepareGrab sets up the capture, each PollSource takes a
 * frame from the library, Hand scales it to 12 bits into the oldest queued buffer, and
 * GrabberBase::Deliver turns that buffer into a result. The node map reads and writes integer
 * features on the camera each call but keeps the enumerations in a local table.
 */
#include "platform/camerakit/iidcbackend.h"

#include "platform/camerakit/grabberbase.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <poll.h>

namespace camerakit {
namespace {

// Every Format7 call uses mode 0, and setting PixelFormat switches the camera to it.
constexpr dc1394video_mode_t kMode = DC1394_VIDEO_MODE_FORMAT7_0;
constexpr const char* kIidc = "IIDC";
constexpr const char* kPrefix = "IIDC-";
// Ring size handed to captureSetup; it does not depend on how many buffers the caller queues.
constexpr std::uint32_t kCaptureBuffers = 4;

// Prefix of every node map error message.
std::string Quote(std::string_view name) { return "Feature '" + std::string(name) + "'"; }

// Turns any result other than success into a CameraError with kErrorGeneric; the range test lets
// dc1394_error_get_string see only codes inside the library's range, and any other code prints as
// "unknown".
void Check(dc1394error_t error, std::string_view what) {
    if (error == DC1394_SUCCESS) return;
    const char* text =
        error <= DC1394_ERROR_MAX && error >= DC1394_ERROR_MIN ? dc1394_error_get_string(error) : nullptr;
    throw CameraError(std::string(what) + ": libdc1394 error " + std::to_string(int(error)) + " (" +
                          (text != nullptr ? text : "unknown") + ")",
                      kErrorGeneric);
}

// The guid is printed as 16 zero-padded hex digits, so guid 0x1a with unit 0 gives
// "IIDC-000000000000001a-0"; 48 bytes hold the prefix, 16 digits, the dash, any int and the
// terminator.
std::string FullName(std::uint64_t guid, int unit) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%016" PRIx64 "-%d", kPrefix, guid, unit);
    return text;
}

// The trailing %c makes any extra character a third conversion, so only a name that ends right
// after the unit gives 2: "IIDC-1a-0" parses, "IIDC-1a-0x" gives 3 and fails.
bool ParseFullName(const std::string& name, std::uint64_t& guid, int& unit) {
    if (name.rfind(kPrefix, 0) != 0) return false;
    char tail = 0;
    return std::sscanf(name.c_str() + std::strlen(kPrefix), "%" SCNx64 "-%d%c", &guid, &unit, &tail) == 2;
}

// Registers of the camera that the kit's integer features stand for.
const std::map<std::string, dc1394feature_t, std::less<>> kRegisters = {
    {"ExposureTimeRaw", DC1394_FEATURE_SHUTTER},
    {"GainRaw", DC1394_FEATURE_GAIN},
    {"BlackLevelRaw", DC1394_FEATURE_BRIGHTNESS},
};

// Declared ahead because the grabber and node map hold references to the device that owns them.
class IidcDevice;

// Grabber fed by libdc1394's capture ring; queued_ lists the caller's queued buffers in queue
// order, and each arriving frame fills the front one.
class IidcGrabber : public GrabberBase {
public:
    // calls_ and device_ are references, so both must outlive the grabber.
    IidcGrabber(const Dc1394Calls& calls, IidcDevice& device) : calls_(calls), device_(device) {}
    // Closing here, before GrabberBase's destructor runs, lets any override Close reaches still
    // dispatch to this class, which a virtual call from the base destructor would not.
    ~IidcGrabber() override { Close(); }

protected:
    bool DeviceUsable() const override;
    void OnPrepare() override;
    // Takes mutex_ itself, since GrabberBase calls the hooks without its lock; Hand pops from the
    // front under the same lock.
    void OnQueue(StreamBuffer& b) override {
        std::lock_guard lock(mutex_);
        queued_.push_back(&b);
    }
    void OnStopSource() override;
    // Removes the buffer from queued_ so Hand never writes into memory the caller has taken back.
    void OnForget(StreamBuffer& b) override { std::erase(queued_, &b); }
    void PollSource(std::chrono::milliseconds slice) override;

private:
    // Fills one queued buffer from a dequeued frame and returns the frame to the library.
    void Hand(dc1394camera_t* camera, dc1394video_frame_t* frame);

    const Dc1394Calls& calls_;
    IidcDevice& device_;
    // Guarded by mutex_.
    std::deque<StreamBuffer*> queued_;
    // The capture's calls never overlap: a stop from the caller's thread waits for a frame being
    // taken on the waiting thread.
    std::mutex captureMutex_;
    // True from a successful captureSetup until OnStopSource; atomic because PollSource reads it
    // once without captureMutex_.
    std::atomic<bool> capturing_{false};
    // Right shift that brings the camera's samples down to 12 bits; set in OnPrepare.
    int shift_ = 0;
};

// Feature map of an IIDC camera: integers go straight to camera registers, enumerations live in
// enums_ and are applied as they are set, and TemperatureAbs is the only float, read-only.
class IidcNodeMap : public INodeMap {
public:
    IidcNodeMap(const Dc1394Calls& calls, IidcDevice& device) : calls_(calls), device_(device) {}
    bool HasFeature(std::string_view name) const override;
    std::int64_t GetInteger(std::string_view name) override;
    // Range throws for names without an integer, so Min and Max report the same error as
    // GetInteger.
    std::int64_t GetIntegerMin(std::string_view name) override { return Range(name).first; }
    std::int64_t GetIntegerMax(std::string_view name) override { return Range(name).second; }
    void SetInteger(std::string_view name, std::int64_t value) override;
    double GetFloat(std::string_view name) override;
    double GetFloatMin(std::string_view name) override { return GetFloat(name); }
    double GetFloatMax(std::string_view name) override { return GetFloat(name); }
    // GetFloat runs first so a closed device, an unknown name or a non-float reports that error
    // instead of read-only.
    void SetFloat(std::string_view name, double) override {
        GetFloat(name);
        throw CameraError(Quote(name) + " is read-only", kErrorAccess);
    }
    std::string GetEnum(std::string_view name) override;
    void SetEnum(std::string_view name, std::string_view symbol) override;
    void Execute(std::string_view command) override;
    // Called on each device open, so enumerations and manual-mode tracking start over for every
    // connection.
    void Reset() {
        enums_ = Defaults();
        manual_.clear();
    }

private:
    // Starting values the map assumes; they are not read from the camera.
    static std::map<std::string, std::string, std::less<>> Defaults() {
        return {{"PixelFormat", "Mono16"},  {"ExposureMode", "Timed"},           {"TriggerMode", "Off"},
                {"TriggerSource", "Line1"}, {"TriggerActivation", "RisingEdge"}, {"AcquisitionMode", "SingleFrame"}};
    }
    // Throws kErrorNotOpen while the device is closed.
    dc1394camera_t* Camera() const;
    std::pair<std::int64_t, std::int64_t> Range(std::string_view name);

    const Dc1394Calls& calls_;
    IidcDevice& device_;
    // Only these keys ever exist: SetEnum replaces values and never adds a name.
    std::map<std::string, std::string, std::less<>> enums_ = Defaults();
    // The registers switched to manual control since the open.
    std::set<dc1394feature_t> manual_;
};

// Device owning the camera handle; grabber_ is declared last, so it is destroyed before the node
// map and the rest.
class IidcDevice : public IDevice {
public:
    IidcDevice(const Dc1394Calls& calls, dc1394_t* library, DeviceInfo info)
        : calls_(calls), library_(library), info_(std::move(info)), map_(calls, *this), grabber_(calls, *this) {}
    ~IidcDevice() override { Close(); }

    // The argument is ignored. A second Open throws kErrorAccess, and a transport layer without a
    // library fails here with kErrorNotFound.
    void Open(unsigned) override {
        if (camera_ != nullptr) throw CameraError("Open: the camera is open already", kErrorAccess);
        std::uint64_t guid = 0;
        int unit = 0;
        if (library_ == nullptr || !ParseFullName(info_.GetFullName(), guid, unit))
            throw CameraError("Open: no IIDC camera '" + info_.GetFullName() + "'", kErrorNotFound);
        // Connects to the camera named by guid and unit; a null answer means it is no longer
        // present.
        camera_ = calls_.newUnit(library_, guid, unit);
        if (camera_ == nullptr)
            throw CameraError("Open: IIDC camera '" + info_.GetFullName() + "' not found", kErrorNotFound);
        map_.Reset();
        // Info is rebuilt from the open camera; the serial is the guid's low 32 bits in decimal,
        // so guid 0x00B09D0100ABCDEF gives "11259375".
        info_ =
            DeviceInfo(info_.GetFullName(), camera_->model != nullptr ? camera_->model : "",
                       std::to_string(guid & 0xFFFFFFFFu), camera_->vendor != nullptr ? camera_->vendor : "", kIidc);
    }
    bool IsOpen() const override { return camera_ != nullptr; }
    // Stops the grabber before freeing the camera, since its stop calls still need the handle; a
    // repeated Close only closes the grabber again.
    void Close() override {
        grabber_.Close();
        if (camera_ == nullptr) return;
        calls_.freeCamera(camera_);
        camera_ = nullptr;
    }
    const DeviceInfo& GetDeviceInfo() const override { return info_; }
    IStreamGrabber* GetStreamGrabber(std::size_t index) override { return grabber_.AtIndex(index); }
    INodeMap& GetNodeMap() override { return map_; }
    // Used by the grabber and node map, so every camera access after Close throws instead of
    // touching a freed handle.
    dc1394camera_t* Camera() const {
        if (camera_ == nullptr) throw CameraError("The camera is not open", kErrorNotOpen);
        return camera_;
    }

private:
    const Dc1394Calls& calls_;
    dc1394_t* library_;
    DeviceInfo info_;
    dc1394camera_t* camera_ = nullptr;
    IidcNodeMap map_;
    IidcGrabber grabber_;
};

// Grabber --------------------------------------------------------------------------------

bool IidcGrabber::DeviceUsable() const { return device_.IsOpen(); }

// Reads the mode's data depth, with 16 assumed when the call fails or answers 0, then sets up the
// capture ring.
void IidcGrabber::OnPrepare() {
    dc1394camera_t* camera = device_.Camera();
    std::uint32_t depth = 16;
    if (calls_.getDataDepth(camera, kMode, &depth) != DC1394_SUCCESS || depth == 0) depth = 16;
    // Depth 14 gives shift 2, depth 12 or less gives 0, and depth 20 is capped at 16 and gives 4.
    shift_ = depth > 12 ? int(std::min<std::uint32_t>(depth, 16)) - 12 : 0;
    std::lock_guard lock(captureMutex_);
    // capturing_ is set only after Check passes, so a failed setup leaves OnStopSource with
    // nothing to stop.
    Check(calls_.captureSetup(camera, kCaptureBuffers, DC1394_CAPTURE_FLAGS_DEFAULT), "PrepareGrab");
    capturing_ = true;
}

// exchange lets only one caller stop; with the device already closed the flag is just cleared.
// Transmission goes off before the capture stops.
void IidcGrabber::OnStopSource() {
    std::lock_guard lock(captureMutex_);
    if (!capturing_.exchange(false) || !device_.IsOpen()) return;
    dc1394camera_t* camera = device_.Camera();
    calls_.setTransmission(camera, DC1394_OFF);
    calls_.captureStop(camera);
}

// Tries a non-blocking dequeue, then waits up to one slice on the capture descriptor, then
// dequeues once more. captureMutex_ is released during the wait so a stop from another thread is
// not held up.
void IidcGrabber::PollSource(std::chrono::milliseconds slice) {
    // Not capturing: falls back to the base wait on the result queue.
    dc1394camera_t* camera = capturing_ && device_.IsOpen() ? device_.Camera() : nullptr;
    if (camera == nullptr) {
        GrabberBase::PollSource(slice);
        return;
    }
    dc1394video_frame_t* frame = nullptr;
    {
        std::lock_guard lock(captureMutex_);
        // capturing_ is checked again under the lock because a stop may have run since the check
        // above.
        if (!capturing_ || calls_.captureDequeue(camera, DC1394_CAPTURE_POLICY_POLL, &frame) != DC1394_SUCCESS)
            frame = nullptr;
        if (frame != nullptr) {
            Hand(camera, frame);
            return;
        }
    }
    {
        // Waits in slices, so a cancel from another thread ends the wait within one.
        int fd = -1;
        {
            std::lock_guard lock(captureMutex_);
            if (capturing_) fd = calls_.captureFileno(camera);
        }
        // A negative descriptor falls back to the base wait; a zero slice skips waiting and leaves
        // only the second dequeue. poll's result is ignored since that dequeue shows whether a
        // frame came.
        if (fd >= 0 && slice.count() > 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, int(slice.count()));
        } else if (slice.count() > 0) {
            GrabberBase::PollSource(slice);
        }
    }
    // Second try after the wait; nothing is delivered when no frame is ready.
    std::lock_guard lock(captureMutex_);
    if (!capturing_ || calls_.captureDequeue(camera, DC1394_CAPTURE_POLICY_POLL, &frame) != DC1394_SUCCESS ||
        frame == nullptr)
        return;
    Hand(camera, frame);
}

// The front buffer is taken under mutex_ and filled without it; the frame goes back to the library
// before delivery, so the four-slot ring refills even for failed frames and for frames with no
// buffer queued, which are dropped.
void IidcGrabber::Hand(dc1394camera_t* camera, dc1394video_frame_t* frame) {
    StreamBuffer* target = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!queued_.empty()) {
            target = queued_.front();
            queued_.pop_front();
        }
    }
    GrabResult r;
    // Two bytes per pixel: a 640 x 480 frame needs 614400 bytes.
    const std::size_t w = frame->size[0], h = frame->size[1], bytes = w * h * 2;
    if (target == nullptr) {
        // No buffer queued: the frame is not wanted.
    } else if (frame->color_coding != DC1394_COLOR_CODING_MONO16) {
        r.status = GrabStatus::Failed;
        r.errorCode = kErrorWrongKind;
        r.errorDescription = "Grab failed: the frame is not Mono16";
    } else if (w == 0 || h == 0 || bytes > target->size || frame->image_bytes < bytes || frame->image == nullptr) {
        r.status = GrabStatus::Failed;
        r.errorCode = kErrorOutOfRange;
        r.errorDescription = "Grab failed: the payload is not width x height x 2 bytes";
    } else {
        // IIDC sends 16-bit pixels most significant byte first unless the frame says otherwise.
        const unsigned char* src = frame->image;
        auto* dest = static_cast<std::uint16_t*>(target->data);
        const bool little = frame->little_endian == DC1394_TRUE;
        for (std::size_t i = 0; i < w * h; ++i) {
            // Big-endian bytes 0x12 0x34 give 0x1234 = 4660; with shift 4 that becomes 291. With
            // shift 0 the same sample is capped at 4095.
            const unsigned v = little ? src[2 * i] | (src[2 * i + 1] << 8) : (src[2 * i] << 8) | src[2 * i + 1];
            dest[i] = std::uint16_t(std::min<unsigned>(v >> shift_, 4095));
        }
        r.status = GrabStatus::Grabbed;
        r.width = int(w);
        r.height = int(h);
        // Counts the bytes written to the caller's buffer, two per pixel.
        r.payloadSize = bytes;
    }
    calls_.captureEnqueue(camera, frame);
    if (target != nullptr) Deliver(*target, std::move(r));
}

// Node map -------------------------------------------------------------------------------

dc1394camera_t* IidcNodeMap::Camera() const { return device_.Camera(); }

// A closed device has no features at all, so every lookup then reports not found.
bool IidcNodeMap::HasFeature(std::string_view name) const {
    if (!device_.IsOpen()) return false;
    static const char* const others[] = {"OffsetX",        "OffsetY",          "Width",
                                         "Height",         "PayloadSize",      "PacketSize",
                                         "TemperatureAbs", "AcquisitionStart", "AcquisitionStop"};
    return kRegisters.count(name) != 0 || enums_.count(name) != 0 ||
           std::find(std::begin(others), std::end(others), name) != std::end(others);
}

// Register limits come from the camera. For sizes, a 1280 x 1024 maximum gives Width 1 .. 1280 and
// OffsetY 0 .. 1023. Any other name gets the range {value, value} from GetInteger, which throws
// for names without an integer.
std::pair<std::int64_t, std::int64_t> IidcNodeMap::Range(std::string_view name) {
    dc1394camera_t* camera = Camera();
    std::uint32_t lo = 0, hi = 0;
    if (const auto r = kRegisters.find(name); r != kRegisters.end()) {
        Check(calls_.getFeatureBoundaries(camera, r->second, &lo, &hi), Quote(name));
        return {lo, hi};
    }
    if (name == "Width" || name == "Height" || name == "OffsetX" || name == "OffsetY") {
        Check(calls_.getMaxImageSize(camera, kMode, &lo, &hi), Quote(name));
        const std::int64_t max = name == "Width" || name == "OffsetX" ? lo : hi;
        return name.rfind("Offset", 0) == 0 ? std::pair<std::int64_t, std::int64_t>{0, max - 1}
                                            : std::pair<std::int64_t, std::int64_t>{1, max};
    }
    if (name == "PacketSize") {
        Check(calls_.getPacketParameters(camera, kMode, &lo, &hi), Quote(name));
        return {lo, hi};
    }
    const std::int64_t v = GetInteger(name);
    return {v, v};
}

// Every read goes to the camera, with Format7 mode 0 for image geometry.
std::int64_t IidcNodeMap::GetInteger(std::string_view name) {
    dc1394camera_t* camera = Camera();
    std::uint32_t a = 0, b = 0;
    if (const auto r = kRegisters.find(name); r != kRegisters.end()) {
        Check(calls_.getFeatureValue(camera, r->second, &a), Quote(name));
        return a;
    }
    if (name == "Width" || name == "Height") {
        Check(calls_.getImageSize(camera, kMode, &a, &b), Quote(name));
        return name == "Width" ? a : b;
    }
    if (name == "OffsetX" || name == "OffsetY") {
        Check(calls_.getImagePosition(camera, kMode, &a, &b), Quote(name));
        return name == "OffsetX" ? a : b;
    }
    if (name == "PayloadSize") {
        // The pixels of a frame; the total bytes would add the padding of the last packet.
        dc1394color_coding_t coding{};
        std::uint32_t bits = 0;
        Check(calls_.getImageSize(camera, kMode, &a, &b), Quote(name));
        Check(calls_.getColorCoding(camera, kMode, &coding), Quote(name));
        Check(dc1394_get_color_coding_bit_size(coding, &bits), Quote(name));
        // Bytes per pixel are the coding's bits rounded up: 640 x 480 at 16 bits is 640 * 480 * 2
        // = 614400, and a 12-bit coding also counts 2 bytes.
        return std::int64_t(a) * b * ((bits + 7) / 8);
    }
    if (name == "PacketSize") {
        Check(calls_.getPacketSize(camera, kMode, &a), Quote(name));
        return a;
    }
    // A known feature of another kind, such as "TriggerMode", gets kErrorWrongKind; any other name
    // gets kErrorNotFound.
    if (HasFeature(name)) throw CameraError(Quote(name) + " is not an integer", kErrorWrongKind);
    throw CameraError(Quote(name) + " not found", kErrorNotFound);
}

// Reads the range first, so a closed device, unknown name or non-integer fails before anything is
// written, then checks the limits, writes and reads the value back.
void IidcNodeMap::SetInteger(std::string_view name, std::int64_t value) {
    if (name == "PayloadSize") {
        // The read makes a closed device report kErrorNotOpen rather than read-only.
        GetInteger(name);
        throw CameraError(Quote(name) + " is read-only", kErrorAccess);
    }
    const auto [lo, hi] = Range(name);
    if (value < lo || value > hi)
        throw CameraError(Quote(name) + ": value " + std::to_string(value) + " outside " + std::to_string(lo) + " .. " +
                              std::to_string(hi),
                          kErrorOutOfRange);
    dc1394camera_t* camera = Camera();
    const auto v = std::uint32_t(value);
    std::uint32_t a = 0, b = 0;
    if (const auto r = kRegisters.find(name); r != kRegisters.end()) {
        // A camera keeps its own value in auto mode, under absolute control or switched off.
        if (manual_.count(r->second) == 0) {
            Check(calls_.setFeaturePower(camera, r->second, DC1394_ON), Quote(name));
            Check(calls_.setFeatureMode(camera, r->second, DC1394_FEATURE_MODE_MANUAL), Quote(name));
            Check(calls_.setFeatureAbsoluteControl(camera, r->second, DC1394_OFF), Quote(name));
            manual_.insert(r->second);
        }
        Check(calls_.setFeatureValue(camera, r->second, v), Quote(name));
    } else if (name == "Width" || name == "Height") {
        // The other dimension is written back unchanged from the current size; offsets do the same
        // below.
        Check(calls_.getImageSize(camera, kMode, &a, &b), Quote(name));
        Check(calls_.setImageSize(camera, kMode, name == "Width" ? v : a, name == "Height" ? v : b), Quote(name));
    } else if (name == "OffsetX" || name == "OffsetY") {
        Check(calls_.getImagePosition(camera, kMode, &a, &b), Quote(name));
        Check(calls_.setImagePosition(camera, kMode, name == "OffsetX" ? v : a, name == "OffsetY" ? v : b),
              Quote(name));
    } else if (name == "PacketSize") {
        Check(calls_.setPacketSize(camera, kMode, v), Quote(name));
    }
    // If the camera stores a value other than the one written, the readback differs and the set
    // fails with kErrorVerify even though the write went through.
    if (GetInteger(name) != value)
        throw CameraError(Quote(name) + ": the camera did not take " + std::to_string(value), kErrorVerify);
}

// The camera's current temperature is returned and its target is ignored; min and max equal the
// value.
double IidcNodeMap::GetFloat(std::string_view name) {
    if (name != "TemperatureAbs") {
        if (HasFeature(name)) throw CameraError(Quote(name) + " is not a float", kErrorWrongKind);
        throw CameraError(Quote(name) + " not found", kErrorNotFound);
    }
    std::uint32_t target = 0, temperature = 0;
    Check(calls_.getTemperature(Camera(), &target, &temperature), Quote(name));
    return double(temperature);
}

// Camera() is called only for its throw, so a closed device reports kErrorNotOpen first; the
// answer is the stored symbol, not one read from the camera.
std::string IidcNodeMap::GetEnum(std::string_view name) {
    Camera();
    const auto it = enums_.find(name);
    if (it == enums_.end()) {
        if (HasFeature(name)) throw CameraError(Quote(name) + " is not an enumeration", kErrorWrongKind);
        throw CameraError(Quote(name) + " not found", kErrorNotFound);
    }
    return it->second;
}

// An unknown name throws in GetEnum before it is dereferenced. A symbol a name does not accept
// throws kErrorNotFound before any camera call, and the stored symbol changes only after the
// camera calls succeed.
void IidcNodeMap::SetEnum(std::string_view name, std::string_view symbol) {
    dc1394camera_t* camera = Camera();
    const auto it = enums_.find(name);
    if (it == enums_.end()) GetEnum(name);
    const auto refuse = [&] {
        throw CameraError(Quote(name) + ": '" + std::string(symbol) + "' is not one of its entries", kErrorNotFound);
    };
    if (name == "PixelFormat") {
        if (symbol != "Mono16") refuse();
        // Selects Format7 mode 0 and then its Mono16 coding.
        Check(calls_.setVideoMode(camera, kMode), Quote(name));
        Check(calls_.setColorCoding(camera, kMode, DC1394_COLOR_CODING_MONO16), Quote(name));
    } else if (name == "ExposureMode") {
        // ExposureMode and AcquisitionMode are only stored; Execute reads AcquisitionMode.
        if (symbol != "Timed") refuse();
    } else if (name == "TriggerMode") {
        if (symbol != "On" && symbol != "Off") refuse();
        Check(calls_.setTriggerPower(camera, symbol == "On" ? DC1394_ON : DC1394_OFF), Quote(name));
    } else if (name == "TriggerSource") {
        if (symbol != "Line1") refuse();
        Check(calls_.setTriggerSource(camera, DC1394_TRIGGER_SOURCE_0), Quote(name));
    } else if (name == "TriggerActivation") {
        if (symbol != "RisingEdge" && symbol != "FallingEdge") refuse();
        Check(calls_.setTriggerPolarity(camera, symbol == "RisingEdge" ? DC1394_TRIGGER_ACTIVE_HIGH
                                                                       : DC1394_TRIGGER_ACTIVE_LOW),
              Quote(name));
    } else if (name == "AcquisitionMode") {
        if (symbol != "SingleFrame" && symbol != "Continuous") refuse();
    }
    it->second = std::string(symbol);
}

// Start turns on continuous transmission or fires one shot, depending on the stored
// AcquisitionMode; Stop always turns transmission off.
void IidcNodeMap::Execute(std::string_view command) {
    dc1394camera_t* camera = Camera();
    // at() finds the key because Defaults holds it and SetEnum never removes names.
    const bool continuous = enums_.at("AcquisitionMode") == "Continuous";
    if (command == "AcquisitionStart") {
        Check(continuous ? calls_.setTransmission(camera, DC1394_ON) : calls_.setOneShot(camera, DC1394_ON),
              Quote(command));
    } else if (command == "AcquisitionStop") {
        Check(calls_.setTransmission(camera, DC1394_OFF), Quote(command));
    } else {
        if (HasFeature(command)) throw CameraError(Quote(command) + " is not a command", kErrorWrongKind);
        throw CameraError(Quote(command) + " not found", kErrorNotFound);
    }
}

// Transport layer ------------------------------------------------------------------------

class IidcTransportLayer : public ITransportLayer {
public:
    // When create fails, the layer lists nothing, and any device it creates fails Open with
    // kErrorNotFound.
    explicit IidcTransportLayer(const Dc1394Calls& calls) : calls_(calls), library_(calls.create()) {
        if (library_ == nullptr) std::fprintf(stderr, "camerakit: no IEEE 1394 system: IIDC cameras are not listed\n");
    }
    ~IidcTransportLayer() override {
        if (library_ != nullptr) calls_.destroy(library_);
    }

    // Each camera is connected briefly to read model and vendor, and skipped if that fails.
    // Entries are sorted by full name and appended after what list already holds; a failed
    // enumeration leaves list untouched.
    void EnumerateDevices(DeviceInfoList& list) override {
        dc1394camera_list_t* ids = nullptr;
        if (library_ == nullptr || calls_.enumerate(library_, &ids) != DC1394_SUCCESS || ids == nullptr) return;
        DeviceInfoList found;
        for (std::uint32_t i = 0; i < ids->num; ++i) {
            const dc1394camera_id_t id = ids->ids[i];
            dc1394camera_t* camera = calls_.newUnit(library_, id.guid, id.unit);
            if (camera == nullptr) continue;
            found.emplace_back(FullName(id.guid, id.unit), camera->model != nullptr ? camera->model : "",
                               std::to_string(id.guid & 0xFFFFFFFFu), camera->vendor != nullptr ? camera->vendor : "",
                               kIidc);
            calls_.freeCamera(camera);
        }
        calls_.freeList(ids);
        std::sort(found.begin(), found.end(),
                  [](const DeviceInfo& a, const DeviceInfo& b) { return a.GetFullName() < b.GetFullName(); });
        list.insert(list.end(), found.begin(), found.end());
    }

    // Only the name is checked; the camera is not contacted until IDevice::Open. A name not of
    // this layer's form gives nullptr.
    std::unique_ptr<IDevice> CreateDevice(const DeviceInfo& info) override {
        std::uint64_t guid = 0;
        int unit = 0;
        if (!ParseFullName(info.GetFullName(), guid, unit)) return nullptr;
        return std::make_unique<IidcDevice>(calls_, library_, info);
    }

private:
    const Dc1394Calls& calls_;
    dc1394_t* library_;
};

} // namespace

// One table of libdc1394's own functions, built on first use; aggregate initialisation fills
// Dc1394Calls' members in declaration order, so this list must keep that order.
const Dc1394Calls& LibraryDc1394Calls() {
    static const Dc1394Calls calls{
        &dc1394_new,
        &dc1394_free,
        &dc1394_camera_enumerate,
        &dc1394_camera_free_list,
        &dc1394_camera_new_unit,
        &dc1394_camera_free,
        &dc1394_video_set_mode,
        &dc1394_format7_set_color_coding,
        &dc1394_format7_get_max_image_size,
        &dc1394_format7_get_image_size,
        &dc1394_format7_set_image_size,
        &dc1394_format7_get_image_position,
        &dc1394_format7_set_image_position,
        &dc1394_format7_get_color_coding,
        &dc1394_format7_get_data_depth,
        &dc1394_format7_get_packet_parameters,
        &dc1394_format7_get_packet_size,
        &dc1394_format7_set_packet_size,
        &dc1394_feature_get_value,
        &dc1394_feature_set_value,
        &dc1394_feature_get_boundaries,
        &dc1394_feature_set_power,
        &dc1394_feature_set_mode,
        &dc1394_feature_set_absolute_control,
        &dc1394_feature_temperature_get_value,
        &dc1394_external_trigger_set_power,
        &dc1394_external_trigger_set_source,
        &dc1394_external_trigger_set_polarity,
        &dc1394_video_set_one_shot,
        &dc1394_video_set_transmission,
        &dc1394_capture_setup,
        &dc1394_capture_stop,
        &dc1394_capture_get_fileno,
        &dc1394_capture_dequeue,
        &dc1394_capture_enqueue,
    };
    return calls;
}

// The layer and each device it creates keep a reference to calls, so the table must outlive them
// all.
std::unique_ptr<ITransportLayer> MakeIidcTransportLayer(const Dc1394Calls& calls) {
    return std::make_unique<IidcTransportLayer>(calls);
}

} // namespace camerakit
