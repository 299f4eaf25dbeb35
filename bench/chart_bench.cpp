// The chart windows at their scale: a time statistics series of a million samples. Appending a
// sample costs the same however full the series is; a redraw hands the chart a min/max
// decimation per pixel column, never every point; a full series takes about 4 bytes a sample.
#include "views/common/chart2d.h"
#include "views/target/targetview.h"
#include "views/timestat/timestatview.h"

#include "floor.h"

#include "framework/archive.h"
#include "framework/datacrc16.h"
#include "framework/updatecodes.h"
#include "framework/viewframe.h"
#include "framework/windowtimers.h"
#include "framework/zelkdoc.h"

#include <QApplication>
#include <QBuffer>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

constexpr std::size_t kSamples = 1000000;

CChartSeries FullSeries() {
    CChartSeries s;
    for (std::size_t i = 0; i < kSamples; ++i) s.Set(i, float(std::sin(double(i) * 1e-4) * 100.0 + double(i % 7)));
    return s;
}

void BM_SeriesAppend(benchmark::State& state) {
    // Appends into a series that already holds `range(0)` samples.
    const std::size_t start = static_cast<std::size_t>(state.range(0));
    CChartSeries s;
    for (std::size_t i = 0; i < start; ++i) s.Set(i, 1.0f);
    std::size_t i = start;
    for (auto _ : state) {
        s.Set(i++, 2.0f);
        if (i == start + CChartSeries::kBlock * 64) {
            state.PauseTiming();
            s.Clear();
            for (std::size_t k = 0; k < start; ++k) s.Set(k, 1.0f);
            i = start;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_SeriesAppend)->Arg(0)->Arg(999000);

void BM_SeriesMemory(benchmark::State& state) {
    for (auto _ : state) {
        CChartSeries s = FullSeries();
        state.counters["bytes_per_sample"] = double(s.MemoryBytes()) / double(kSamples);
        benchmark::DoNotOptimize(s.At(kSamples - 1));
    }
}
BENCHMARK(BM_SeriesMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DecimateMillion(benchmark::State& state) {
    const CChartSeries s = FullSeries();
    for (auto _ : state) {
        const QList<QPointF> p = DecimateMinMax(s, kSamples, 0.0, 1.0, 0.0, double(kSamples), 1600);
        benchmark::DoNotOptimize(p.size());
        state.counters["points"] = double(p.size());
    }
}
BENCHMARK(BM_DecimateMillion)->Unit(benchmark::kMillisecond);

// A chart window holding a million samples redraws: decimation, the chart's series and the
// rendering of the widget (at 30 updates per second this must stay below 33 ms).
void BM_ChartRedrawMillion(benchmark::State& state) {
    const CChartSeries s = FullSeries();
    CChart2D chart;
    chart.resize(1600, 900);
    chart.show();
    chart.SetXRange(0.0, double(kSamples));
    chart.SetYRange(0, -120.0, 120.0);
    QImage target(chart.size(), QImage::Format_RGB32);
    std::size_t n = kSamples - 100;
    for (auto _ : state) {
        chart.SetSeriesData(0, 0, &s, n, 0.0, 1.0);
        chart.render(&target);
        n = n == kSamples ? kSamples - 100 : n + 1;
    }
}
BENCHMARK(BM_ChartRedrawMillion)->Unit(benchmark::kMillisecond);

class BenchDoc : public CZelkDoc {
public:
    float w = 0;
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    std::uint16_t GetMaxUpdateRate() override { return 30; }
    float GetClipWidthUm(int a, std::uint16_t) override { return w + float(a); }
    float GetPixelSizeUm(int) override { return 4.65f; }
};

struct NoTimers : CWindowTimers {
    NoTimers() { SetMain(this); }
    ~NoTimers() override { SetMain(nullptr); }
    bool SetTimer(unsigned, unsigned) override { return true; }
    void KillTimer(unsigned) override {}
};

// One sample taken by a time statistics window whose two series already hold `range(0)`
// samples (10, or nearly a million): the cost should not depend on it. The window is filled
// sample by sample up to 10 000 (as the program fills it), then its series straight to the
// count, so the set-up does not take the hours a million samples take at 30 per second.
void BM_TimeStatSample(benchmark::State& state) {
    const std::size_t start = static_cast<std::size_t>(state.range(0));
    NoTimers timers;
    BenchDoc doc;
    auto* view = new CTimeStatView;
    view->SetDocument(&doc);
    doc.AddView(view);
    view->resize(1600, 900);
    view->show();
    view->OnInitialUpdate();
    view->m_nCapacity = kSamples;
    view->m_bAutoX = 0;
    view->m_fXMax = float(kSamples);
    const std::size_t byHand = std::min<std::size_t>(start, 10000);
    for (std::size_t i = 0; i < byHand; ++i) {
        doc.w = float(i % 977);
        view->OnNewData();
    }
    // The series up to `start` (after a first part by hand, or again after a run of samples).
    const auto fill = [&](std::size_t from) {
        for (int s = 0; s < 2; ++s) {
            auto& series = const_cast<CChartSeries&>(view->Series(s));
            if (from == 0) series.Clear();
            for (std::size_t i = from; i < start; ++i) series.Set(i, float(i % 977) + float(s));
        }
        view->m_nSampleCount = std::uint32_t(start);
        view->OnNewData(); // draws the series made here once
    };
    fill(byHand);
    for (auto _ : state) {
        doc.w = float(view->m_nSampleCount % 977);
        view->OnNewData();
        // What the event loop delivers after the sample, as in the program: without it the
        // chart's posted changes and the objects it lets go of pile up from sample to sample.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (view->m_nSampleCount >= start + 1000) {
            // Back to the start count: the samples past it are taken again, at the same cost.
            state.PauseTiming();
            fill(0);
            state.ResumeTiming();
        }
    }
    doc.RemoveView(view);
    delete view;
}
BENCHMARK(BM_TimeStatSample)->Arg(10)->Arg(kSamples - 2000)->Unit(benchmark::kMillisecond);

// One new sample of a time statistics window as the acquisition tick brings it: the window in
// its child frame at the size the program opens it (793 x 467 on a 1600 x 1000 screen), told of
// the frame (the update), then painted whole with the events it posted delivered (the paint).
// The window starts empty and takes samples; every `range(2)` samples it starts again from a
// new window (not timed): 300 as in tick_bench's runs, where the x axis still grows often, or
// 3000, where the series are longer than the plot is wide. `range(0)` 0: the same width every time (tick_bench's recorded frame);
// 1: a width that jitters by a few per cent, as a live beam's does, so that the automatic y
// axis spreads it over most of the plot's height and every sample draws long strokes.
// `range(1)` 1: the statistic lines and the calculations shown as well. `range(3)` 1: the paint
// is the event loop's, of what the window asked to show again (a repaint of the whole frame, as
// tick_bench makes it, otherwise).
void BM_TimeStatTick(benchmark::State& state) {
    NoTimers timers;
    BenchDoc doc;
    struct Opened {
        CTimeStatView* view;
        std::unique_ptr<CViewFrame> frame;
    };
    const bool jitter = state.range(0) != 0, extras = state.range(1) != 0;
    const bool asked = state.range(3) != 0;
    const auto open = [&] {
        auto* view = new CTimeStatView;
        view->SetDocument(&doc);
        doc.AddView(view);
        Opened o{view, std::make_unique<CViewFrame>(view)};
        o.frame->setAttribute(Qt::WA_DeleteOnClose, false);
        view->OnInitialUpdate();
        // Collecting, as after Start: a stopped window takes no sample.
        view->m_bCollect = 1;
        if (extras) {
            view->m_nLineMask = TSL_MEAN | TSL_MIN | TSL_MAX;
            view->MakeChartData();
            view->ApplySeriesStyles();
            view->m_bShowCalculations = 1;
            view->ResetCalculations();
        }
        o.frame->resize(793, 467);
        o.frame->show();
        for (int i = 0; i < 10 && !(o.frame->windowHandle() && o.frame->windowHandle()->isExposed()); ++i)
            QApplication::processEvents();
        QApplication::processEvents();
        return o;
    };
    const auto close = [&](Opened& o) {
        doc.RemoveView(o.view);
        o.frame.reset();
    };
    Opened o = open();
    std::uint32_t k = 0;
    double update = 0, paint = 0;
    for (auto _ : state) {
        doc.w = 1200.0f + (jitter ? float((k * 7919u) % 23u) * 0.5f : 0.0f);
        const auto t0 = benchfloor::ThreadCpuClock::now();
        o.view->OnMessage(WM_NEWDATA, 0, 0);
        const auto t1 = benchfloor::ThreadCpuClock::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!asked) o.frame->repaint();
        QCoreApplication::sendPostedEvents();
        const auto t2 = benchfloor::ThreadCpuClock::now();
        update += std::chrono::duration<double, std::micro>(t1 - t0).count();
        paint += std::chrono::duration<double, std::micro>(t2 - t1).count();
        if (++k % std::uint32_t(state.range(2)) == 0) {
            state.PauseTiming();
            close(o);
            o = open();
            state.ResumeTiming();
        }
    }
    close(o);
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["us_update"] = update / n;
    state.counters["us_paint"] = paint / n;
}
BENCHMARK(BM_TimeStatTick)
    ->Args({0, 0, 300, 0})
    ->Args({0, 0, 3000, 0})
    ->Args({1, 0, 3000, 0})
    ->Args({1, 1, 3000, 0})
    ->Args({0, 0, 300, 1})
    ->Args({0, 0, 3000, 1})
    ->Args({1, 0, 3000, 1})
    ->Args({1, 1, 3000, 1})
    ->Unit(benchmark::kMicrosecond);

// Reading a pointing window's section with 10^5 accumulated points.
void BM_TargetLoadHundredThousandPoints(benchmark::State& state) {
    NoTimers timers;
    BenchDoc doc;
    QByteArray section;
    {
        CTargetView view;
        view.SetDocument(&doc);
        view.m_bAccumulate = 1;
        CTargetData& record = view;
        record.m_nPointCount = 100000;
        QBuffer buf(&section);
        buf.open(QIODevice::WriteOnly);
        CArchive ar(&buf, CArchive::Store);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        CZelkViewData base;
        CDataCrc16::WriteRecord(&ctx, base);
        CDataCrc16::WriteRecord(&ctx, record);
        std::vector<std::int32_t> pts;
        for (int i = 0; i < 100000; ++i) {
            pts.push_back(i % 1000 - 500);
            pts.push_back(i / 1000 - 50);
        }
        ar.Write(pts.data(), pts.size() * sizeof(std::int32_t));
    }
    for (auto _ : state) {
        CTargetView view;
        view.SetDocument(&doc);
        QBuffer buf(&section);
        buf.open(QIODevice::ReadOnly);
        CArchive ar(&buf, CArchive::Load);
        DataFileContext ctx{FILEKIND_DATA, &ar};
        if (!view.LoadSection(&ctx)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(view.Points().GetCount());
    }
}
BENCHMARK(BM_TargetLoadHundredThousandPoints)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The pointing window keeps its settings on closing: never in the user's store.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
