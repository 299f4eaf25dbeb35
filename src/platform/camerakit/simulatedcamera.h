#pragma once
// The simulated laser camera: Aravis' in-process fake device, described by the kit's own
// GenICam XML (model "A102F", 1392 x 1040, Mono16), whose frames the kit draws with
// SimulatedBeam (settings: see simulatedbeam.h).
//
// The fake device streams without pause whatever its acquisition mode; SimulatedGate gives the
// camera a real camera's behaviour: in SingleFrame mode one frame per AcquisitionStart and none
// before it, in Continuous mode frames from AcquisitionStart to AcquisitionStop, and with
// TriggerMode On a frame only after each pulse of the simulated external trigger (TriggerRate
// pulses per second). A frame is drawn when the device makes it, so it shows the beam shutter
// as it is at that moment.
#include <mutex>
#include <string>
#include <string_view>

namespace camerakit {

inline constexpr const char* kSimulatedModel = "A102F";
inline constexpr const char* kSimulatedSerial = "20240613";
inline constexpr const char* kSimulatedVendor = "Vantrel";
// The boolean feature of the simulated laser's shutter (no real camera has it): true blocks the
// beam, so that a background calibration sees the sensor's dark frame.
inline constexpr const char* kBeamShutterFeature = "BeamShutterClosed";

// The GenICam XML of the simulated camera (built into the kit).
std::string_view SimulatedCameraXml();

class SimulatedGate {
public:
    void SetContinuous(bool continuous);
    void SetTrigger(bool on, double rateHz, double now);
    void Start();
    void Stop();
    // Whether the frame the camera makes at time `now` (seconds) is delivered.
    bool TakeFrame(double now);

private:
    std::mutex mutex_;
    bool continuous_ = false;
    bool running_ = false;
    int pending_ = 0;
    bool trigger_ = false;
    double rate_ = 10.0;
    long long lastPulse_ = 0;
};

} // namespace camerakit
