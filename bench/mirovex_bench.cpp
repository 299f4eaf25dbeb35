// The beam kernels against the floor of the same frame (BM_Read: the fastest plain read of the
// frame's bytes, a vectorised sum), at the camera's 1392 x 1040, at 2448 x 2048 (5 MP) and at
// 4096 x 3000 (12 MP):
// background-corrected noise around 0 and a Gaussian beam whose 4-sigma diameters are about a
// fifth of the frame's sides, axes rotated by 30 degrees. After the usual lines the program
// prints every benchmark as a multiple of the floor of its frame size, beside its target.
#include "floor.h"
#include "vectorlimit.h"
#include "platform/mirovex/mirovex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kThreshold = 7; // about the automatic threshold for this noise

struct Frame {
    int w = 0, h = 0;
    std::vector<std::int16_t> pixels;
    MirovexMoments moments{};
    int cx = 0, cy = 0;
    float angles[2] = {0, 0};

    Frame(int width, int height) : w(width), h(height), pixels(static_cast<std::size_t>(width) * height) {
        std::mt19937 rng(12345);
        std::normal_distribution<double> noise(0.0, 5.0);
        const double x0 = 0.503 * w, y0 = 0.496 * h;
        const double sMajor = 80.0 * w / 1392.0, sMinor = 65.0 * h / 1040.0;
        const double c = std::cos(0.5236), s = std::sin(0.5236);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - x0, dy = y - y0;
                const double u = dx * c + dy * s, v = -dx * s + dy * c;
                const double beam = 3000.0 * std::exp(-0.5 * (u * u / (sMajor * sMajor) + v * v / (sMinor * sMinor)));
                const double value = std::clamp(std::round(beam + noise(rng)), -4095.0, 4095.0);
                pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::int16_t>(value);
            }
        Mirovex_GetMoments(pixels.data(), w, h, kThreshold, &moments, 3);
        float centroid[2] = {0, 0};
        Mirovex_GetCentroid(&moments, centroid);
        cx = static_cast<int>(centroid[0] + 0.5f);
        cy = static_cast<int>(centroid[1] + 0.5f);
        Mirovex_GetAngles(&moments, angles);
    }
};

// One frame per size, made once.
const Frame& TheFrame(const benchmark::State& state) {
    static std::map<std::pair<int, int>, std::unique_ptr<Frame>> frames;
    const std::pair<int, int> key{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    auto& f = frames[key];
    if (!f) f = std::make_unique<Frame>(key.first, key.second);
    return *f;
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({1392, 1040})->Args({2448, 2048})->Args({4096, 3000}); }

const std::uint16_t kLevels[4] = {135, 368, 500, 607};

// Four slit-scan levels (the clip levels 13.5 %, 36.8 %, 50 %, 60.7 %) and two
// encircled-energy levels (86.5 % and 50 % of the energy).
const std::uint16_t kEncircledLevels[2] = {135, 500};

void BM_Read(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    benchfloor::RunFloor(state, f.pixels.data(), f.pixels.size() * sizeof(std::int16_t));
}
BENCHMARK(BM_Read)->Apply(Sizes);

void BM_Moments(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    MirovexMoments m{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetMoments(f.pixels.data(), f.w, f.h, kThreshold, &m, 3));
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Moments)->Apply(Sizes);

void BM_SlitWidths(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    float w0[4], w1[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetSlitScanWidthIndex(f.pixels.data(), f.w, f.h, f.cx, f.cy, kThreshold,
                                                               f.angles, 4, kLevels, 1, w0, w1));
        benchmark::DoNotOptimize(w0);
        benchmark::DoNotOptimize(w1);
    }
}
BENCHMARK(BM_SlitWidths)->Apply(Sizes);

// The same without elliptic analysis: the axes along the frame's columns and rows.
void BM_SlitWidthsAxes(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    const float angles[2] = {0.0f, 1.5707964f};
    float w0[4], w1[4];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetSlitScanWidthIndex(f.pixels.data(), f.w, f.h, f.cx, f.cy, kThreshold,
                                                               angles, 4, kLevels, 1, w0, w1));
        benchmark::DoNotOptimize(w0);
        benchmark::DoNotOptimize(w1);
    }
}
BENCHMARK(BM_SlitWidthsAxes)->Apply(Sizes);

