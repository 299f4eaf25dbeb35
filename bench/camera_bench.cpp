// The simulated camera's picture: one 1392 x 1040 frame of the beam, the cost of every frame
// the simulated camera makes (target: under 15 ms on one core, so 30 frames per second leave
// most of a core free). A plain fill of the frame is the floor.
#include "platform/camerakit/simulatedbeam.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace camerakit;

namespace {

void RenderLoop(benchmark::State& state, SimulatedBeamSettings s) {
    s.seed = 1;
    SimulatedBeam beam(s);
    std::vector<std::uint16_t> frame(std::size_t(kSimSensorWidth) * kSimSensorHeight);
    SimulatedExposure e; // 10 ms at 0 dB
    double t = 0;
    for (auto _ : state) {
        beam.Render(frame.data(), kSimSensorWidth, kSimSensorHeight, e, t);
        t += 1.0 / 30.0;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SimulatedFrame(benchmark::State& state) { RenderLoop(state, SimulatedBeamSettings{}); }

void BM_SimulatedTenSpots(benchmark::State& state) {
    SimulatedBeamSettings s;
    s.tenSpots = true;
    RenderLoop(state, s);
}

void BM_FrameFillFloor(benchmark::State& state) {
    std::vector<std::uint16_t> frame(std::size_t(kSimSensorWidth) * kSimSensorHeight);
    std::uint16_t v = 0;
    for (auto _ : state) {
        std::fill(frame.begin(), frame.end(), ++v);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_SimulatedFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatedTenSpots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameFillFloor)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
