// One acquisition tick on a recorded frame, stage by stage, as the document runs it on the GUI
// thread once a frame has arrived: the frame copied out of the camera's buffer, oriented
// (mirrored, or in BM_TickTurned turned by a quarter, as the beam-propagation mode's frames
// are), averaged (the tick that completes a run of four, the one that is analysed), AutoTrack
// from the last centroid, the frame made the current one (its buffer handed over, no copy),
// the analysis of the beam area (work image cut with the background frame subtracted, peak,
// moments, the slit-scan widths at four clip levels along the beam's axes), the two profiles
// with their Gaussian fits, the frame's peak scan and the video window's refresh and paint at
// zoom 1 with its overlays, the window as the program opens it on a 1600 x 1000 screen
// (1190 x 680 pixels of the frame; the whole frame when it is smaller), or with
// VANTREL_BENCH_VIDEO=frame as large as the frame.
//
// The frame is the simulated camera's picture (its noise, background and elliptical beam) at
// the camera's 1392 x 1040, at 2448 x 2048 (5 MP) and at 4096 x 3000 (12 MP), the beam scaled
// with the sensor. Each tick is timed stage by stage; the benchmark's time is the whole tick
// (the sum of its stages), its counters the stages in microseconds. After the run a table
// lists, for each benchmark, the stages of the repetition the floor table takes (the fastest
// measured one; never the library's runs that only find the iteration count), so that they sum
// to its time. BM_TickBaseline is the same tick with every kernel on its portable baseline.
#include "document/analysis/beamanalysis.h"
#include "document/analysis/beamarea.h"
#include "document/frame/beamimage.h"
#include "document/frame/frameaverage.h"
#include "document/frame/framegeometry.h"
#include "document/frame/framestore.h"
#include "document/vantreldocdata.h"
#include "floor.h"
#include "vectorlimit.h"
#include "framework/zelkdoc.h"
#include "platform/camerakit/simulatedbeam.h"
#include "platform/mirovex/vectorpath.h"
#include "views/live/liveview.h"

#include <QApplication>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Stage { kRetrieve, kOrient, kAverage, kAutoTrack, kKeep, kAnalysis, kProfiles, kPeak, kVideo, kPaint, kStages };
const char* const kStageNames[kStages] = {
    "copy from camera", "orientation",     "averaging (mean of 4)", "AutoTrack",     "keep as current",
    "analysis",         "profiles + fits", "frame peak scan",       "video picture", "video painting"};
constexpr int kAverage4 = 4;
// The video window's drawing area as the program opens it on a 1600 x 1000 screen.
constexpr int kVideoWidth = 1190, kVideoHeight = 680;
constexpr int kThreshold = 12;

// The recorded frame and the background frame of one sensor size (the background as the
// document keeps it: in the orientation the frames are shown, here turned for a turned tick).
struct Recording {
    FrameSize size;
    std::vector<std::uint16_t> frame, background, turnedBackground;

    Recording(int w, int h)
        : size{w, h}, frame(std::size_t(w) * h), background(std::size_t(w) * h), turnedBackground(background.size()) {
        camerakit::SimulatedBeamSettings s;
        s.centerX = w * 0.48;
        s.centerY = h * 0.53;
        s.diameter *= double(w) / camerakit::kSimSensorWidth;
        s.seed = 99;
        s.jitter = 0.0;
        s.driftAmplitude = 0.0;
        camerakit::SimulatedBeam beam(s);
        const camerakit::SimulatedExposure e;
        beam.Render(frame.data(), w, h, e, 1.0);
        // The background: the same camera with the beam blocked.
        camerakit::SimulatedBeamSettings dark = s;
        dark.peakRate = 0.0;
        camerakit::SimulatedBeam(dark).Render(background.data(), w, h, e, 1.0);
        RotatePixels(background.data(), turnedBackground.data(), size, 90);
    }
};

