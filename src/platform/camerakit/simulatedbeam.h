#pragma once
// The picture of the simulated laser camera: a 12-bit frame of a laser beam on a sensor of
// 6.45 um pixels, 1392 x 1040 unless the settings say otherwise. Pure C++, no Qt.
//
// Settings: group "SimulatedCamera" of the program's settings store (organisation "Quorial",
// application "Vantrel"), read when the simulated camera is opened
// (ReadSimulatedCameraSettings in simulatedcamera.h). Keys, with their defaults:
//   SensorWidth, SensorHeight  the sensor in pixels (1392, 1040), each 8 .. 4096: the camera's
//                    largest frame (the program takes it down to a multiple of 4)
//   Pattern          "Beam" (one beam) or "TenSpots" (ten-spot beam-propagation layout)
//   CenterX, CenterY beam centre on the sensor in pixels (the sensor's middle: 696, 520)
//   Diameter         1/e^2 diameter of the major axis in pixels (160)
//   Ellipticity      minor / major diameter, 0.05 .. 1 (0.85)
//   Angle            major axis from the x axis, degrees counter-clockwise (20)
//   PeakRate         peak counts per millisecond of exposure at 0 dB (40: the default
//                    exposure of 81.9 ms gives a peak of about 80 % of full scale)
//   DriftAmplitude   slow pointing drift in pixels (2), DriftPeriod its period in s (120)
//   Jitter           frame-to-frame pointing jitter, pixels rms (0.3)
//   Background       background counts (4) plus (BlackLevelRaw - 16) / 4
//   ReadNoise        counts rms (1.2); ElectronsPerCount (4) sets the shot noise
//   TenSpots: the beam as it reaches the ten-spot attachment. Each spot lies where the
//   document expects it (the attachment's spot chain and glass index at the wavelength) and
//   its width follows w(z) of a beam of this quality:
//   M2               beam propagation ratio (1.3)
//   WaistDiameter    1/e^2 waist diameter in um (200); Wavelength in nm (632.8)
//   WaistPosition    the waist's distance from the middle of the spot chain, mm (0)
//   LensPosition     lens position of the document's Beam Propagation settings, mm (0)
//   SpotStep         the attachment's four spacing values (all the same), mm (5)
//   EmptyShare       pulsed mode: share of frames without a beam, 0 .. 1 (0)
//   TriggerRate      external trigger pulses per second while TriggerMode is On (10)
//   FrameRate        frames per second of the free-running camera (30)
//   Seed             noise seed; 0 (default) seeds from the clock
// Values out of range are clamped into it; values that are not numbers give the default.
//
// Brightness follows exposure (ExposureTimeRaw, 20 us units) and gain (GainRaw, through the
// camera's gain table: 192 is 0 dB, 499 is 12 dB) and saturates at 4095.
//
// A frame costs little: the beam's shape is worked out only when exposure or gain change and
// is moved by the drift and jitter without being worked out again (a Gaussian moved by a part
// of a pixel is the drawn one times a factor of its column and one of its row, so the moved beam
// keeps its widths exactly); the background, read noise and shot noise of every pixel come new each frame from a
// vectorised generator.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace camerakit {

inline constexpr int kSimSensorWidth = 1392; // the sensor's size unless the settings give one
inline constexpr int kSimSensorHeight = 1040;
inline constexpr int kSimSensorMinSide = 8;
inline constexpr int kSimSensorMaxSide = 4096;
inline constexpr double kSimPixelSizeUm = 6.45;
inline constexpr std::uint16_t kFullScale = 4095;

struct SimulatedBeamSettings {
    int sensorWidth = kSimSensorWidth, sensorHeight = kSimSensorHeight;
    bool tenSpots = false;
    double centerX = kSimSensorWidth / 2.0, centerY = kSimSensorHeight / 2.0;
    double diameter = 160.0;
    double ellipticity = 0.85;
    double angleDeg = 20.0;
    double peakRate = 40.0;
    double driftAmplitude = 2.0, driftPeriod = 120.0;
    double jitter = 0.3;
    double background = 4.0;
    double readNoise = 1.2;
    double electronsPerCount = 4.0;
    double m2 = 1.3;
    double waistDiameterUm = 200.0;
    double wavelengthNm = 632.8;
    double waistPositionMm = 0.0;
    double lensPosMm = 0.0;
    double spotStepMm = 5.0;
    double emptyShare = 0.0;
    double triggerRate = 10.0;
    double frameRate = 30.0;
    std::uint64_t seed = 0;

