// The whole propagation analysis of one 1392 x 1040 ten-spot frame (each spot found in its
// rectangle, its moments, centroid and width, then the two caustic fits), and beside it the
// analysis of the same frame as one beam area. Both are reported as multiples of the floor
// (BM_Read, the fastest plain read of the frame's bytes) in the same run.
#include "document/analysis/beamanalysis.h"
#include "document/analysis/beamarea.h"
#include "document/frame/framestore.h"
#include "document/propagation/propagation.h"
#include "document/vantreldocdata.h"
#include "platform/camerakit/simulatedbeam.h"
#include "platform/mirovex/spotoptics.h"

#include "floor.h"
#include "vectorlimit.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {
constexpr FrameSize kShown{camerakit::kSimSensorHeight, camerakit::kSimSensorWidth}; // turned by 90
constexpr std::size_t kPixels = std::size_t(kShown.width) * kShown.height;

// The simulated camera's ten-spot frame as the document holds it: transposed (vertical flip
// and quarter turn), rows bottom-up.
std::vector<std::uint16_t> TenSpotFrame() {
    camerakit::SimulatedBeamSettings s;
    s.tenSpots = true;
    s.seed = 3;
    s.m2 = 1.5;
    camerakit::SimulatedBeam beam(s);
    const int w = camerakit::kSimSensorWidth, h = camerakit::kSimSensorHeight;
    std::vector<std::uint16_t> sensor(std::size_t(w) * h);
    beam.Render(sensor.data(), w, h, {}, 0.0);
    std::vector<std::uint16_t> f(kPixels);
    for (int ys = 0; ys < h; ++ys)
        for (int xs = 0; xs < w; ++xs) {
            const int X = ys, Y = xs; // shown column and row
            f[std::size_t(kShown.width) * std::size_t(kShown.height - 1 - Y) + std::size_t(X)] =
                sensor[std::size_t(ys) * w + xs];
        }
    return f;
}

void BM_Read(benchmark::State& state) {
    const auto f = TenSpotFrame();
    benchfloor::RunFloor(state, f.data(), f.size() * sizeof(std::uint16_t));
}
BENCHMARK(BM_Read);

void BM_TenSpotAnalysis(benchmark::State& state) {
    Mirovex_Init(4095);
    const auto f = TenSpotFrame();
    const FrameView frame{f.data(), kShown};
    const PixelCorrection corr = PixelCorrection::For(true, BKGND_MEAN, nullptr, 4);
    const auto rects = LayoutSpotRects(kShown);
    const float steps[4] = {5, 5, 5, 5};
    std::array<float, SPOT_COUNT> z{};
    mirovex::SpotPositions(632.8f, 0, steps, z);
    std::vector<std::int16_t> work(kPixels), p0(PROFILE_CAPACITY), p1(PROFILE_CAPACITY);
    std::array<float, FIT_CURVE_POINTS> curve0{}, curve1{};
    std::array<float, SPOT_COUNT> w0{}, w1{};
    CBeamTracker tracker;
    SpotInput in;
    in.nIsoMethod = static_cast<int>(state.range(0));
    in.nFlags = in.nIsoMethod == ISO_4SIGMA ? 3 : 1;
    in.fPixelSizeUm = {6.45f, 6.45f};
    const SpotFinder find = [&](const RECT& rc, RECT* found) {
        return tracker.FindBeamInRect(frame, corr, rc.left, rc.top, rc.right, rc.bottom, 0, TrackLevel(0, 4095), found,
                                      p0.data(), p1.data());
    };
    for (auto _ : state) {
        const int measured = MeasureSpots(frame, corr, rects, in, work.data(), find, w0, w1);
        AxisPropagation x, y;
        FitCurve c0{curve0}, c1{curve1};
        FitCaustic(z, w0, true, {}, x, c0);
        FitCaustic(z, w1, true, {}, y, c1);
        benchmark::DoNotOptimize(measured);
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_TenSpotAnalysis)->Arg(ISO_SLITSCAN)->Arg(ISO_4SIGMA);

// The same frame analysed as one whole-frame beam area: the yardstick of the target.
void BM_WholeFrameAnalysis(benchmark::State& state) {
    Mirovex_Init(4095);
    const auto f = TenSpotFrame();
    std::vector<std::int16_t> work(kPixels), roi(kPixels);
    std::array<std::vector<std::int16_t>, 2> profile{std::vector<std::int16_t>(PROFILE_CAPACITY),
                                                     std::vector<std::int16_t>(PROFILE_CAPACITY)};
    std::array<std::vector<std::int16_t>, 2> fit = profile;
    std::array<std::uint16_t, 2> length{};
    std::array<float, 2> coef{};
    const ProfileSet set{{profile[0].data(), profile[1].data()}, &length, {fit[0].data(), fit[1].data()}, &coef};
    CClipLevels levels;
    levels.Add(135, 1);
    CBeamAnalysis analysis;
    BeamResults results;
    AnalysisInput in;
    in.nIsoMethod = static_cast<int>(state.range(0));
    in.nFlags = in.nIsoMethod == ISO_4SIGMA ? 3 : 1;
    const PixelCorrection corr = PixelCorrection::For(true, BKGND_MEAN, nullptr, 4);
    const RECT area{0, 0, kShown.width, kShown.height};
    for (auto _ : state) {
        analysis.Analyze({f.data(), kShown}, corr, area, in, work.data(), roi.data(), levels, &set, results);
        benchmark::DoNotOptimize(results);
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_WholeFrameAnalysis)->Arg(ISO_SLITSCAN)->Arg(ISO_4SIGMA);
} // namespace

int main(int argc, char** argv) {
    benchpath::Apply();
    return benchfloor::RunWithFloor(argc, argv, "BM_Read", {});
}
