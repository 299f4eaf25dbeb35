// The views' per-frame work on a 1392 × 1040 frame: one video frame drawn (the window as large
// as the frame refreshed and painted, counts through the colour scale, overlays at zoom 1),
// the video window as the program opens it on a 1600 × 1000 screen (1190 × 680 frame pixels,
// Auto Position, crosshair and beam area) refreshed and painted, the colour mapping alone by
// each version this processor runs over those 1190 × 680 pixels into an image of that size, a
// plain write of that image (the bound of the mapping),
// one 3D surface update at High resolution (sampling and the surface's data), and the contour
// lines of a 300 × 300 area. Every line is also given as a multiple of the floor, the fastest
// plain read of the frame's bytes (BM_Read). VANTREL_BENCH_PATH=avx2 runs the AVX2 versions only.
#include "floor.h"
#include "vectorlimit.h"

#include "framework/zelkdoc.h"
#include "views/live/liveview.h"
#include "views/common/colormap.h"
#include "views/view3d/beamsurface.h"
#include "views/view3d/contourmap.h"
#include "views/view3d/view3d.h"
#include "views/view3d/view3ddata.h"

#include <QApplication>
#include <QWindow>
#include <QtDataVisualization/QSurface3DSeries>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class FrameDoc : public CZelkDoc {
public:
    static constexpr int kWidth = 1392, kHeight = 1040;
    std::vector<std::uint16_t> pixels; // rows bottom-up
    RECT area{0, 0, kWidth, kHeight};

    FrameDoc() {
        pixels.resize(std::size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
                pixels[std::size_t(y) * kWidth + x] =
                    static_cast<std::uint16_t>(4000.0 * std::exp(-(dx * dx + dy * dy) / (2 * 150.0 * 150.0)));
            }
    }
    void OnCollectTick() override {}
    std::intptr_t OnAcquisitionTick(std::uintptr_t, std::intptr_t) override { return 0; }
    void AutoFind() override {}
    std::uint16_t GetMaxCount() override { return 4095; }
    int* GetFrameSize(int* s) override {
        s[0] = kWidth;
        s[1] = kHeight;
        return s;
    }
    std::uint16_t* GetPixelPtr(bool, int row, int col, std::uint16_t*) override {
        return &pixels[std::size_t(kHeight - 1 - row) * kWidth + col];
    }
    bool GetBeamAreaRect(RECT* r) override {
        *r = area;
        return true;
    }
    bool GetCrossHairs(int* mode, POINT* pos, float* angles) override {
        if (mode) *mode = 0;
        if (pos) *pos = {(area.right - area.left) / 2, (area.bottom - area.top) / 2};
        if (angles) angles[0] = angles[1] = 0.0f;
        return true;
    }
    int GetCrossHairEndPoints(POINT* a, POINT* b, int x, int y, int width, int height, float) override {
        *a = {0, y};
        *b = {width - 1, y};
        (void)x;
        (void)height;
        return 1;
    }
    std::uint16_t GetCentroidPx(int axis) override {
        return static_cast<std::uint16_t>((axis == 0 ? kWidth / 2 - area.left : kHeight / 2 - area.top));
    }
    float GetPixelSizeUm(int) override { return 4.65f; }
    std::int16_t GetPeakValueAxis(int) override { return 4000; }
    void ExtractImage(int x0, int x1, int sx, int y0, int y1, int sy, bool, std::uint16_t* dest) override {
        for (int y = y0; y <= y1; y += sy)
            for (int x = x0; x <= x1; x += sx) *dest++ = pixels[std::size_t(kHeight - 1 - y) * kWidth + x];
    }
};

// The video window's drawing area as the program opens it on a 1600 × 1000 screen.
constexpr int kWindowWidth = 1190, kWindowHeight = 680;

void BM_Read(benchmark::State& state) {
    static const FrameDoc doc;
    benchfloor::RunFloor(state, doc.pixels.data(), doc.pixels.size() * sizeof(std::uint16_t));
}
BENCHMARK(BM_Read)->Args({FrameDoc::kWidth, FrameDoc::kHeight});

// The window painted as the event loop paints it after each refresh, the time of the
// benchmark thread's CPU.
void Paint(benchmark::State& state, CLiveView& view) {
    view.show();
    for (int i = 0; i < 10 && !view.windowHandle()->isExposed(); ++i) QApplication::processEvents();
    // Once before the timing: the first paint is the one that gets the window's memory.
    view.RefreshImage();
    view.repaint();
    for (auto _ : state) {
        view.RefreshImage();
        view.repaint();
    }
}