    // Clamps every value into its range.
    void Clamp();
};

// Gain in dB of a GainRaw value, interpolated through the camera's gain table.
double GainDbFromRaw(std::int64_t gainRaw);

// What one frame needs from the camera's registers.
struct SimulatedExposure {
    std::int64_t exposureRaw = 500; // 20 us units
    std::int64_t gainRaw = 192;
    std::int64_t blackLevelRaw = 16;
    int offsetX = 0, offsetY = 0; // window on the sensor
    bool beamBlocked = false;     // the beam shutter is closed: background and noise only
};

// One spot of the picture, in sensor pixels (before drift and jitter).
struct SimulatedSpot {
    double zMm = 0.0;                  // distance along the beam (ten-spot layout)
    double cx = 0.0, cy = 0.0;         // centre
    double dMajor = 0.0, dMinor = 0.0; // 1/e^2 diameters
    double angleRad = 0.0;
    double peak = 0.0; // counts per ms of exposure at 0 dB
};

// The simulator's noise source: eight independent xoshiro128** generators side by side, so
// that each step is a few vector instructions, and normal deviates from the sum of the four
// bytes of each output (mean 0, rms 1, within 3.45 of 0). The same sequence on every processor.
class NoiseSource {
public:
    static constexpr int kLanes = 8;
    explicit NoiseSource(std::uint64_t seed);
    // n deviates into out.
    void Normals(float* out, std::size_t n);
    // n background pixels: base + sigma x deviate, truncated, within 0 .. top.
    void Background(std::uint16_t* dest, std::size_t n, float base, float sigma, float top);

    struct State {
        alignas(32) std::uint32_t s[4][kLanes];
    };

private:
    State state_;
};

class SimulatedBeam {
public:
    explicit SimulatedBeam(const SimulatedBeamSettings& s);
    const SimulatedBeamSettings& Settings() const { return s_; }
    // The spots the picture draws (one, or ten in the spot layout).
    const std::vector<SimulatedSpot>& Spots() const { return spots_; }

    // Draws one frame of width x height pixels (top row first) into `dest` at time t seconds
    // since the camera opened. Deterministic for a given seed and sequence of calls.
    void Render(std::uint16_t* dest, int width, int height, const SimulatedExposure& e, double t);

    // How often the beam's shape has been worked out (it is again only when exposure or gain
    // change); for tests.
    int ShapeBuilds() const { return shapeBuilds_; }

private:
    // One spot's light at its resting place, counts per pixel, with a zero border of one pixel
    // on every side; and the spot's exponent A x^2 + B x y + C y^2 about its centre (x to the
    // right, y upwards), which gives the factors that move it by a part of a pixel.
    struct Patch {
        int x0 = 0, y0 = 0; // sensor pixel of sample (1, 1)
        int w = 0, h = 0;   // samples including the border
        std::vector<float> signal;
        double cx = 0.0, cy = 0.0;
        double A = 0.0, B = 0.0, C = 0.0;
    };
    std::uint64_t NextRandom();
    double Uniform() { return double(NextRandom() >> 11) * (1.0 / 9007199254740992.0); }
    double Normal();
    void BuildShape(const SimulatedExposure& e);
    void FillBackground(std::uint16_t* dest, std::size_t n, double level);
    void DrawPatch(std::uint16_t* dest, int width, int height, const Patch& patch, double dx, double dy, float shot);

    SimulatedBeamSettings s_;
    std::vector<SimulatedSpot> spots_;
    std::uint64_t rng_; // drift, jitter and empty frames
    NoiseSource noise_; // every pixel's noise
    std::vector<Patch> patches_;
    std::int64_t shapeExposure_ = -1, shapeGain_ = -1;
    int shapeBuilds_ = 0;
    std::vector<float> normals_; // one patch row's deviates
    std::vector<float> columns_; // one patch's column factors of a move
};

} // namespace camerakit