void BM_EncircledWidths(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    float w0[2], w1[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetEncircledEnergyWidthIndex(f.pixels.data(), f.w, f.h, f.cx, f.cy, &f.moments,
                                                                      2, kEncircledLevels, w0, w1));
        benchmark::DoNotOptimize(w0);
        benchmark::DoNotOptimize(w1);
    }
}
BENCHMARK(BM_EncircledWidths)->Apply(Sizes);

void BM_4Sigma(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    float w[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_Get4SigmaWidthIndex(f.pixels.data(), f.w, f.h, f.cx, f.cy, &f.moments, 1, w));
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_4Sigma)->Apply(Sizes);

void BM_FlatTop(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    // A 400 x 400 ROI around the beam, copied out like the program's ROI image.
    std::vector<std::int16_t> roi(400 * 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            roi[static_cast<std::size_t>(y) * 400 + x] =
                f.pixels[static_cast<std::size_t>(f.cy - 200 + y) * f.w + (f.cx - 200 + x)];
    FlatTopResults r{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetFlatTopAnalysis(roi.data(), 400, 400, 1500, &r, 2));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FlatTop)->Apply(Sizes);

void BM_PinholeScan(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    std::vector<std::int16_t> profile(16384);
    std::uint16_t length = 0;
    int aux = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mirovex_GetPinholeScan(profile.data(), &length, &aux, f.pixels.data(), f.w, f.h, f.cx,
                                                        f.cy, kThreshold, f.angles[0]));
        benchmark::DoNotOptimize(profile.data());
    }
}
BENCHMARK(BM_PinholeScan)->Apply(Sizes);

void BM_Fit1d(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    std::vector<std::int16_t> profile(16384), fit(16384);
    std::uint16_t length = 0;
    int aux = 0;
    Mirovex_GetPinholeScan(profile.data(), &length, &aux, f.pixels.data(), f.w, f.h, f.cx, f.cy, kThreshold,
                           f.angles[0]);
    float coefficient = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), length, kThreshold, aux, &coefficient, 1));
        benchmark::DoNotOptimize(fit.data());
    }
}
BENCHMARK(BM_Fit1d)->Apply(Sizes);

// What the program measures in every frame: the moments with the second moments, the slit-scan
// widths at four levels, the encircled-energy widths at two, and the two profiles along the
// beam's axes through the centroid with their Gaussian fits.
void BM_FrameSet(benchmark::State& state) {
    const Frame& f = TheFrame(state);
    MirovexMoments m{};
    float s0[4], s1[4], e0[2], e1[2];
    std::vector<std::int16_t> profile(16384), fit(16384);
    for (auto _ : state) {
        Mirovex_GetMoments(f.pixels.data(), f.w, f.h, kThreshold, &m, 3);
        float centroid[2] = {0, 0}, angles[2] = {0, 0};
        Mirovex_GetCentroid(&m, centroid);
        Mirovex_GetAngles(&m, angles);
        const int cx = static_cast<int>(centroid[0] + 0.5f), cy = static_cast<int>(centroid[1] + 0.5f);
        Mirovex_GetSlitScanWidthIndex(f.pixels.data(), f.w, f.h, cx, cy, kThreshold, angles, 4, kLevels, 1, s0, s1);
        Mirovex_GetEncircledEnergyWidthIndex(f.pixels.data(), f.w, f.h, cx, cy, &m, 2, kEncircledLevels, e0, e1);
        for (int axis = 0; axis < 2; ++axis) {
            std::uint16_t length = 0;
            int aux = 0;
            float coefficient = 0;
            Mirovex_GetPinholeScan(profile.data(), &length, &aux, f.pixels.data(), f.w, f.h, cx, cy, kThreshold,
                                   angles[axis]);
            Mirovex_Fit1dTheoreticalDistrib(profile.data(), fit.data(), length, kThreshold, aux, &coefficient, 1);
            benchmark::DoNotOptimize(coefficient);
        }
        benchmark::DoNotOptimize(s0);
        benchmark::DoNotOptimize(e0);
    }
}
BENCHMARK(BM_FrameSet)->Apply(Sizes);

} // namespace

int main(int argc, char** argv) {
    benchpath::Apply();
    return benchfloor::RunWithFloor(
        argc, argv, "BM_Read",
        {{"BM_Moments", 2}, {"BM_SlitWidths", 4}, {"BM_EncircledWidths", 4}, {"BM_FrameSet", 10}});
}
