// The analysis of one 1392 x 1040 frame with a beam (work image cut and background
// correction, peak, moments, centroid, widths at three clip levels, profiles with fit) and
// AutoTrack's beam search of the raw frame, against the fastest plain read of the same frame
// (a vectorised sum of its bytes), their floor.
#include "document/analysis/beamanalysis.h"
#include "document/analysis/beamarea.h"
#include "document/frame/framestore.h"
#include "document/vantreldocdata.h"

#include "floor.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {
constexpr FrameSize kFrame{1392, 1040};
constexpr std::size_t kPixels = std::size_t(kFrame.width) * kFrame.height;

// A Gaussian beam of 4-sigma widths 160 x 100 pixels over a background of 40 counts.
std::vector<std::uint16_t> BeamFrame() {
    std::vector<std::uint16_t> f(kPixels);
    for (int y = 0; y < kFrame.height; ++y)
        for (int x = 0; x < kFrame.width; ++x) {
            const double dx = x - 700.0, dy = y - 480.0;
            const double v = 40 + 3000 * std::exp(-dx * dx / (2 * 40.0 * 40.0) - dy * dy / (2 * 25.0 * 25.0));
            f[std::size_t(kFrame.width) * std::size_t(kFrame.height - 1 - y) + std::size_t(x)] =
                static_cast<std::uint16_t>(v + ((x * 7 + y * 13) & 7));
        }
    return f;
}

void BM_PlainRead(benchmark::State& state) {
    const auto f = BeamFrame();
    benchfloor::RunFloor(state, f.data(), kPixels * 2);
}
BENCHMARK(BM_PlainRead);

// arg 0: width method (1 slit scan, 2 encircled energy, 3 4-sigma).
void BM_AnalyzeFrame(benchmark::State& state) {
    Mirovex_Init(4095);
    const auto f = BeamFrame();
    std::vector<std::uint16_t> background(kPixels, 40);
    std::vector<std::int16_t> work(kPixels), roi(kPixels);
    std::array<std::vector<std::int16_t>, 2> profile{std::vector<std::int16_t>(PROFILE_CAPACITY),
                                                     std::vector<std::int16_t>(PROFILE_CAPACITY)};
    std::array<std::vector<std::int16_t>, 2> fit = profile;
    std::array<std::uint16_t, 2> length{};
    std::array<float, 2> coef{};
    const ProfileSet set{{profile[0].data(), profile[1].data()}, &length, {fit[0].data(), fit[1].data()}, &coef};
    CClipLevels levels;
    for (std::uint16_t key : {135, 500, 865}) levels.Add(key, 1);
    CBeamAnalysis analysis;
    BeamResults results;
    AnalysisInput in;
    in.nIsoMethod = static_cast<int>(state.range(0));
    in.nFlags = in.nIsoMethod == ISO_4SIGMA ? 3 : 1;
    in.nThreshold = 20;
    const PixelCorrection corr = PixelCorrection::For(true, BKGND_FRAME, background.data(), 0);
    const RECT area{0, 0, kFrame.width, kFrame.height};
    for (auto _ : state) {
        if (analysis.Analyze({f.data(), kFrame}, corr, area, in, work.data(), roi.data(), levels, &set, results)) {
            const float angles[2] = {results.fEllipseAngles[0], results.fEllipseAngles[1]};
            MakeProfiles(false, work.data(), results.nWidth, results.nHeight, results.RoundedCentroid(), angles,
                         in.nThreshold, true, set);
        }
        benchmark::DoNotOptimize(results);
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_AnalyzeFrame)->Arg(ISO_SLITSCAN)->Arg(ISO_ENCIRCLED)->Arg(ISO_4SIGMA);

// AutoTrack without a previous beam: the whole-frame sums, the two profiles, the area search.
void BM_AutoTrackSearch(benchmark::State& state) {
    const auto f = BeamFrame();
    std::vector<std::int16_t> p0(PROFILE_CAPACITY), p1(PROFILE_CAPACITY);
    const PixelCorrection corr = PixelCorrection::For(true, BKGND_MEAN, nullptr, 40);
    CBeamTracker tracker;
    for (auto _ : state) {
        RECT area{};
        if (tracker.FindBeamPeak({f.data(), kFrame}, corr, nullptr, 20, p0.data(), p1.data()))
            tracker.AutoTrackArea({f.data(), kFrame}, corr, &area, 40);
        benchmark::DoNotOptimize(area);
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_AutoTrackSearch);
} // namespace

int main(int argc, char** argv) { return benchfloor::RunWithFloor(argc, argv, "BM_PlainRead", {}); }
