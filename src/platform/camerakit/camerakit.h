#pragma once
// The camera kit: how Vantrel drives a GenICam camera.
//
//   TlFactory          the transport-layer factory: lists cameras, creates and destroys devices
//   IDevice            one camera: open, identification, stream grabber 0, node map
//   IStreamGrabber     hands frames into the caller's own buffers (prepare, register, queue,
//                      wait, retrieve, cancel, deregister, finish)
//   INodeMap           GenICam features by name; IntegerFeature, FloatFeature, EnumFeature,
//                      BooleanFeature and CommandFeature are small handles on one feature of a
//                      node map
//
// Every failure throws CameraError with a description and a numeric code; a feature that a
// device lacks throws on its first use (the handles themselves never throw when made).
//
// Backends: Aravis (USB3 Vision, GigE Vision and the in-process "Fake" interface that carries
// the simulated laser camera, see simulatedcamera.h), libdc1394 (IIDC cameras on IEEE 1394,
// iidcbackend.h) and the scripted mock of mockcamera.h.
//
// Start-up and exit: the application calls camerakit::Initialize() once before the first use
// of TlFactory and camerakit::Terminate() once at exit. Initialize() reads which interfaces to
// enable: the environment variable VANTREL_CAMERA_INTERFACES (a comma list of "Fake",
// "USB3Vision", "GigEVision", "IIDC") when set, else the settings key "Camera/Interfaces",
// default "Fake,USB3Vision". "IIDC" adds the IEEE 1394 cameras of libdc1394 (iidcbackend.h).
//
// GigE Vision cameras are reached by their addresses only, never by discovery: discovery
// broadcasts on every network the computer is on. With "GigEVision" enabled the kit lists the
// cameras that answer at the addresses of VANTREL_CAMERA_ADDRESSES (a comma list of IPv4
// addresses) when set, else of the settings key "Camera/Addresses" (default none), each
// asked by unicast alone.
//
// Frames reach the caller as 16-bit little-endian pixels of 0..4095, top row first: a camera
// whose pixels carry more than 12 significant bits has them shifted down to 12.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace camerakit {

// Numeric codes of CameraError.
enum ErrorCode : std::uint32_t {
    kErrorGeneric = 0x80000001,
    kErrorNotFound = 0x80000002,   // no such feature, device or entry
    kErrorOutOfRange = 0x80000003, // a value outside the feature's minimum and maximum
    kErrorWrongKind = 0x80000004,  // e.g. an integer read of an enumeration
    kErrorNotOpen = 0x80000005,    // device or grabber not open
    kErrorVerify = 0x80000006,     // the value read back differs from the value set
    kErrorBadState = 0x80000007,   // call out of order (e.g. queue before prepare)
    kErrorDeviceLost = 0x80000008, // the camera went away
    kErrorAccess = 0x80000009,     // read-only feature, device in use
};

class CameraError : public std::exception {
public:
    CameraError(std::string description, std::uint32_t code = kErrorGeneric)
        : description_(std::move(description)), code_(code) {}
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& GetDescription() const noexcept { return description_; }
    std::uint32_t GetCode() const noexcept { return code_; }

private:
    std::string description_;
    std::uint32_t code_;
};

// Reads the interface setting and enables those Aravis interfaces; installs the simulated
// camera's GenICam description. Safe to call again (later calls do nothing).
void Initialize();
// Destroys every device still alive and shuts Aravis down.
void Terminate();
// The interfaces Initialize() enabled, in the order named ("Fake", "USB3Vision", "GigEVision",
// "IIDC").
std::vector<std::string> EnabledInterfaces();
// The GigE Vision addresses Initialize() read.
std::vector<std::string> CameraAddresses();
// Parses a comma list of IPv4 addresses in dotted form: anything else is dropped (a warning is
// logged), duplicates kept once. Exposed for tests.
std::vector<std::string> ParseAddressList(std::string_view list);
// Parses a comma list of interface names: unknown names are dropped (a warning is logged),
// duplicates kept once. Exposed for tests.
std::vector<std::string> ParseInterfaceList(std::string_view list);