const Recording& TheRecording(const benchmark::State& state) {
    static std::map<std::pair<int, int>, std::unique_ptr<Recording>> recordings;
    const std::pair<int, int> key{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    auto& r = recordings[key];
    if (!r) r = std::make_unique<Recording>(key.first, key.second);
    return *r;
}

// The document as the video window reads it: the current frame, the beam area, the crosshair.
class TickDoc : public CZelkDoc {
public:
    FrameSize size;
    const std::uint16_t* pixels = nullptr; // rows bottom-up
    RECT area{};
    POINT centroid{};

    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    std::uint16_t GetMaxCount() override { return 4095; }
    int* GetFrameSize(int* s) override {
        s[0] = size.width;
        s[1] = size.height;
        return s;
    }
    std::uint16_t* GetPixelPtr(bool, int row, int col, std::uint16_t*) override {
        return const_cast<std::uint16_t*>(&pixels[std::size_t(size.height - 1 - row) * size.width + col]);
    }
    bool GetBeamAreaRect(RECT* r) override {
        *r = area;
        return true;
    }
    bool GetCrossHairs(int* mode, POINT* pos, float* angles) override {
        if (mode) *mode = 0;
        if (pos) *pos = centroid;
        if (angles) angles[0] = angles[1] = 0.0f;
        return true;
    }
    int GetCrossHairEndPoints(POINT* a, POINT* b, int, int y, int width, int, float) override {
        *a = {0, y};
        *b = {width - 1, y};
        return 1;
    }
    std::uint16_t GetCentroidPx(int axis) override {
        return static_cast<std::uint16_t>(axis == 0 ? centroid.x : centroid.y);
    }
    float GetPixelSizeUm(int) override { return 6.45f; }
    std::int16_t GetPeakValueAxis(int) override { return 4000; }
};

std::string StageCounter(int k) { return "us_" + std::to_string(k); }
const char* const kBackgroundCounter = "us_background";

using Clock = std::chrono::steady_clock;
double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

void RunTick(benchmark::State& state, bool baseline, bool turned) {
    vectorpath::Limit(baseline ? vectorpath::Path::Baseline : benchpath::Most());
    const Recording& rec = TheRecording(state);
    const FrameSize sensor = rec.size;
    const FrameSize size = turned ? RotatedSize(sensor, 90) : sensor;
    const std::size_t pixels = std::size_t(size.width) * size.height;
    Mirovex_Init(4095);

    // The turn writes the frame into the scratch buffer, which then becomes the frame.
    std::vector<std::uint16_t> grab(pixels), current(pixels), turnScratch(pixels);
    // The run's first three frames summed: the tick measured is the one that completes it.
    std::vector<std::uint32_t> sums(pixels);
    {
        std::vector<std::uint16_t> shown = rec.frame;
        if (turned) RotatePixels(rec.frame.data(), shown.data(), sensor, 90);
        for (std::size_t i = 0; i < pixels; ++i) sums[i] = std::uint32_t(shown[i]) * (kAverage4 - 1);
    }
    std::vector<std::int16_t> work(pixels), roi(pixels), scratch(pixels);
    std::array<std::vector<std::int16_t>, 2> profile{std::vector<std::int16_t>(PROFILE_CAPACITY),
                                                     std::vector<std::int16_t>(PROFILE_CAPACITY)};
    std::array<std::vector<std::int16_t>, 2> fit = profile;
    std::array<std::uint16_t, 2> length{};
    std::array<float, 2> coef{};
    const ProfileSet set{{profile[0].data(), profile[1].data()}, &length, {fit[0].data(), fit[1].data()}, &coef};
    CClipLevels levels;
    for (std::uint16_t key : {135, 368, 500, 607}) levels.Add(key, 1);
    AnalysisInput in;
    in.nFlags = 3;
    in.nThreshold = kThreshold;
    in.nIsoMethod = ISO_SLITSCAN;
    in.bElliptic = true;
    const PixelCorrection corr =
        PixelCorrection::For(true, BKGND_FRAME, (turned ? rec.turnedBackground : rec.background).data(), 0);
    CBeamAnalysis analysis;
    BeamResults results;
    CBeamTracker tracker;
    RECT area{0, 0, size.width, size.height};
    POINT start{size.width / 2, size.height / 2};

    TickDoc doc;
    doc.size = size;
    doc.pixels = current.data();
    CLiveView view;
    view.SetDocument(&doc);
    const bool frameSized = qEnvironmentVariable("VANTREL_BENCH_VIDEO") == QLatin1String("frame");
    view.resize(frameSized ? size.width : std::min(size.width, kVideoWidth),
                frameSized ? size.height : std::min(size.height, kVideoHeight));
    // Auto Position on, as the window opens: the beam area in the middle, no scroll bars.
    view.m_bAutoPosition = 1;
    view.CreateImage();
    // Shown, so that the picture is painted into the window's backing store as the event loop
    // paints it after each refresh.
    view.show();
    for (int i = 0; i < 10 && !view.windowHandle()->isExposed(); ++i) QApplication::processEvents();

    std::array<double, kStages> sum{};
    double background = 0;
    std::uint16_t peak = 0;
    for (auto _ : state) {
        Clock::time_point t[kStages + 1];
        t[0] = Clock::now();
        std::memcpy(grab.data(), rec.frame.data(), pixels * sizeof(std::uint16_t));
        t[1] = Clock::now();
        if (turned) {
            RotatePixels(grab.data(), turnScratch.data(), sensor, 90);
            grab.swap(turnScratch);
        } else {
            FlipPixels(grab.data(), size, 1);
        }
        t[2] = Clock::now();
        AccumulateFrame(grab.data(), sums.data(), pixels, kAverage4, kAverage4);
        t[3] = Clock::now();
        const FrameView frame{grab.data(), size};
        RECT next{};
        bool found = tracker.FindBeamPeak(frame, corr, &start, kThreshold, profile[0].data(), profile[1].data()) &&
                     tracker.AutoTrackArea(frame, corr, &next, TrackLevel(kThreshold, 4095));
        if (found && AreaMovedEnough(area, next)) area = next;
        t[4] = Clock::now();
        // The frame becomes the current one by handing its buffer over, as the document does.
        grab.swap(current);
        doc.pixels = current.data();
        t[5] = Clock::now();
        const bool measured =
            analysis.Analyze({current.data(), size}, corr, area, in, work.data(), roi.data(), levels, &set, results);
        t[6] = Clock::now();
        if (measured) {
            const float angles[2] = {results.fEllipseAngles[0], results.fEllipseAngles[1]};
            MakeProfiles(false, work.data(), results.nWidth, results.nHeight, results.RoundedCentroid(), angles,
                         in.nThreshold, true, set);
        }
        t[7] = Clock::now();
        peak = FramePeak(current.data(), pixels, 4095);
        t[8] = Clock::now();
        const POINT c = results.RoundedCentroid();
        start = {c.x + area.left, c.y + area.top};
        doc.area = area;
        doc.centroid = c;
        view.RefreshImage();
        t[9] = Clock::now();
        view.repaint();
        t[10] = Clock::now();
        benchmark::DoNotOptimize(view.GetImage().constBits());
        benchmark::DoNotOptimize(results);
        benchmark::DoNotOptimize(peak);
        // The background subtraction inside the analysis, on its own (not part of the tick's
        // time: the analysis stage holds it).
        int w = 0, h = 0;
        const Clock::time_point b0 = Clock::now();
        CutImage({current.data(), size}, corr, area, scratch.data(), &w, &h);
        background += Us(b0, Clock::now());
        double total = 0;
        for (int k = 0; k < kStages; ++k) {
            const double us = Us(t[k], t[k + 1]);
            sum[std::size_t(k)] += us;
            total += us;
        }
        state.SetIterationTime(total * 1e-6);
    }
    // The stages of this run, each the mean over its iterations as the time is: they sum to it.
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (int k = 0; k < kStages; ++k) state.counters[StageCounter(k)] = sum[std::size_t(k)] / n;
    state.counters[kBackgroundCounter] = background / n;
    state.counters["area_px"] = double(area.right - area.left) * double(area.bottom - area.top);
    state.SetLabel(vectorpath::Name());
    benchpath::Apply();
}

void BM_Read(benchmark::State& state) {
    const Recording& rec = TheRecording(state);
    benchfloor::RunFloor(state, rec.frame.data(), rec.frame.size() * sizeof(std::uint16_t));
}

void BM_Tick(benchmark::State& state) { RunTick(state, false, false); }
void BM_TickTurned(benchmark::State& state) { RunTick(state, false, true); }
void BM_TickBaseline(benchmark::State& state) { RunTick(state, true, false); }

void Sizes(benchmark::internal::Benchmark* b) { b->Args({1392, 1040})->Args({2448, 2048})->Args({4096, 3000}); }
BENCHMARK(BM_Read)->Apply(Sizes);
BENCHMARK(BM_Tick)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickTurned)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickBaseline)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor table, then each tick's stages from the measured repetition that the table takes
// for it (the fastest), with the stages as multiples of the floor of the same size.
class TickReporter : public benchfloor::FloorReporter {
public:
    TickReporter() : FloorReporter("BM_Read") {}

