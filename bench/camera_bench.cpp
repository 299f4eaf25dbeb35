// The simulated camera's picture: one 1392 x 1040 frame as the camera makes it 30 times a
// second (the beam drifting and jittering, the noise new every frame), against the floor of
// the same frame (BM_Read: the fastest plain read of its bytes). Target: at most 1.5 ms a
// frame, so the simulated camera costs less than the program's own work on the frame.
#include "floor.h"
#include "platform/camerakit/simulatedbeam.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace camerakit;

namespace {

constexpr std::size_t kPixels = std::size_t(kSimSensorWidth) * kSimSensorHeight;

void RenderLoop(benchmark::State& state, SimulatedBeamSettings s, bool blocked = false) {
    s.seed = 1;
    SimulatedBeam beam(s);
    std::vector<std::uint16_t> frame(kPixels);
    SimulatedExposure e; // the document's default exposure, 81.9 ms at 0 dB
    e.exposureRaw = 4095;
    e.beamBlocked = blocked;
    double t = 0;
    for (auto _ : state) {
        beam.Render(frame.data(), kSimSensorWidth, kSimSensorHeight, e, t);
        t += 1.0 / 30.0;
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Read(benchmark::State& state) {
    std::vector<std::uint16_t> frame(kPixels, 4);
    benchfloor::RunFloor(state, frame.data(), kPixels * sizeof(std::uint16_t));
}

// The default beam: 160 pixels across, ellipticity 0.85.
void BM_SimulatedFrame(benchmark::State& state) { RenderLoop(state, SimulatedBeamSettings{}); }

void BM_SimulatedTenSpots(benchmark::State& state) {
    SimulatedBeamSettings s;
    s.tenSpots = true;
    RenderLoop(state, s);
}

// The shutter closed: background and read noise alone.
void BM_SimulatedDarkFrame(benchmark::State& state) { RenderLoop(state, SimulatedBeamSettings{}, true); }

} // namespace

BENCHMARK(BM_Read)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulatedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulatedTenSpots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimulatedDarkFrame)->Unit(benchmark::kMicrosecond);

// 1.5 ms is about 40 floors of this frame on the build machine.
int main(int argc, char** argv) {
    return benchfloor::RunWithFloor(argc, argv, "BM_Read",
                                    {{"BM_SimulatedFrame", 40.0}, {"BM_SimulatedTenSpots", 40.0}});
}
