#include "platform/camerakit/simulatedbeam.h"
#include "platform/types/exposure.h"

#include "platform/mirovex/spotoptics.h"
#include "platform/mirovex/vectorpath.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

namespace camerakit {
namespace {

// The camera's gain table: GainRaw for 0, 1, ..., 12 dB.
constexpr std::array<int, 13> kGainTable = {192, 226, 259, 290, 320, 348, 374, 399, 422, 444, 464, 482, 499};

double ClampTo(double v, double lo, double hi) {
    if (!std::isfinite(v)) return lo;
    return std::clamp(v, lo, hi);
}

// The faintest light a spot draws, counts; the jitter's limit in units of its rms.
constexpr double kFaintest = 0.05;
constexpr double kJitterLimit = 4.0;

SimulatedBeamSettings Clamped(SimulatedBeamSettings s) {
    s.Clamp();
    return s;
}

std::uint64_t SeedOf(const SimulatedBeamSettings& s) {
    const std::uint64_t seed =
        s.seed != 0 ? s.seed : std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return seed | 1;
}

std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// ---- the per-pixel work, written once and compiled for AVX2 and for every x86-64 ----

// Eight lanes of 32 bits: one AVX2 register, two SSE2 ones; the compiler's vector types give
// the same bits either way.
using Lanes = std::uint32_t __attribute__((vector_size(32)));
using SignedLanes = std::int32_t __attribute__((vector_size(32)));
using FloatLanes = float __attribute__((vector_size(32)));
static_assert(NoiseSource::kLanes * sizeof(std::uint32_t) == sizeof(Lanes));

// The generators' state in registers while a kernel runs.
struct LaneState {
    Lanes s0, s1, s2, s3;
    explicit LaneState(const NoiseSource::State& st) {
        std::memcpy(&s0, st.s[0], sizeof s0);
        std::memcpy(&s1, st.s[1], sizeof s1);
        std::memcpy(&s2, st.s[2], sizeof s2);
        std::memcpy(&s3, st.s[3], sizeof s3);
    }
    void Store(NoiseSource::State& st) const {
        std::memcpy(st.s[0], &s0, sizeof s0);
        std::memcpy(st.s[1], &s1, sizeof s1);
        std::memcpy(st.s[2], &s2, sizeof s2);
        std::memcpy(st.s[3], &s3, sizeof s3);
    }
    // kLanes deviates. Four uniform bytes summed: mean 4 x 127.5, variance 4 x (256^2 - 1) / 12.
    // (Handed out through a reference: a vector return value would change the calling
    // convention between the two instruction sets.)
    [[gnu::always_inline]] void Next(FloatLanes& out) {
        // xoshiro128**, the multiplications by 5 and 9 as shifts and additions.
        const Lanes x = s1;
        Lanes m = x + (x << 2);
        m = (m << 7) | (m >> 25);
        const Lanes r = m + (m << 3);
        const Lanes t = x << 9;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 11) | (s3 >> 21);
        const Lanes pairs = (r & 0x00FF00FFu) + ((r >> 8) & 0x00FF00FFu);
        const SignedLanes sum = SignedLanes((pairs & 0xFFFFu) + (pairs >> 16));
        out = (__builtin_convertvector(sum, FloatLanes) - 510.0f) * (1.0f / 147.80054f);
    }
};

// blocks x kLanes deviates into out.
VANTREL_KERNEL_BODY void NormalsBody(NoiseSource::State& state, float* out, std::size_t blocks) {
    LaneState g(state);
    for (std::size_t b = 0; b < blocks; ++b) {
        FloatLanes f;
        g.Next(f);
        std::memcpy(out + b * NoiseSource::kLanes, &f, sizeof f);
    }
    g.Store(state);
}

// blocks x kLanes background pixels: round(base + sigma x deviate) within 0 .. top, the value
// plus one half truncated.
using ShortLanes = std::uint16_t __attribute__((vector_size(16)));
VANTREL_KERNEL_BODY void BackgroundBody(NoiseSource::State& state, std::uint16_t* dest, std::size_t blocks, float base,
                                        float sigma, float top) {
    LaneState g(state);
    for (std::size_t b = 0; b < blocks; ++b) {
        FloatLanes v;
        g.Next(v);
        v = base + sigma * v;
        v = v < 0.0f ? FloatLanes{} : v;
        v = v > top ? top + FloatLanes{} : v;
        const ShortLanes out = __builtin_convertvector(__builtin_convertvector(v, SignedLanes), ShortLanes);
        std::memcpy(dest + b * NoiseSource::kLanes, &out, sizeof out);
    }
    g.Store(state);
}

// One row of a moved spot: its light, the patch row a (sample k + 1 for pixel k) times the
// column factors of the move and the row's own factor, with its shot noise, added to the row and
// quantised. The row's background is already a whole count, its read noise spent: rounding the
// light onto it would drop every wing below half a count, as no camera does (its read noise
// dithers the light before the converter). A dither uniform in [0, 1) quantises without bias; it
// is the fraction of the pixel's own normal number scaled far past its spread, which is uniform
// to within a part in a thousand and does not follow the shot noise's sign.
struct PatchWeights {
    float row, shot, top;
};
VANTREL_KERNEL_BODY void PatchRowBody(std::uint16_t* row, const float* a, const float* columns, const float* normals,
                                      std::size_t n, const PatchWeights& w) {
    for (std::size_t k = 0; k < n; ++k) {
        const float signal = w.row * a[k + 1] * columns[k];
        const float fine = normals[k] * 64.0f;
        float v = float(row[k]) + signal + normals[k] * std::sqrt(signal * w.shot) + (fine - std::floor(fine));
        v = v < 0.0f ? 0.0f : v;
        v = v > w.top ? w.top : v;
        row[k] = std::uint16_t(std::int32_t(v));
    }
}

VANTREL_TARGET_AVX2 void NormalsAvx2(NoiseSource::State& s, float* out, std::size_t blocks) {
    NormalsBody(s, out, blocks);
}
void NormalsPlain(NoiseSource::State& s, float* out, std::size_t blocks) { NormalsBody(s, out, blocks); }
VANTREL_TARGET_AVX2 void BackgroundAvx2(NoiseSource::State& s, std::uint16_t* d, std::size_t blocks, float base,
                                        float sigma, float top) {
    BackgroundBody(s, d, blocks, base, sigma, top);
}
void BackgroundPlain(NoiseSource::State& s, std::uint16_t* d, std::size_t blocks, float base, float sigma, float top) {
    BackgroundBody(s, d, blocks, base, sigma, top);
}
VANTREL_TARGET_AVX2 void PatchRowAvx2(std::uint16_t* row, const float* a, const float* columns, const float* nrm,
                                      std::size_t n, const PatchWeights& w) {
    PatchRowBody(row, a, columns, nrm, n, w);
}
void PatchRowPlain(std::uint16_t* row, const float* a, const float* columns, const float* nrm, std::size_t n,
                   const PatchWeights& w) {
    PatchRowBody(row, a, columns, nrm, n, w);
}

} // namespace

