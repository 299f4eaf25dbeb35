// The beam kernels against a plain read of the same frame (BM_Read, their floor): a
// 1392 x 1040 frame, background-corrected noise around 0 and a Gaussian beam of about 300 px
// diameter (4 sigma) whose axes are rotated by 30 degrees.
#include "platform/mirovex/mirovex.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kW = 1392;
constexpr int kH = 1040;
constexpr int kThreshold = 7; // about the automatic threshold for this noise

struct Frame {
    std::vector<std::int16_t> pixels;
    MirovexMoments moments{};
    int cx = 0, cy = 0;
    float angles[2] = {0, 0};

    Frame() : pixels(static_cast<std::size_t>(kW) * kH) {
        std::mt19937 rng(12345);
        std::normal_distribution<double> noise(0.0, 5.0);
        const double x0 = 700.3, y0 = 515.7, sMajor = 80.0, sMinor = 65.0;
        const double c = std::cos(0.5236), s = std::sin(0.5236);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double dx = x - x0, dy = y - y0;
                const double u = dx * c + dy * s, v = -dx * s + dy * c;
                const double beam = 3000.0 * std::exp(-0.5 * (u * u / (sMajor * sMajor) + v * v / (sMinor * sMinor)));
                const double value = std::clamp(std::round(beam + noise(rng)), -4095.0, 4095.0);
                pixels[static_cast<std::size_t>(y) * kW + x] = static_cast<std::int16_t>(value);
            }
        Mirovex_GetMoments(pixels.data(), kW, kH, kThreshold, &moments, 3);
        float centroid[2] = {0, 0};
        Mirovex_GetCentroid(&moments, centroid);
        cx = static_cast<int>(centroid[0] + 0.5f);
        cy = static_cast<int>(centroid[1] + 0.5f);
        Mirovex_GetAngles(&moments, angles);
    }
};

const Frame& TheFrame() {
    static const Frame frame;
    return frame;
}

const std::uint16_t kLevels[4] = {135, 368, 500, 607};

void BM_Read(benchmark::State& state) {
    const Frame& f = TheFrame();
    const std::int16_t* p = f.pixels.data();
    const std::size_t n = f.pixels.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        std::int64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += p[i];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Read);

void BM_Moments(benchmark::State& state) {
    const Frame& f = TheFrame();
    MirovexMoments m{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetMoments(f.pixels.data(), kW, kH, kThreshold, &m, 3));
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Moments);

void BM_SlitWidths(benchmark::State& state) {
    const Frame& f = TheFrame();
    float w0[4], w1[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetSlitScanWidthIndex(f.pixels.data(), kW, kH, f.cx, f.cy, kThreshold,
                                                               f.angles, 4, kLevels, 1, w0, w1));
        benchmark::DoNotOptimize(w0);
        benchmark::DoNotOptimize(w1);
    }
}
BENCHMARK(BM_SlitWidths);

void BM_EncircledWidths(benchmark::State& state) {
    const Frame& f = TheFrame();
    float w0[4], w1[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Mirovex_GetEncircledEnergyWidthIndex(f.pixels.data(), kW, kH, f.cx, f.cy, &f.moments, 4, kLevels, w0, w1));
        benchmark::DoNotOptimize(w0);
        benchmark::DoNotOptimize(w1);
    }
}
BENCHMARK(BM_EncircledWidths);

void BM_4Sigma(benchmark::State& state) {
    const Frame& f = TheFrame();
    float w[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_Get4SigmaWidthIndex(f.pixels.data(), kW, kH, f.cx, f.cy, &f.moments, 1, w));
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_4Sigma);

void BM_FlatTop(benchmark::State& state) {
    const Frame& f = TheFrame();
    // A 400 x 400 ROI around the beam, copied out like the program's ROI image.
    std::vector<std::int16_t> roi(400 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            roi[static_cast<std::size_t>(y) * 400 + x] =
                f.pixels[static_cast<std::size_t>(f.cy - 200 + y) * kW + (f.cx - 200 + x)];
    FlatTopResults r{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetFlatTopAnalysis(roi.data(), 400, 400, 1500, &r, 2));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FlatTop);

void BM_PinholeScan(benchmark::State& state) {
    const Frame& f = TheFrame();
    std::vector<std::int16_t> profile(16384);
    std::uint16_t length = 0;
    int aux = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetPinholeScan(profile.data(), &length, &aux, f.pixels.data(), kW, kH, f.cx,
                                                        f.cy, kThreshold, f.angles[0]));
        benchmark::DoNotOptimize(profile.data());
    }
}
BENCHMARK(BM_PinholeScan);

void BM_Fit1d(benchmark::State& state) {
    const Frame& f = TheFrame();
    std::vector<std::int16_t> profile(16384), fit(16384);
    std::uint16_t length = 0;
    int aux = 0;
    Mirovex_GetPinholeScan(profile.data(), &length, &aux, f.pixels.data(), kW, kH, f.cx, f.cy, kThreshold, f.angles[0]);
    float coefficient = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), length, kThreshold, aux, &coefficient, 1));
        benchmark::DoNotOptimize(fit.data());
    }
}
BENCHMARK(BM_Fit1d);

} // namespace

BENCHMARK_MAIN();
