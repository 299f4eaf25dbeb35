// One acquisition tick on a recorded frame, stage by stage, as the document runs it on the GUI
// thread once a frame has arrived: the frame's one pass out of the camera's buffer (the camera
// sends the top row first), which orients it (mirrored, or in BM_TickTurned turned by a
// quarter, as the beam-propagation mode's frames are), takes its largest pixel, the frame's peak,
// and with averaging on (BM_TickAveraged, BM_TickTurnedAveraged) averages it: the tick measured
// is the one that completes a run of four, the one that is analysed. The program opens without
// averaging, as BM_Tick runs;
// AutoTrack from the last centroid, the frame made the current one (its buffer handed over, no
// copy), the analysis of the beam area (work image cut with the background frame subtracted,
// peak, moments, the slit-scan widths at four clip levels along the beam's axes), the two
// profiles with their Gaussian fits, and the video window's refresh and paint at
// zoom 1 with its overlays, the window as the program opens it on a 1600 x 1000 screen
// (1190 x 680 pixels of the frame; the whole frame when it is smaller), or with
// VANTREL_BENCH_VIDEO=frame as large as the frame. Then the other views that take each new frame
// in Analysis mode, each created as the program opens it on the document (added to it, in its
// child frame, its initial update, shown) and told of the frame as the document's tick tells
// it (WM_NEWDATA from the tick), then painted: the profile window, beam statistics, time
// statistics and pointing. Each window's paint stage holds the events it posted (its update
// request, its chart's scene updates, its layouts), delivered as the event loop would deliver
// them: a window paints what it asked to have painted, as in the program. The document
// answers the views from the tick's own results (profiles, fits, widths at the clip levels the
// views register, centroid, peak). BM_TickVideoOnly is the tick without the other views.
//
// The frames are the simulated camera's pictures (its noise, background and elliptical beam) at
// the camera's 1392 x 1040, at 2448 x 2048 (5 MP) and at 4096 x 3000 (12 MP), the beam scaled
// with the sensor. Each tick is timed stage by stage, each stage less what one read of the
// thread's CPU clock costs (measured before the run); the benchmark's time is the whole tick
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
#include "document/acquisition/acquisition.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "platform/mirovex/mirovex.h"
#include "views/beamstats/beamdataview.h"
#include "views/live/liveview.h"
#include "views/profile/profileview.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatview.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Stage {
    kRetrieve,
    kAutoTrack,
    kKeep,
    kAnalysis,
    kProfiles,
    kVideo,
    kPaint,
    kProfileUpdate,
    kProfilePaint,
    kBeamDataUpdate,
    kBeamDataPaint,
    kTimeStatUpdate,
    kTimeStatPaint,
    kPointingUpdate,
    kPointingPaint,
    kStages
};
const char* const kStageNames[kStages] = {"camera copy+orient+mean+peak",
                                          "AutoTrack",
                                          "keep as current",
                                          "analysis",
                                          "profiles + fits",
                                          "video picture",
                                          "video painting",
                                          "profile window: update",
                                          "profile window: paint",
                                          "beam statistics: update",
                                          "beam statistics: paint",
                                          "time statistics: update",
                                          "time statistics: paint",
                                          "pointing: update",
                                          "pointing: paint"};
// The views after the video window, in the order the stages list them.
constexpr int kOtherViews = 4;
constexpr int kAverage4 = 4; // the averaged ticks' run
// The video window's drawing area as the program opens it on a 1600 x 1000 screen.
constexpr int kVideoWidth = 1190, kVideoHeight = 680;
constexpr int kThreshold = 12;

// Two recorded frames of one sensor size (top row first, as the camera sends them) and its
// background frame. The frames are the same beam, each with its own noise: the ticks take them in
// turn, so that each tick's results differ in their last digits as a camera's do and a window
// that repaints only what changed is measured as it runs.
struct Recording {
    FrameSize size;
    std::array<std::vector<std::uint16_t>, 2> frames;
    std::vector<std::uint16_t> background;