NoiseSource::NoiseSource(std::uint64_t seed) {
    for (int l = 0; l < kLanes; ++l) {
        const std::uint64_t a = SplitMix(seed), b = SplitMix(seed);
        state_.s[0][l] = std::uint32_t(a) | 1u; // never the all-zero state
        state_.s[1][l] = std::uint32_t(a >> 32);
        state_.s[2][l] = std::uint32_t(b);
        state_.s[3][l] = std::uint32_t(b >> 32);
    }
}

void NoiseSource::Background(std::uint16_t* dest, std::size_t n, float base, float sigma, float top) {
    const std::size_t blocks = n / kLanes;
    if (vectorpath::UseAvx2()) BackgroundAvx2(state_, dest, blocks, base, sigma, top);
    else BackgroundPlain(state_, dest, blocks, base, sigma, top);
    if (const std::size_t rest = n - blocks * kLanes; rest > 0) {
        std::uint16_t last[kLanes];
        BackgroundPlain(state_, last, 1, base, sigma, top);
        std::copy_n(last, rest, dest + blocks * kLanes);
    }
}

void NoiseSource::Normals(float* out, std::size_t n) {
    const bool avx2 = vectorpath::UseAvx2();
    const std::size_t blocks = n / kLanes;
    if (avx2) NormalsAvx2(state_, out, blocks);
    else NormalsPlain(state_, out, blocks);
    if (const std::size_t rest = n - blocks * kLanes; rest > 0) {
        alignas(32) float last[kLanes];
        if (avx2) NormalsAvx2(state_, last, 1);
        else NormalsPlain(state_, last, 1);
        std::copy_n(last, rest, out + blocks * kLanes);
    }
}