void BM_VideoWindowDraw(benchmark::State& state) {
    FrameDoc doc;
    // A beam area of the tick's size in the middle of the frame, Auto Position on it.
    doc.area = {515, 340, 878, 703};
    CLiveView view;
    view.SetDocument(&doc);
    view.resize(kWindowWidth, kWindowHeight);
    view.m_bAutoPosition = 1;
    view.CreateImage();
    Paint(state, view);
}
BENCHMARK(BM_VideoWindowDraw)->Args({FrameDoc::kWidth, FrameDoc::kHeight})->Unit(benchmark::kMicrosecond);

// The colour mapping alone: the window's rows of the frame into an image of the window's size,
// by one version (registered for each in main, named after it).
void ColourMapping(benchmark::State& state, livecolor::Version version) {
    static const FrameDoc doc;
    const livecolor::Scale scale(CLiveView::BuildPalette(PAL_RAINBOW), CLiveView::CountDivisor(4095));
    QImage target(kWindowWidth, kWindowHeight, QImage::Format_RGB32);
    const int left = (FrameDoc::kWidth - kWindowWidth) / 2, top = (FrameDoc::kHeight - kWindowHeight) / 2;
    const auto row = [&](int y) {
        return &doc.pixels[std::size_t(FrameDoc::kHeight - 1 - top - y) * FrameDoc::kWidth + left];
    };
    for (auto _ : state) {
        // Each row's counts asked for while the row before is mapped, as the window maps them.
        for (int y = 0; y < kWindowHeight; ++y) {
            if (y + 1 < kWindowHeight) livecolor::PrefetchRow(row(y + 1), kWindowWidth);
            livecolor::MapRowWith(version, scale, row(y), kWindowWidth, reinterpret_cast<QRgb*>(target.scanLine(y)));
        }
        benchmark::DoNotOptimize(target.constBits());
    }
}

// What no mapping can beat: the same pixels of an image of the window's size written with one
// grey (the C library's fastest write), row by row as the mapping writes them.
void BM_WindowWrite(benchmark::State& state) {
    QImage target(kWindowWidth, kWindowHeight, QImage::Format_RGB32);
    int grey = 0;
    for (auto _ : state) {
        grey = (grey + 1) & 255;
        for (int y = 0; y < kWindowHeight; ++y)
            std::memset(target.scanLine(y), grey, std::size_t(kWindowWidth) * sizeof(QRgb));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_WindowWrite)->Args({FrameDoc::kWidth, FrameDoc::kHeight})->Unit(benchmark::kMicrosecond);

void BM_VideoFrameDraw(benchmark::State& state) {
    FrameDoc doc;
    CLiveView view;
    view.SetDocument(&doc);
    view.resize(FrameDoc::kWidth, FrameDoc::kHeight);
    view.m_bAutoPosition = 0;
    view.CreateImage();
    Paint(state, view);
}
BENCHMARK(BM_VideoFrameDraw)->Args({FrameDoc::kWidth, FrameDoc::kHeight})->Unit(benchmark::kMicrosecond);

void BM_SurfaceUpdateHigh(benchmark::State& state) {
    FrameDoc doc;
    QSurface3DSeries series;
    BeamSurface s;
    for (auto _ : state) {
        SampleBeamSurface(&doc, 0, false, &s);
        C3dView::FillSurfaceData(s, &series);
    }
    state.counters["columns"] = s.nX;
    state.counters["rows"] = s.nY;
}
BENCHMARK(BM_SurfaceUpdateHigh)->Unit(benchmark::kMillisecond);

void BM_Contour300(benchmark::State& state) {
    FrameDoc doc;
    doc.area = {546, 370, 846, 670};
    const C3dData data;
    BeamSurface s;
    std::size_t segments = 0;
    for (auto _ : state) {
        SampleBeamSurface(&doc, 0, false, &s);
        const auto lines = ComputeContours(s, IsoValues(data, false, 0.0f), PercentMapping(data, false, 0.0f));
        segments = 0;
        for (const auto& l : lines) segments += l.segments.size();
        benchmark::DoNotOptimize(segments);
    }
    state.counters["segments"] = double(segments);
}
BENCHMARK(BM_Contour300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchpath::Apply();
    for (const livecolor::Version v : livecolor::kVersions)
        if (livecolor::Runs(v))
            benchmark::RegisterBenchmark((std::string("BM_ColourMapping_") + livecolor::Name(v)).c_str(), ColourMapping,
                                         v)
                ->Args({FrameDoc::kWidth, FrameDoc::kHeight})
                ->Unit(benchmark::kMicrosecond);
    return benchfloor::RunWithFloor(argc, argv, "BM_Read", {});
}