    Recording(int w, int h)
        : size{w, h}, frames{std::vector<std::uint16_t>(std::size_t(w) * h),
                             std::vector<std::uint16_t>(std::size_t(w) * h)},
          background(std::size_t(w) * h) {
        camerakit::SimulatedBeamSettings s;
        // The camera of this sensor size: the beam is drawn where it lies on it.
        s.sensorWidth = w;
        s.sensorHeight = h;
        s.centerX = w * 0.48;
        s.centerY = h * 0.53;
        s.diameter *= double(w) / camerakit::kSimSensorWidth;
        s.seed = 99;
        s.jitter = 0.0;
        s.driftAmplitude = 0.0;
        camerakit::SimulatedBeam beam(s);
        const camerakit::SimulatedExposure e;
        for (auto& frame : frames) beam.Render(frame.data(), w, h, e, 1.0);
        // The background: the same camera with the beam blocked.
        camerakit::SimulatedBeamSettings dark = s;
        dark.peakRate = 0.0;
        camerakit::SimulatedBeam(dark).Render(background.data(), w, h, e, 1.0);
    }
};

const Recording& TheRecording(const benchmark::State& state) {
    static std::map<std::pair<int, int>, std::unique_ptr<Recording>> recordings;
    const std::pair<int, int> key{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    auto& r = recordings[key];
    if (!r) r = std::make_unique<Recording>(key.first, key.second);
    return *r;
}

// The video window's drawing area as the program opens it on a 1600 x 1000 screen is three
// quarters by four fifths of the workspace; the other windows open at half its width and 11/20
// of its height, or their own size hint where that is larger.
constexpr int kWorkspaceWidth = 1587, kWorkspaceHeight = 850;

// The document as the views read it: the current frame, the beam area, the crosshair, and the
// tick's results, profiles and fits, and the widths at the clip levels the views register.
class TickDoc : public CZelkDoc {
public:
    FrameSize size;
    const std::uint16_t* pixels = nullptr; // rows bottom-up
    RECT area{};
    POINT centroid{};
    const BeamResults* results = nullptr;
    const ProfileSet* profiles = nullptr;
    CClipLevels* levels = nullptr;
    std::uint16_t peak = 0;
    static constexpr float kPixelUm = 6.45f;

    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    bool CheckCameraPresent() override { return true; }
    bool IsImageDocument() override { return true; }
    std::uint16_t GetMaxUpdateRate() override { return 30; }
    std::uint16_t GetMaxCount() override { return 4095; }
    int GetAcquisitionMode() override { return ACQ_ANALYSIS; }
    bool GetEllipticAnalysis() override { return true; }
    int GetISOWidthMethod() override { return ISO_SLITSCAN; }
    int GetGaussianFit() override { return 1; }
    int GetThreshold() override { return kThreshold; }
    int* GetFrameSize(int* s) override {
        s[0] = size.width;
        s[1] = size.height;
        return s;
    }
    std::uint16_t* GetPixelPtr(bool, int row, int col, std::uint16_t*) override {
        return const_cast<std::uint16_t*>(&pixels[std::size_t(size.height - 1 - row) * size.width + col]);
    }
    std::uint16_t GetPixelValue(int x, int y) override { return *GetPixelPtr(true, y, x, nullptr); }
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
    bool HasBeamResults() override { return results && results->nTotalCounts > 0; }
    std::uint16_t GetCentroidPx(int axis) override {
        return static_cast<std::uint16_t>(axis == 0 ? centroid.x : centroid.y);
    }
    float GetCentroidUm(int axis) override {
        const int a = axis == 0 ? 0 : 1;
        return (results->fCentroid[std::size_t(a)] + float(a == 0 ? area.left : area.top)) * kPixelUm;
    }
    float GetPeakPosUm(int axis) override {
        return float(axis == 0 ? results->ptPeak.x + area.left : results->ptPeak.y + area.top) * kPixelUm;
    }
    std::int16_t GetPeakPosPx(int axis) override {
        return static_cast<std::int16_t>(axis == 0 ? results->ptPeak.x : results->ptPeak.y);
    }
    float GetPixelSizeUm(int) override { return kPixelUm; }
    std::int16_t GetPeakValue() override { return static_cast<std::int16_t>(peak); }
    std::int16_t GetPeakValueAxis(int) override { return static_cast<std::int16_t>(peak); }
    std::int32_t GetPositionUm(int axis, int index) override {
        return static_cast<std::int32_t>(kPixelUm * float(index + (axis == 0 ? area.left : area.top)));
    }
    std::int32_t GetAreaStartUm(int axis) override { return GetPositionUm(axis, 0); }
    int GetAreaSizePx(int axis) override { return axis == 0 ? area.right - area.left : area.bottom - area.top; }
    int GetAreaSizeUm(int axis) override { return static_cast<int>(kPixelUm * float(GetAreaSizePx(axis))); }
    float* GetEllipseAngles(float* p) override {
        if (p) std::copy(results->fEllipseAngles.begin(), results->fEllipseAngles.end(), p);
        return p;
    }
    float* GetCrossHairAngles(float* p) override { return GetEllipseAngles(p); }
    std::int16_t* GetProfile(int axis) override {
        return (*profiles->length)[std::size_t(axis & 1)] == 0 ? nullptr : profiles->profile[std::size_t(axis & 1)];
    }
    std::uint16_t GetProfileLength(int axis) override { return (*profiles->length)[std::size_t(axis & 1)]; }
    bool GetGaussFitProfile(int axis, std::int16_t* dest, int n) override {
        const std::size_t a = std::size_t(axis & 1);
        if ((*profiles->length)[a] == 0) return false;
        if (dest && n > 0)
            std::memcpy(dest, profiles->fit[a], std::size_t(std::min(n, int(PROFILE_CAPACITY))) * sizeof(std::int16_t));
        return true;
    }
    float GetGaussFitCoef(int axis, int kind) override {
        return kind == 1 ? (*profiles->coef)[std::size_t(axis & 1)] : 0;
    }
    std::uint16_t GetProfileCenter(int axis) override {
        float angles[2];
        GetEllipseAngles(angles);
        std::uint16_t index = 0, second = 0;
        Mirovex_GetLinearCentroid(angles[axis & 1], centroid.x, centroid.y, GetAreaSizePx(0), GetAreaSizePx(1), &index,
                                  &second);
        return index;
    }
    float GetProfileStepUm(int axis) override {
        float angles[2];
        GetEllipseAngles(angles);
        float step = 1.0f;
        Mirovex_GetStepSize(angles[axis & 1], &step);
        return step * kPixelUm;
    }
    std::uint16_t GetProfileSpanUm(int axis) override {
        const float span = GetProfileStepUm(axis) * float(GetProfileLength(axis));
        return span >= 65535.0f ? std::uint16_t{65535} : static_cast<std::uint16_t>(std::max(span, 0.0f));
    }
    void AddClipLevel(std::uint16_t key, std::uintptr_t owner) override { levels->Add(key, owner); }
    void RemoveClipLevel(std::uint16_t key, std::uintptr_t owner) override { levels->Remove(key, owner); }
    float GetClipWidthUm(int axis, std::uint16_t key) override { return levels->Width(axis, key); }
    std::uint16_t GetClipWidthPx(int axis, std::uint16_t key) override {
        return static_cast<std::uint16_t>(GetClipWidthUm(axis, key) / kPixelUm);
    }
    float GetEllipticityAt(std::uint16_t key) override {
        const float a = GetClipWidthUm(0, key), b = GetClipWidthUm(1, key);
        return a < 0.001f || b < 0.001f ? 0.0f : b / a;
    }
    float GetEccentricityAt(std::uint16_t key) override {
        const float a = GetClipWidthUm(0, key), b = GetClipWidthUm(1, key);
        return a < 0.001f || b < 0.001f ? 0.0f : std::sqrt(std::fabs(a * a - b * b)) / a;
    }
};

// One of the views after the video window, opened as the program opens it: added to the
// document, in its child frame, its initial update, then the frame shown at its size.
struct OpenedView {
    CZelkView* view = nullptr;
    std::unique_ptr<CViewFrame> frame;

    OpenedView(CZelkDoc& doc, CZelkView* v) : view(v) {
        doc.AddView(view);
        frame = std::make_unique<CViewFrame>(view);
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        view->OnInitialUpdate();
        const QSize hint = frame->sizeHint();
        frame->resize(std::max(hint.width(), kWorkspaceWidth / 2), std::max(hint.height(), kWorkspaceHeight * 11 / 20));
        frame->show();
        for (int i = 0; i < 10 && !(frame->windowHandle() && frame->windowHandle()->isExposed()); ++i)
            QApplication::processEvents();
    }
};

// What a window posted while it was told and while it painted (its update request, queued
// updates of its charts' scenes, deferred layouts), delivered as the event loop delivers it.
void DeliverPosted() { QCoreApplication::sendPostedEvents(); }

std::string StageCounter(int k) { return "us_" + std::to_string(k); }
const char* const kBackgroundCounter = "us_background";
const char* const kClockReadCounter = "us_clock_read";

using Clock = benchfloor::ThreadCpuClock;
double Us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

void RunTick(benchmark::State& state, bool baseline, bool turned, int average = 1, bool views = true) {
    vectorpath::Limit(baseline ? vectorpath::Path::Baseline : benchpath::Most());
    const Recording& rec = TheRecording(state);
    const FrameSize sensor = rec.size;
    const FrameSize size = turned ? RotatedSize(sensor, 90) : sensor;
    const std::size_t pixels = std::size_t(size.width) * size.height;
    Mirovex_Init(4095);

    // The frame's one pass: out of the camera's buffer, mirrored or turned, into the grab buffer.
    const PixelMap map = OrientationMap(true, turned ? FLIP_NONE : FLIP_HORIZONTAL, turned ? 90 : 0);
    std::vector<std::uint16_t> grab(pixels), current(pixels);
    // Averaging: the run's first frames summed, in 16 bits as the document sums a run of four
    // frames of 12 bits; the tick measured is the one that completes it.
    std::vector<std::uint32_t> wideSums(pixels);
    std::vector<std::uint16_t> narrowSums(pixels);
    RunningSums sums{wideSums.data(), narrowSums.data(), pixels, true, average};
    // The background as the document keeps it: in the orientation the frames are shown.
    std::vector<std::uint16_t> shownBackground(pixels);
    {
        std::vector<std::uint16_t> shown(pixels);
        CopyMapped(rec.frames[0].data(), sensor, map, shown.data());
        for (std::size_t i = 0; i < pixels; ++i) narrowSums[i] = std::uint16_t(shown[i] * (average - 1));
        CopyMapped(rec.background.data(), sensor, map, shownBackground.data());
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
    const PixelCorrection corr = PixelCorrection::For(true, BKGND_FRAME, shownBackground.data(), 0);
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
    doc.results = &results;
    doc.profiles = &set;
    doc.levels = &levels;
    // The other views, in the order of their stages; they register their own clip levels.
    std::vector<std::unique_ptr<OpenedView>> others;
    if (views) {
        others.push_back(std::make_unique<OpenedView>(doc, new CPrflView));
        others.push_back(std::make_unique<OpenedView>(doc, new CBeamData));
        others.push_back(std::make_unique<OpenedView>(doc, new CTimeStatView));
        others.push_back(std::make_unique<OpenedView>(doc, new CTargetView));
        // The two statistics windows collect (as after their Start): a stopped one takes no
        // sample, and would be measured doing nothing.
        others[1]->view->m_bCollect = 1;
        others[2]->view->m_bCollect = 1;
    }
    QApplication::processEvents();
    // Every window painted once before the timing: the first paint is the one that gets the
    // window's backing store its memory, which no later tick pays again.
    view.repaint();
    for (const auto& other : others) other->frame->repaint();
    DeliverPosted();

    // Each stage is timed between two reads of the clock; what one read costs is taken off it.
    const double readUs = Clock::ReadCostUs();
    std::array<double, kStages> sum{};
    double background = 0;
    std::uint16_t peak = 0;
    std::size_t tick = 0;
    for (auto _ : state) {
        const std::uint16_t* const camera = rec.frames[tick++ % rec.frames.size()].data();
        Clock::time_point t[kStages + 1];
        t[0] = Clock::now();
        // The mean leaves the sums as they are: every averaged tick measured completes the run.
        const std::uint16_t max = TakeNewFrame(camera, sensor, map, grab.data(), sums, average, average);
        // The frame's peak is its largest pixel when none lies above full scale, as the document
        // takes it; the scan only for a frame that has one.
        peak = max <= 4095 ? max : FramePeak(grab.data(), pixels, 4095);
        t[1] = Clock::now();
        const FrameView frame{grab.data(), size};
        RECT next{};
        bool found = tracker.FindBeamPeak(frame, corr, &start, kThreshold, profile[0].data(), profile[1].data()) &&
                     tracker.AutoTrackArea(frame, corr, &next, TrackLevel(kThreshold, 4095));
        if (found && AreaMovedEnough(area, next)) area = next;
        t[2] = Clock::now();
        // The frame becomes the current one by handing its buffer over, as the document does.
        grab.swap(current);
        doc.pixels = current.data();
        t[3] = Clock::now();
        const bool measured =
            analysis.Analyze({current.data(), size}, corr, area, in, work.data(), roi.data(), levels, &set, results);
        t[4] = Clock::now();
        if (measured) {
            const float angles[2] = {results.fEllipseAngles[0], results.fEllipseAngles[1]};
            MakeProfiles(false, work.data(), results.nWidth, results.nHeight, results.RoundedCentroid(), angles,
                         in.nThreshold, true, set);
        }
        t[5] = Clock::now();
        const POINT c = results.RoundedCentroid();
        start = {c.x + area.left, c.y + area.top};
        doc.area = area;
        doc.centroid = c;
        view.RefreshImage();
        t[6] = Clock::now();
        view.repaint();
        DeliverPosted();
        t[7] = Clock::now();
        doc.peak = peak;
        // The other views told as the document's tick tells the due views, each then painted.
        for (int v = 0; v < kOtherViews; ++v) {
            const std::size_t k = std::size_t(kProfileUpdate + 2 * v);
            if (std::size_t(v) < others.size())
                others[std::size_t(v)]->view->OnMessage(WM_NEWDATA, NEWDATA_FROM_TICK, 0);
            t[k + 1] = Clock::now();
            if (std::size_t(v) < others.size()) {
                // What the window asked to have painted, painted as the event loop paints it: its
                // posted events delivered, the update request among them.
                DeliverPosted();
            }
            t[k + 2] = Clock::now();
        }
        t[kStages] = Clock::now();
        benchmark::DoNotOptimize(view.GetImage().constBits());
        benchmark::DoNotOptimize(results);
        benchmark::DoNotOptimize(peak);
        // The background subtraction inside the analysis, on its own (not part of the tick's
        // time: the analysis stage holds it).
        int w = 0, h = 0;
        const Clock::time_point b0 = Clock::now();
        CutImage({current.data(), size}, corr, area, scratch.data(), &w, &h);
        background += std::max(0.0, Us(b0, Clock::now()) - readUs);
        double total = 0;
        for (int k = 0; k < kStages; ++k) {
            const double us = std::max(0.0, Us(t[k], t[k + 1]) - readUs);
            sum[std::size_t(k)] += us;
            total += us;
        }
        state.SetIterationTime(total * 1e-6);
    }
    // The stages of this run, each the mean over its iterations as the time is: they sum to it.
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (int k = 0; k < kStages; ++k) state.counters[StageCounter(k)] = sum[std::size_t(k)] / n;
    state.counters[kBackgroundCounter] = background / n;
    state.counters[kClockReadCounter] = readUs;
    state.counters["area_px"] = double(area.right - area.left) * double(area.bottom - area.top);
    state.SetLabel(vectorpath::Name());
    benchpath::Apply();
}

void BM_Read(benchmark::State& state) {
    const Recording& rec = TheRecording(state);
    benchfloor::RunFloor(state, rec.frames[0].data(), rec.frames[0].size() * sizeof(std::uint16_t));
}

void BM_Tick(benchmark::State& state) { RunTick(state, false, false); }
void BM_TickTurned(benchmark::State& state) { RunTick(state, false, true); }
void BM_TickAveraged(benchmark::State& state) { RunTick(state, false, false, kAverage4); }
void BM_TickTurnedAveraged(benchmark::State& state) { RunTick(state, false, true, kAverage4); }
void BM_TickBaseline(benchmark::State& state) { RunTick(state, true, false); }
void BM_TickVideoOnly(benchmark::State& state) { RunTick(state, false, false, 1, false); }

void Sizes(benchmark::internal::Benchmark* b) { b->Args({1392, 1040})->Args({2448, 2048})->Args({4096, 3000}); }
BENCHMARK(BM_Read)->Apply(Sizes);
BENCHMARK(BM_Tick)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickTurned)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickAveraged)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickTurnedAveraged)->Args({1392, 1040})->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickBaseline)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickVideoOnly)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
            kept.clockRead = Counter(r, kClockReadCounter);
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
            std::printf("  %-30s %10.1f   (taken off each stage)\n", "  one read of the clock", kept.clockRead);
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
        double clockRead = 0;
    };
    std::map<std::string, Kept> kept_;
    std::map<std::string, double> floors_; // by "width/height"
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The views read and write their settings: a settings store of this run's own.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    benchpath::Apply();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TickReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