void SimulatedBeamSettings::Clamp() {
    sensorWidth = std::clamp(sensorWidth, kSimSensorMinSide, kSimSensorMaxSide);
    sensorHeight = std::clamp(sensorHeight, kSimSensorMinSide, kSimSensorMaxSide);
    centerX = ClampTo(centerX, -1000.0, sensorWidth + 1000.0);
    centerY = ClampTo(centerY, -1000.0, sensorHeight + 1000.0);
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

SimulatedBeam::SimulatedBeam(const SimulatedBeamSettings& settings)
    : s_(Clamped(settings)), rng_(SeedOf(s_)), noise_(rng_ * 0x9E3779B97F4A7C15ull) {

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
        const double w0 = s_.waistDiameterUm / 2000.0;                        // mm
        const double lambda = s_.wavelengthNm * 1e-6;                         // mm
        const double zR = std::numbers::pi * w0 * w0 / (s_.m2 * lambda);      // mm
        const int shownWidth = s_.sensorHeight, shownHeight = s_.sensorWidth; // after the turn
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
}

std::uint64_t SimulatedBeam::NextRandom() {
    // xorshift64*
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545F4914F6CDD1Dull;
}

double SimulatedBeam::Normal() {
    // Box-Muller; for drift and jitter, never per pixel.
    double u1 = Uniform();
    while (u1 <= 0.0) u1 = Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

void SimulatedBeam::BuildShape(const SimulatedExposure& e) {
    if (e.exposureRaw == shapeExposure_ && e.gainRaw == shapeGain_) return;
    shapeExposure_ = e.exposureRaw;
    shapeGain_ = e.gainRaw;
    ++shapeBuilds_;
    patches_.clear();
    const double gainFactor = std::pow(10.0, GainDbFromRaw(e.gainRaw) / 20.0);
    const double exposureMs = double(std::max<std::int64_t>(e.exposureRaw, 0)) * kExposureMsPerRaw;
    // A spot moves by the drift and the jitter (held within four of its rms) at most: beyond
    // the sensor by more than that it never reaches a pixel.
    const double margin = std::ceil(s_.driftAmplitude + kJitterLimit * s_.jitter) + 2.0;
    for (const SimulatedSpot& spot : spots_) {
        const double peak = spot.peak * exposureMs * gainFactor;
        if (peak < kFaintest) continue;
        const double a = spot.dMajor / 2.0, b = spot.dMinor / 2.0; // 1/e^2 radii
        // Beyond this radius the beam adds less than the faintest light drawn.
        const double reach = a * std::sqrt(std::log(peak / kFaintest) / 2.0) + 1.0;
        const int x0 = int(std::floor(std::max(spot.cx - reach, -margin)));
        const int x1 = int(std::ceil(std::min(spot.cx + reach, s_.sensorWidth - 1 + margin)));
        const int y0 = int(std::floor(std::max(spot.cy - reach, -margin)));
        const int y1 = int(std::ceil(std::min(spot.cy + reach, s_.sensorHeight - 1 + margin)));
        if (x0 > x1 || y0 > y1) continue;
        Patch p;
        p.x0 = x0;
        p.y0 = y0;
        p.w = x1 - x0 + 3;
        p.h = y1 - y0 + 3;
        p.signal.assign(std::size_t(p.w) * std::size_t(p.h), 0.0f);
        // exp(-2 (u^2 / a^2 + v^2 / b^2)) with u, v along the axes; the angle counts
        // counter-clockwise as the picture is seen (rows run downwards).
        const double c = std::cos(spot.angleRad), sn = std::sin(spot.angleRad);
        const double A = 2.0 * (c * c / (a * a) + sn * sn / (b * b));
        const double B = 2.0 * 2.0 * c * sn * (1.0 / (a * a) - 1.0 / (b * b));
        const double C = 2.0 * (sn * sn / (a * a) + c * c / (b * b));
        p.cx = spot.cx;
        p.cy = spot.cy;
        p.A = A;
        p.B = B;
        p.C = C;
        for (int y = y0; y <= y1; ++y) {
            const double yy = -(y - spot.cy);
            float* row = p.signal.data() + std::size_t(y - y0 + 1) * std::size_t(p.w) + 1;
            for (int x = x0; x <= x1; ++x) {
                const double xx = x - spot.cx;
                const double q = A * xx * xx + B * xx * yy + C * yy * yy;
                row[x - x0] = q > 40.0 ? 0.0f : float(peak * std::exp(-q));
            }
        }
        patches_.push_back(std::move(p));
    }
}

void SimulatedBeam::FillBackground(std::uint16_t* dest, std::size_t n, double level) {
    const float base = float(level + 0.5), sigma = float(s_.readNoise), top = float(kFullScale);
    noise_.Background(dest, n, base, sigma, top);
}

void SimulatedBeam::Render(std::uint16_t* dest, int width, int height, const SimulatedExposure& e, double t) {
    if (width <= 0 || height <= 0) return;
    const double level = std::max(0.0, s_.background + (double(e.blackLevelRaw) - 16.0) / 4.0);
    FillBackground(dest, std::size_t(width) * std::size_t(height), level);

    // A closed shutter lets no light through; pulsed mode: some frames hold no beam.
    if (e.beamBlocked) return;
    if (s_.emptyShare > 0.0 && Uniform() < s_.emptyShare) return;

    BuildShape(e);
    const double gainFactor = std::pow(10.0, GainDbFromRaw(e.gainRaw) / 20.0);
    const double drift = 2.0 * std::numbers::pi * t / s_.driftPeriod;
    const auto jitter = [&] { return s_.jitter * std::clamp(Normal(), -kJitterLimit, kJitterLimit); };
    const double dx = s_.driftAmplitude * std::sin(drift) + jitter() - e.offsetX;
    const double dy = s_.driftAmplitude * std::cos(0.73 * drift) + jitter() - e.offsetY;
    const float shot = float(gainFactor / s_.electronsPerCount); // counts^2 per count
    for (const Patch& p : patches_) DrawPatch(dest, width, height, p, dx, dy, shot);
}

void SimulatedBeam::DrawPatch(std::uint16_t* dest, int width, int height, const Patch& p, double dx, double dy,
                              float shot) {
    // The patch moved by (dx, dy): the whole pixels by where it is drawn, the rest (fx, fy) by
    // factors. The window pixel of sample k + 1 takes the light at the sample's place less
    // (fx, fy); with x to the right and y upwards about the centre that is the exponent
    // q(x - fx, y + fy) = q(x, y) + x ax + y by + g, so the sample times exp(-x ax) of its column
    // and exp(-y by - g) of its row: the beam moved exactly, as wide as it was drawn. (Weighing the
    // two samples either side by the fraction of the move would spread it by fx (1 - fx), a
    // percent of a 12 px beam's width.)
    const double nx = std::floor(dx), ny = std::floor(dy);
    const double fx = dx - nx, fy = dy - ny;
    const double ax = -2.0 * p.A * fx + p.B * fy, by = -p.B * fx + 2.0 * p.C * fy;
    const double g = p.A * fx * fx - p.B * fx * fy + p.C * fy * fy;
    // Where a factor would leave the float's range the spot's light is far below a count.
    const auto factor = [](double exponent) { return float(std::exp(std::clamp(exponent, -80.0, 80.0))); };
    // Window pixel left + k reads sample k + 1 (k = 0 .. w - 2), row top + l row l + 1; unmoved,
    // that is the pixel x0 + k, row y0 + l.
    const int left = p.x0 + int(nx), top = p.y0 + int(ny);
    const int k0 = std::max(0, -left), k1 = std::min(p.w - 1, width - left); // columns [k0, k1)
    const int l0 = std::max(0, -top), l1 = std::min(p.h - 1, height - top);
    if (k0 >= k1 || l0 >= l1) return;
    const std::size_t count = std::size_t(k1 - k0);
    normals_.resize(std::max(normals_.size(), count));
    columns_.resize(std::max(columns_.size(), count));
    for (std::size_t k = 0; k < count; ++k) columns_[k] = factor(-ax * (p.x0 + k0 + int(k) - p.cx));
    float* normals = normals_.data();
    const bool avx2 = vectorpath::UseAvx2();
    for (int l = l0; l < l1; ++l) {
        const PatchWeights w{factor(-by * -(p.y0 + l - p.cy) - g), shot, float(kFullScale)};
        const float* a = p.signal.data() + std::size_t(l + 1) * std::size_t(p.w) + std::size_t(k0); // row l + 1
        std::uint16_t* row = dest + std::size_t(top + l) * std::size_t(width) + std::size_t(left + k0);
        noise_.Normals(normals, count);
        if (avx2) PatchRowAvx2(row, a, columns_.data(), normals, count, w);
        else PatchRowPlain(row, a, columns_.data(), normals, count, w);
    }
}

} // namespace camerakit