// One camera as the transport layer lists it.
class DeviceInfo {
public:
    DeviceInfo() = default;
    DeviceInfo(std::string fullName, std::string modelName, std::string serialNumber, std::string vendorName = {},
               std::string deviceClass = {})
        : fullName_(std::move(fullName)), modelName_(std::move(modelName)), serialNumber_(std::move(serialNumber)),
          vendorName_(std::move(vendorName)), deviceClass_(std::move(deviceClass)) {}
    // Finds the camera again: unique among the cameras listed.
    const std::string& GetFullName() const { return fullName_; }
    const std::string& GetModelName() const { return modelName_; }
    const std::string& GetSerialNumber() const { return serialNumber_; }
    const std::string& GetVendorName() const { return vendorName_; }
    // The backend: "Fake", "USB3Vision", "GigEVision", "IIDC" or "Mock".
    const std::string& GetDeviceClass() const { return deviceClass_; }
    bool IsEmpty() const { return fullName_.empty(); }

private:
    std::string fullName_, modelName_, serialNumber_, vendorName_, deviceClass_;
};
using DeviceInfoList = std::vector<DeviceInfo>;

// GenICam features by name. Setters verify: the value is read back and must equal the value
// set. Integers are checked against the feature's minimum and maximum before they are set.
class INodeMap {
public:
    virtual ~INodeMap() = default;
    virtual bool HasFeature(std::string_view name) const = 0;

    virtual std::int64_t GetInteger(std::string_view name) = 0;
    virtual std::int64_t GetIntegerMin(std::string_view name) = 0;
    virtual std::int64_t GetIntegerMax(std::string_view name) = 0;
    virtual void SetInteger(std::string_view name, std::int64_t value) = 0;

    virtual double GetFloat(std::string_view name) = 0;
    virtual double GetFloatMin(std::string_view name) = 0;
    virtual double GetFloatMax(std::string_view name) = 0;
    // Checked against the minimum and maximum; the value read back may differ from the value set
    // by the camera's own rounding (a line time, a gain step), up to a thousandth of it.
    virtual void SetFloat(std::string_view name, double value) = 0;

    // Enumerations by symbolic name.
    virtual std::string GetEnum(std::string_view name) = 0;
    virtual void SetEnum(std::string_view name, std::string_view symbol) = 0;

    virtual void Execute(std::string_view command) = 0;

    // Booleans. A backend whose cameras have none keeps these: every use raises as for a
    // feature the camera lacks.
    virtual bool GetBoolean(std::string_view name);
    virtual void SetBoolean(std::string_view name, bool value);
};

// Handles on one feature; an empty handle (default-made) throws on use.
class FeatureHandle {
public:
    FeatureHandle() = default;
    FeatureHandle(INodeMap& map, std::string name) : map_(&map), name_(std::move(name)) {}
    explicit operator bool() const { return map_ != nullptr; }
    const std::string& GetName() const { return name_; }
    void Release() {
        map_ = nullptr;
        name_.clear();
    }

protected:
    INodeMap& Map() const;

private:
    INodeMap* map_ = nullptr;
    std::string name_;
};

class IntegerFeature : public FeatureHandle {
public:
    using FeatureHandle::FeatureHandle;
    std::int64_t GetValue() const { return Map().GetInteger(GetName()); }
    std::int64_t GetMin() const { return Map().GetIntegerMin(GetName()); }
    std::int64_t GetMax() const { return Map().GetIntegerMax(GetName()); }
    void SetValue(std::int64_t v) const { Map().SetInteger(GetName(), v); }
};

class FloatFeature : public FeatureHandle {
public:
    using FeatureHandle::FeatureHandle;
    double GetValue() const { return Map().GetFloat(GetName()); }
    double GetMin() const { return Map().GetFloatMin(GetName()); }
    double GetMax() const { return Map().GetFloatMax(GetName()); }
    void SetValue(double v) const { Map().SetFloat(GetName(), v); }
};

class EnumFeature : public FeatureHandle {
public:
    using FeatureHandle::FeatureHandle;
    std::string GetValue() const { return Map().GetEnum(GetName()); }
    void SetValue(std::string_view symbol) const { Map().SetEnum(GetName(), symbol); }
};

class BooleanFeature : public FeatureHandle {
public:
    using FeatureHandle::FeatureHandle;
    bool GetValue() const { return Map().GetBoolean(GetName()); }
    void SetValue(bool v) const { Map().SetBoolean(GetName(), v); }
};

class CommandFeature : public FeatureHandle {
public:
    using FeatureHandle::FeatureHandle;
    void Execute() const { Map().Execute(GetName()); }
};

// A registered buffer, as the grabber knows it.
using StreamBufferHandle = struct StreamBuffer*;

// Status of a grab result; Grabbed is the only one that carries a frame.
enum class GrabStatus { Idle = 0, Queued = 1, Grabbed = 2, Canceled = 3, Failed = 4 };