    void ReportRuns(const std::vector<Run>& runs) override {
        FloorReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.str();
            const double us = r.GetAdjustedRealTime() * ToNanoseconds(r.time_unit) / 1000.0;
            if (name.rfind("BM_Read/", 0) == 0) {
                auto& floor = floors_[Size(name)];
                if (floor == 0 || us < floor) floor = us;
                continue;
            }
            Kept& kept = kept_[name];
            if (kept.us != 0 && us >= kept.us) continue;
            kept.us = us;
            for (int k = 0; k < kStages; ++k) kept.stages[std::size_t(k)] = Counter(r, StageCounter(k));
            kept.background = Counter(r, kBackgroundCounter);
        }
    }

    void Finalize() override {
        FloorReporter::Finalize();
        for (const auto& [name, kept] : kept_) {
            const auto floor = floors_.find(Size(name));
            const double f = floor == floors_.end() ? 0.0 : floor->second;
            std::printf("\n%s: one tick, stage by stage (us, x floor)\n", name.c_str());
            double total = 0;
            for (int k = 0; k < kStages; ++k) {
                const double us = kept.stages[std::size_t(k)];
                total += us;
                std::printf("  %-30s %10.1f %8.2f\n", kStageNames[k], us, f > 0 ? us / f : 0.0);
            }
            std::printf("  %-30s %10.1f\n", "  of the analysis: background", kept.background);
            std::printf("  %-30s %10.1f %8.2f   (reported time %.1f)\n", "whole tick", total, f > 0 ? total / f : 0.0,
                        kept.us);
        }
        std::fflush(stdout);
    }

private:
    // "BM_X/1392/1040/manual_time" -> "1392/1040".
    static std::string Size(const std::string& name) {
        const auto first = name.find('/');
        if (first == std::string::npos) return "";
        const auto second = name.find('/', first + 1);
        const auto end = second == std::string::npos ? std::string::npos : name.find('/', second + 1);
        return name.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
    }
    static double Counter(const Run& r, const std::string& name) {
        const auto c = r.counters.find(name);
        return c == r.counters.end() ? 0.0 : double(c->second);
    }
    struct Kept {
        double us = 0;
        std::array<double, kStages> stages{};
        double background = 0;
    };
    std::map<std::string, Kept> kept_;
    std::map<std::string, double> floors_; // by "width/height"
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchpath::Apply();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TickReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
