#pragma once
// The scripted mock camera for unit tests of the program's camera code.
//
//   camerakit::ScopedMockCameras mock;              // the factory now lists only mock cameras
//   auto cam = mock.Layer().AddCamera();            // "Mock-1", model A102F, 1392 x 1040
//   cam->QueueFrame(pixels);                        // next frame the grabber delivers
//   cam->QueueFrame(pixels, 6, 2);                  // ... one the camera says is 6 x 2
//   cam->QueueFailedGrab();                         // next grab fails
//   cam->RemoveFeature("GainRaw");                  // the camera lacks a feature
//   cam->AddFloat("Gain", 0, 0, 24);                 // ... or has one of its own
//   cam->SetEntries("PixelFormat", {"Mono12"});      // an enumeration's entries
//   cam->FailFeature("TemperatureAbs");             // every use of a feature raises
//   cam->Disappear();                               // the camera is unplugged
//
// The mock has the features of the simulated camera (PixelFormat, OffsetX, OffsetY, Width,
// Height, PayloadSize, ExposureMode, ExposureTimeRaw, GainRaw, BlackLevelRaw, TriggerMode,
// TriggerSource, TriggerActivation, AcquisitionMode, AcquisitionStart, AcquisitionStop,
// PacketSize, TemperatureAbs) with the same checks; the beam shutter (BeamShutterClosed) only
// when the camera's description asks for it, as real cameras lack it. Frames: in SingleFrame mode each
// AcquisitionStart releases one scripted frame, in Continuous mode every scripted frame flows
// from AcquisitionStart to AcquisitionStop; with no frame scripted none comes. Log() lists
// every successful set ("Name=Value") and command ("Name()") in order.
#include "platform/camerakit/camerakit.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace camerakit {

struct MockCameraSpec {
    std::string fullName = "Mock-1";
    std::string model = "A102F";
    std::string serial = "1000";
    int sensorWidth = 1392, sensorHeight = 1040; // maxima of Width and Height
    std::int64_t payloadAdjust = 0;              // PayloadSize = W x H x 2 + this
    bool beamShutter = false;                    // has the simulated camera's beam shutter (a boolean)
    std::string vendor = "Mock";
    std::optional<std::int64_t> payloadSize{}; // a PayloadSize stated whatever the frame size
    // Takes one connection at a time, as a GigE Vision or USB3 Vision camera: a second open
    // while one device has it open is refused.
    bool oneController = false;
};

class MockGrabber;

class MockCamera {
public:
    explicit MockCamera(MockCameraSpec spec);
    const MockCameraSpec& Spec() const { return spec_; }

    void QueueFrame(std::vector<std::uint16_t> pixels);
    // A frame the camera says is width x height, whatever `pixels` holds: fewer pixels fail
    // the grab as a short payload does, more are cut to the size it states; a size no buffer
    // holds (not positive, or beyond the buffer) fails too.
    void QueueFrame(std::vector<std::uint16_t> pixels, int width, int height);
    void QueueFailedGrab();
    void RemoveFeature(const std::string& name);
    // Adds (or replaces) a feature; a float set is checked against min and max and read back
    // rounded to `step` when that is not 0, as a camera's own rounding would.
    void AddInteger(const std::string& name, std::int64_t value, std::int64_t min, std::int64_t max);
    void AddFloat(const std::string& name, double value, double min, double max, bool readOnly = false,
                  double step = 0.0);
    void SetEntries(const std::string& name, std::vector<std::string> entries);
    void FailFeature(const std::string& name, std::uint32_t code = kErrorGeneric);
    void FailOpen(bool fail) { failOpen_ = fail; }
    void Disappear();
    bool Gone() const { return gone_; }
    std::vector<std::string> Log() const;
    std::size_t FramesLeft() const;

    // Used by the mock device ----------------------------------------------------------
    struct Feature {
        enum Kind { Integer, Float, Enum, Command, Boolean };
        explicit Feature(Kind k = Integer) : kind(k) {}
        Kind kind;
        std::int64_t value = 0, min = 0, max = 0;
        double fvalue = 0, fmin = 0, fmax = 0, fstep = 0;
        std::string symbol;
        std::vector<std::string> entries;
        bool readOnly = false;
    };
    Feature& Find(std::string_view name); // throws as a camera would
    void Record(std::string entry);
    bool failOpen_ = false;
    MockGrabber* grabber_ = nullptr;
    int connections_ = 0; // devices that have the camera open

    // The frame released next, if any: pixels, or empty for a failed grab, and the size the
    // camera states for it (negative: its Width and Height).
    bool TakeFrame(std::vector<std::uint16_t>& pixels, bool& failed, int& width, int& height);
    void OnStart();
    void OnStop();

private:
    std::int64_t PayloadLocked() const; // W x H x 2 + payloadAdjust, saturated; mutex_ held
    MockCameraSpec spec_;
    mutable std::mutex mutex_;
    std::map<std::string, Feature, std::less<>> features_;
    std::map<std::string, std::uint32_t, std::less<>> failing_;
    struct Scripted {
        std::vector<std::uint16_t> pixels;
        bool failed = false;
        int width = -1, height = -1;
    };
    std::deque<Scripted> frames_;
    std::vector<std::string> log_;
    int pending_ = 0;
    bool running_ = false;
    std::atomic<bool> gone_{false};
};

class MockTransportLayer : public ITransportLayer {
public:
    std::shared_ptr<MockCamera> AddCamera(MockCameraSpec spec = {});
    void EnumerateDevices(DeviceInfoList& list) override;
    std::unique_ptr<IDevice> CreateDevice(const DeviceInfo& info) override;

private:
    std::vector<std::shared_ptr<MockCamera>> cameras_;
};

// Installs a MockTransportLayer in TlFactory for its lifetime; destroys the devices made
// meanwhile when it ends.
class ScopedMockCameras {
public:
    ScopedMockCameras();
    ~ScopedMockCameras();
    ScopedMockCameras(const ScopedMockCameras&) = delete;
    ScopedMockCameras& operator=(const ScopedMockCameras&) = delete;
    MockTransportLayer& Layer() { return layer_; }

private:
    MockTransportLayer layer_;
};

} // namespace camerakit
