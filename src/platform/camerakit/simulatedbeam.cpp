#include "platform/camerakit/simulatedbeam.h"
#include "platform/types/exposure.h"

#include "platform/mirovex/spotoptics.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>

namespace camerakit {
namespace {

// The camera's gain table: GainRaw for 0, 1, ..., 12 dB.
constexpr std::array<int, 13> kGainTable = {192, 226, 259, 290, 320, 348, 374, 399, 422, 444, 464, 482, 499};

double ClampTo(double v, double lo, double hi) {
    if (!std::isfinite(v)) return lo;
    return std::clamp(v, lo, hi);
}

constexpr std::size_t kTableSize = 1u << 16;

} // namespace

void SimulatedBeamSettings::Clamp() {
    centerX = ClampTo(centerX, -1000.0, kSimSensorWidth + 1000.0);
    centerY = ClampTo(centerY, -1000.0, kSimSensorHeight + 1000.0);
    diameter = ClampTo(diameter, 1.0, 4000.0);
    ellipticity = ClampTo(ellipticity, 0.05, 1.0);
    angleDeg = ClampTo(angleDeg, -360.0, 360.0);
    peakRate = ClampTo(peakRate, 0.0, 1e7);
    driftAmplitude = ClampTo(driftAmplitude, 0.0, 500.0);
    driftPeriod = ClampTo(driftPeriod, 0.1, 1e6);
    jitter = ClampTo(jitter, 0.0, 100.0);
    background = ClampTo(background, 0.0, 4095.0);
    readNoise = ClampTo(readNoise, 0.0, 500.0);
    electronsPerCount = ClampTo(electronsPerCount, 0.01, 1e6);
    m2 = ClampTo(m2, 1.0, 100.0);
    waistDiameterUm = ClampTo(waistDiameterUm, 10.0, 10000.0);
    // The spot chain is defined for the attachment's glass table only.
    wavelengthNm = ClampTo(wavelengthNm, mirovex::kMinSpotWavelengthNm, mirovex::kMaxSpotWavelengthNm);
    waistPositionMm = ClampTo(waistPositionMm, -10000.0, 10000.0);
    lensPosMm = ClampTo(lensPosMm, -10000.0, 10000.0);
    spotStepMm = ClampTo(spotStepMm, 0.01, 1000.0);
    emptyShare = ClampTo(emptyShare, 0.0, 1.0);
    triggerRate = ClampTo(triggerRate, 0.01, 1000.0);
    frameRate = ClampTo(frameRate, 1.0, 200.0);
}

double GainDbFromRaw(std::int64_t gainRaw) {
    // Piecewise linear through the table, extended linearly past both ends.
    const double g = double(gainRaw);
    std::size_t i = 1;
    while (i + 1 < kGainTable.size() && g > kGainTable[i]) ++i;
    const double g0 = kGainTable[i - 1], g1 = kGainTable[i];
    return double(i - 1) + (g - g0) / (g1 - g0);
}

SimulatedBeam::SimulatedBeam(const SimulatedBeamSettings& settings) : s_(settings) {
    s_.Clamp();
    rng_ = s_.seed != 0 ? s_.seed : std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    rng_ |= 1;

    if (!s_.tenSpots) {
        SimulatedSpot spot;
        spot.cx = s_.centerX;
        spot.cy = s_.centerY;
        spot.dMajor = s_.diameter;
        spot.dMinor = s_.diameter * s_.ellipticity;
        spot.angleRad = s_.angleDeg * std::numbers::pi / 180.0;
        spot.peak = s_.peakRate;
        spots_.push_back(spot);
    } else {
        // Ten images of the beam at the attachment's spot distances. The document shows the
        // sensor flipped vertically and turned by 90 degrees, which together transpose it: its
        // spot i (column i % 2 of two, row i / 2 of five) is sensor row band i % 2 and column
        // band i / 2.
        const float step = float(s_.spotStepMm);
        const float steps[4] = {step, step, step, step};
        std::array<float, mirovex::kSpotCount> z{};
        mirovex::SpotPositions(float(s_.wavelengthNm), float(s_.lensPosMm), steps, z);
        const double waistZ = (double(z[0]) + double(z[9])) / 2.0 + s_.waistPositionMm;
        const double w0 = s_.waistDiameterUm / 2000.0;                          // mm
        const double lambda = s_.wavelengthNm * 1e-6;                           // mm
        const double zR = std::numbers::pi * w0 * w0 / (s_.m2 * lambda);        // mm
        const int shownWidth = kSimSensorHeight, shownHeight = kSimSensorWidth; // after the turn
        std::array<double, mirovex::kSpotCount> d{};
        for (int i = 0; i < mirovex::kSpotCount; ++i) {
            const double u = (double(z[i]) - waistZ) / zR;
            d[i] = 2.0 * w0 * std::sqrt(1.0 + u * u) * 1000.0 / kSimPixelSizeUm;
        }
        const double dMin = *std::min_element(d.begin(), d.end());
        for (int i = 0; i < mirovex::kSpotCount; ++i) {
            const int row = i / 2, col = i % 2;
            // The centre of the document's spot rectangle, in shown pixels.
            const double shownX = (col * shownWidth / 2 + (col + 1) * shownWidth / 2) / 2.0;
            const double shownY = (shownHeight * row / 5 + shownHeight * (row + 1) / 5) / 2.0;
            SimulatedSpot spot;
            spot.zMm = z[i];
            spot.cx = shownY;
            spot.cy = shownX;
            spot.dMajor = spot.dMinor = d[i];
            spot.peak = s_.peakRate * (dMin / d[i]) * (dMin / d[i]);
            spots_.push_back(spot);
        }
    }

    normals_.resize(kTableSize);
    for (auto& n : normals_) n = float(Normal());
}

std::uint64_t SimulatedBeam::NextRandom() {
    // xorshift64*
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545F4914F6CDD1Dull;
}

double SimulatedBeam::Normal() {
    // Box-Muller; used to build tables and for jitter, never per pixel.
    double u1 = Uniform();
    while (u1 <= 0.0) u1 = Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

void SimulatedBeam::BuildBackgroundTable(double level) {
    if (level == backgroundLevel_) return;
    backgroundLevel_ = level;
    background_.resize(kTableSize);
    for (std::size_t i = 0; i < kTableSize; ++i) {
        const double v = level + s_.readNoise * normals_[i];
        background_[i] = std::uint16_t(std::clamp(std::lround(v), 0L, long(kFullScale)));
    }
}

void SimulatedBeam::Render(std::uint16_t* dest, int width, int height, const SimulatedExposure& e, double t) {
    if (width <= 0 || height <= 0) return;
    const double level = std::max(0.0, s_.background + (double(e.blackLevelRaw) - 16.0) / 4.0);
    BuildBackgroundTable(level);

    // Background and read noise: four table draws per random number.
    const std::size_t n = std::size_t(width) * std::size_t(height);
    const std::uint16_t* table = background_.data();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint64_t r = NextRandom();
        dest[i] = table[r & 0xFFFF];
        dest[i + 1] = table[(r >> 16) & 0xFFFF];
        dest[i + 2] = table[(r >> 32) & 0xFFFF];
        dest[i + 3] = table[r >> 48];
    }
    for (; i < n; ++i) dest[i] = table[NextRandom() & 0xFFFF];

    // A closed shutter lets no light through; pulsed mode: some frames hold no beam.
    if (e.beamBlocked) return;
    if (s_.emptyShare > 0.0 && Uniform() < s_.emptyShare) return;

    const double gainFactor = std::pow(10.0, GainDbFromRaw(e.gainRaw) / 20.0);
    const double exposureMs = double(std::max<std::int64_t>(e.exposureRaw, 0)) * kExposureMsPerRaw;
    const double drift = 2.0 * std::numbers::pi * t / s_.driftPeriod;
    const double dx = s_.driftAmplitude * std::sin(drift) + s_.jitter * Normal() - e.offsetX;
    const double dy = s_.driftAmplitude * std::cos(0.73 * drift) + s_.jitter * Normal() - e.offsetY;
    for (const SimulatedSpot& spot : spots_)
        DrawSpot(dest, width, height, spot, dx, dy, spot.peak * exposureMs * gainFactor, gainFactor, e);
}

void SimulatedBeam::DrawSpot(std::uint16_t* dest, int width, int height, const SimulatedSpot& spot, double dx,
                             double dy, double peak, double gainFactor, const SimulatedExposure&) {
    if (peak < 0.05) return;
    const double a = spot.dMajor / 2.0, b = spot.dMinor / 2.0; // 1/e^2 radii
    const double cx = spot.cx + dx, cy = spot.cy + dy;
    // Beyond this radius the beam adds less than 0.05 counts.
    const double reach = a * std::sqrt(std::log(peak / 0.05) / 2.0) + 1.0;
    const int x0 = std::max(0, int(std::floor(cx - reach)));
    const int x1 = std::min(width - 1, int(std::ceil(cx + reach)));
    const int y0 = std::max(0, int(std::floor(cy - reach)));
    const int y1 = std::min(height - 1, int(std::ceil(cy + reach)));
    if (x0 > x1 || y0 > y1) return;

    // exp(-2 (u^2 / a^2 + v^2 / b^2)) with u, v along the axes; the angle counts
    // counter-clockwise as the picture is seen (rows run downwards).
    const double c = std::cos(spot.angleRad), s = std::sin(spot.angleRad);
    const float A = float(2.0 * (c * c / (a * a) + s * s / (b * b)));
    const float B = float(2.0 * 2.0 * c * s * (1.0 / (a * a) - 1.0 / (b * b)));
    const float C = float(2.0 * (s * s / (a * a) + c * c / (b * b)));
    const float fpeak = float(peak);
    const float shot = float(gainFactor / s_.electronsPerCount); // counts^2 per count
    const float* normals = normals_.data();

    for (int y = y0; y <= y1; ++y) {
        const float yy = float(-(y - cy));
        std::uint16_t* row = dest + std::size_t(y) * std::size_t(width);
        std::uint64_t r = NextRandom();
        int used = 0;
        for (int x = x0; x <= x1; ++x) {
            const float xx = float(x - cx);
            const float q = A * xx * xx + B * xx * yy + C * yy * yy;
            if (q > 20.0f) continue;
            const float signal = fpeak * std::exp(-q);
            if (used == 4) {
                r = NextRandom();
                used = 0;
            }
            const float noise = normals[(r >> (16 * used)) & 0xFFFF] * std::sqrt(signal * shot);
            ++used;
            const float v = float(row[x]) + signal + noise + 0.5f;
            row[x] = v <= 0.0f ? 0 : v >= float(kFullScale) ? kFullScale : std::uint16_t(v);
        }
    }
}

} // namespace camerakit