struct GrabResult {
    GrabStatus status = GrabStatus::Idle;
    StreamBufferHandle handle = nullptr;
    void* context = nullptr;     // what the caller gave QueueBuffer
    void* buffer = nullptr;      // the caller's registered memory
    std::size_t payloadSize = 0; // bytes of frame data in the buffer
    int width = 0, height = 0;
    std::uint32_t errorCode = 0;  // for Failed
    std::string errorDescription; // for Failed
    bool Succeeded() const { return status == GrabStatus::Grabbed; }
};

inline constexpr unsigned kWaitInfinite = 0xFFFFFFFFu;

class IStreamGrabber;

// Signalled while a result is ready to be retrieved.
class WaitObject {
public:
    explicit WaitObject(IStreamGrabber& g) : grabber_(&g) {}
    // True when a result is ready (possibly a cancelled one) within timeoutMs; kWaitInfinite
    // waits until one is. CancelGrab from another thread ends a blocked wait.
    bool Wait(unsigned timeoutMs) const;

private:
    IStreamGrabber* grabber_;
};

// Stream grabber 0 of a device. Node map: MaxBufferSize, MaxNumBuffer (integers) and Status
// (enumeration read as text: "Closed", "Open", "Locked" while a grab is prepared).
//
// Order: Open; set MaxBufferSize and MaxNumBuffer; PrepareGrab; RegisterBuffer and QueueBuffer
// (up to MaxNumBuffer buffers of at least MaxBufferSize bytes); per frame Wait, RetrieveResult
// and QueueBuffer again; to stop CancelGrab, retrieve every result, DeregisterBuffer each,
// FinishGrab; Close. The caller's memory must stay valid until it is deregistered.
class IStreamGrabber {
public:
    virtual ~IStreamGrabber() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual INodeMap& GetNodeMap() = 0;

    virtual void PrepareGrab() = 0;
    virtual StreamBufferHandle RegisterBuffer(void* buffer, std::size_t size) = 0;
    virtual void DeregisterBuffer(StreamBufferHandle handle) = 0;
    virtual void QueueBuffer(StreamBufferHandle handle, void* context = nullptr) = 0;
    virtual bool RetrieveResult(GrabResult& result) = 0; // false: none ready
    virtual void CancelGrab() = 0;
    virtual void FinishGrab() = 0;

    WaitObject GetWaitObject() { return WaitObject(*this); }
    // Implementation of WaitObject::Wait.
    virtual bool WaitForResult(unsigned timeoutMs) = 0;
};

inline bool WaitObject::Wait(unsigned timeoutMs) const { return grabber_->WaitForResult(timeoutMs); }

enum AccessMode : unsigned { Stream = 1, Control = 2, Event = 4 };

class IDevice {
public:
    virtual ~IDevice() = default;
    virtual void Open(unsigned accessModes = Stream | Control | Event) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // After Open the model name and serial number are the camera's own.
    virtual const DeviceInfo& GetDeviceInfo() const = 0;
    std::string GetFullName() const { return GetDeviceInfo().GetFullName(); }
    // Only index 0 exists; the grabber belongs to the device.
    virtual IStreamGrabber* GetStreamGrabber(std::size_t index) = 0;
    // Feature access throws kErrorNotOpen while the device is not open.
    virtual INodeMap& GetNodeMap() = 0;
};

// One source of devices (Aravis, the mock).
class ITransportLayer {
public:
    virtual ~ITransportLayer() = default;
    virtual void EnumerateDevices(DeviceInfoList& list) = 0; // appends
    virtual std::unique_ptr<IDevice> CreateDevice(const DeviceInfo& info) = 0;
};

class TlFactory {
public:
    static TlFactory& GetInstance();

    // Fills `list` with the connected cameras in a stable order (by interface, then full name)
    // and returns their number.
    int EnumerateDevices(DeviceInfoList& list);
    // Creates the device with info's full name. An empty info creates the only camera
    // connected; with none or several connected that throws.
    IDevice* CreateDevice(const DeviceInfo& info);
    // Closes and destroys a device made by CreateDevice; null does nothing.
    void DestroyDevice(IDevice* device);

    // While set, `layer` is the only transport layer (tests use the mock here); null restores
    // the Aravis backend. The factory does not own it.
    void SetTransportLayerOverride(ITransportLayer* layer);
    // Destroys every device still alive (Terminate uses this).
    void DestroyAllDevices();

private:
    TlFactory() = default;
    ITransportLayer& Layer();
    ITransportLayer* override_ = nullptr;
    std::vector<std::unique_ptr<IDevice>> devices_;
};

} // namespace camerakit
