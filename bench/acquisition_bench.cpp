// The acquisition loop's cost on the GUI thread, in each acquisition mode, with the simulated
// camera streaming: the whole program is started (offscreen, the simulated camera only), the
// mode is chosen and the event loop runs for a few seconds, waiting for its events as the
// program's own loop does (QEventLoop::exec until a timer ends it, never a polling loop of the
// benchmark's own). Reported per mode: the GUI thread's own CPU time (CLOCK_THREAD_CPUTIME_ID)
// per frame received and the share of one core it used (the target: at most a tenth of a core
// in Analysis mode at 30 frames per second). BM_AnalysisTwentyWindows is Analysis mode with as
// many windows as the document may have (20), opened kind after kind as a user opens them and
// tiled, so that every one of them draws; run it with QT_SCALE_FACTOR=2 for a HiDPI screen, and
// under Xvfb with QT_QPA_PLATFORM=xcb for the 3D and contour windows (OpenGL) and the real
// screen's backing store.
//
// Run from a Release tree built with -DVANTREL_BENCH=ON:  bench/acquisition_bench
#include "document/vantreldoc.h"
#include "framework/commands.h"
#include "framework/windowkinds.h"
#include "platform/ui/messagebox.h"
#include "shell/mainframe.h"
#include "shell/vantrelapp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

CVantrelApp* g_app = nullptr;

// The GUI thread's event loop for `ms`: it sleeps until an event or a timer wakes it, as it
// does in the program.
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void RunMode(benchmark::State& state, unsigned modeCommand) {
    auto* doc =
        g_app && g_app->MainFrame() ? dynamic_cast<CVantrelDoc*>(g_app->MainFrame()->GetCurrentDocument()) : nullptr;
    if (!doc || !doc->IsCameraReady()) {
        state.SkipWithError("no simulated camera");
        return;
    }
    doc->OnCommand(modeCommand);
    if (!doc->GetGlobalDataCollection()) doc->SetGlobalDataCollection(true);
    constexpr int kRunMs = 3000;
    for (auto _ : state) {
        // A second to settle into the mode, then the measured run.
        RunEventLoop(1000);
        doc->GetAcquisition().RestartRateMeasurement();
        const double cpu0 = ThreadCpuSeconds();
        QElapsedTimer run;
        run.start();
        RunEventLoop(kRunMs);
        const double cpu = ThreadCpuSeconds() - cpu0;
        const double wall = double(run.elapsed()) / 1000.0;
        const double frames = double(doc->GetAcquisition().GetRateFrames());
        state.SetIterationTime(wall);
        state.counters["frames_per_s"] = frames / wall;
        state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000.0 / frames : 0.0;
        state.counters["core_share"] = cpu / wall;
    }
}

// Opens windows kind after kind (each kind's own limit refuses the rest without a message the
// benchmark waits on) until the document has as many as it may, and tiles them.
bool OpenEveryWindow() {
    CZelkFrame* frame = g_app && g_app->MainFrame() ? g_app->MainFrame() : nullptr;
    if (!frame) return false;
    std::vector<unsigned> kinds = {ID_WINDOW_PROFILE, ID_WINDOW_BEAMDATA, ID_GRAPH_STATISTICS,
                                   ID_WINDOW_TARGET,  ID_WINDOW_NOTES,    ID_WINDOW_M2};
    // The surface graph needs OpenGL, which the offscreen platform does not have.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        kinds.push_back(ID_WINDOW_3DPROFILE);
        kinds.push_back(ID_WINDOW_2DCONTOUR);
    }
    vantrel::SetMessageBoxHook([](const vantrel::MessageBoxCall&) { return int(vantrel::IDOK); });
    for (int round = 0; round < MAX_VIEW_WINDOWS && frame->CountViews(nullptr) < MAX_VIEW_WINDOWS; ++round)
        for (unsigned id : kinds) {
            if (frame->CountViews(nullptr) >= MAX_VIEW_WINDOWS) break;
            frame->UpdateCommandStates();
            if (frame->IsCommandEnabled(id)) frame->ExecuteCommand(id);
            RunEventLoop(50);
        }
    frame->TileWindows();
    RunEventLoop(500);
    return frame->CountViews(nullptr) == MAX_VIEW_WINDOWS;
}

void BM_LaserPositioning(benchmark::State& state) { RunMode(state, ID_MODE_LASERPOS); }
void BM_Analysis(benchmark::State& state) { RunMode(state, ID_MODE_ANALYSIS); }
// One frame per Ctrl+G: the loop's cost while it waits for the next shot.
void BM_SingleShot(benchmark::State& state) { RunMode(state, ID_MODE_SINGLESHOT); }
void BM_AnalysisTwentyWindows(benchmark::State& state) {
    if (!OpenEveryWindow()) {
        state.SkipWithError("the windows could not be opened");
        return;
    }
    RunMode(state, ID_MODE_ANALYSIS);
}

} // namespace

BENCHMARK(BM_LaserPositioning)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analysis)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleShot)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Last: the windows it opens stay open.
BENCHMARK(BM_AnalysisTwentyWindows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Never the user's cameras, settings or running instance.
    qputenv("VANTREL_CAMERA_INTERFACES", "Fake");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    QApplication qapp(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());

    CVantrelApp app;
    if (!app.InitInstance({})) return 1;
    g_app = &app;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_app = nullptr;
    app.ExitInstance();
    return 0;
}
