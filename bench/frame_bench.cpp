// The per-frame orientation, averaging and peak scan of a 1392 x 1040 frame, against the fastest
// plain read of the same frame (a vectorised sum of its bytes, their floor) and a copy of it.
#include "document/frame/frameaverage.h"
#include "document/frame/framegeometry.h"
#include "document/frame/framestore.h"

#include "floor.h"
#include "vectorlimit.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {
constexpr FrameSize kSensor{1392, 1040};
constexpr std::size_t kPixels = std::size_t(kSensor.width) * kSensor.height;

std::vector<std::uint16_t> Frame(std::size_t pixels = kPixels) {
    std::vector<std::uint16_t> f(pixels);
    for (std::size_t i = 0; i < pixels; ++i) f[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 20 & 0xFFF);
    return f;
}

void BM_PlainRead(benchmark::State& state) {
    const auto f = Frame();
    benchfloor::RunFloor(state, f.data(), kPixels * 2);
}
BENCHMARK(BM_PlainRead);

void BM_Copy(benchmark::State& state) {
    const auto f = Frame();
    std::vector<std::uint16_t> out(kPixels);
    for (auto _ : state) {
        std::memcpy(out.data(), f.data(), kPixels * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_Copy);

void BM_Rotate(benchmark::State& state) {
    const int angle = static_cast<int>(state.range(0));
    auto f = Frame();
    std::vector<std::uint16_t> out(kPixels);
    for (auto _ : state) {
        if (angle == 180) Rotate180InPlace(f.data(), kSensor);
        else RotatePixels(f.data(), out.data(), kSensor, angle);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_Rotate)->Arg(90)->Arg(180)->Arg(270);

void BM_Flip(benchmark::State& state) {
    auto f = Frame();
    for (auto _ : state) {
        FlipPixels(f.data(), kSensor, static_cast<int>(state.range(0)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_Flip)->Arg(1)->Arg(2);

// A new frame's one pass out of the camera's buffer (top row first) into the frame: the plain
// copy (the rows' order reversed), mirrored, turned by a half and by quarters; with an argument
// of 4 also the mean of a run of four that the frame completes, and the frame's largest pixel.
enum CameraMap { kPlain, kMirrored, kHalf, kQuarter90, kQuarter270 };
PixelMap MapOf(int which) {
    switch (which) {
    case kMirrored: return OrientationMap(true, 1, 0);
    case kHalf: return OrientationMap(true, 0, 180);
    case kQuarter90: return OrientationMap(true, 0, 90);
    case kQuarter270: return OrientationMap(true, 0, 270);
    default: return OrientationMap(true, 0, 0);
    }
}

void BM_CameraCopy(benchmark::State& state) {
    const auto camera = Frame();
    const PixelMap map = MapOf(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> out(kPixels);
    for (auto _ : state) {
        CopyMapped(camera.data(), kSensor, map, out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_CameraCopy)->DenseRange(kPlain, kQuarter270);

// The same from camera buffers that are not in the cache (the program's tick finds the frame
// cold: the camera wrote it, and the windows' drawing came in between): each pass reads the
// next of more buffers than the caches hold.
void BM_CameraCopyCold(benchmark::State& state) {
    constexpr int kBuffers = 24;
    std::vector<std::vector<std::uint16_t>> cameras(kBuffers, Frame());
    const PixelMap map = MapOf(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> out(kPixels);
    int next = 0;
    for (auto _ : state) {
        CopyMapped(cameras[std::size_t(next)].data(), kSensor, map, out.data());
        next = (next + 1) % kBuffers;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_CameraCopyCold)->DenseRange(kPlain, kQuarter270);

// A new frame's one pass as the program takes it without averaging (the copy by the map and the
// frame's largest pixel), from a warm camera buffer and from cold ones; and the plain copy of a
// cold buffer, the bound of the pass from the camera's buffer.
void BM_TakeNewFrame(benchmark::State& state) {
    const auto camera = Frame();
    const PixelMap map = MapOf(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> out(kPixels);
    RunningSums sums;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TakeNewFrame(camera.data(), kSensor, map, out.data(), sums, 1, 1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_TakeNewFrame)->Arg(kMirrored)->Arg(kQuarter90);

// With a second argument of 1 the frame is the frame store's own array (on a cache line and on
// 2 MB pages), 0 a plain vector.
void BM_TakeNewFrameCold(benchmark::State& state) {
    constexpr int kBuffers = 24;
    std::vector<std::vector<std::uint16_t>> cameras(kBuffers, Frame());
    const PixelMap map = MapOf(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> plain(kPixels);
    const FrameArray<std::uint16_t> stored = MakeFrameArray<std::uint16_t>(kPixels);
    std::uint16_t* const out = state.range(1) ? stored.get() : plain.data();
    RunningSums sums;
    int next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TakeNewFrame(cameras[std::size_t(next)].data(), kSensor, map, out, sums, 1, 1));
        next = (next + 1) % kBuffers;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_TakeNewFrameCold)->ArgsProduct({{kPlain, kMirrored, kQuarter90}, {0, 1}});

void BM_CopyCold(benchmark::State& state) {
    constexpr int kBuffers = 24;
    std::vector<std::vector<std::uint16_t>> cameras(kBuffers, Frame());
    std::vector<std::uint16_t> out(kPixels);
    int next = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), cameras[std::size_t(next)].data(), kPixels * 2);
        next = (next + 1) % kBuffers;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_CopyCold);

void BM_CameraMean4(benchmark::State& state) {
    const auto camera = Frame();
    const PixelMap map = MapOf(static_cast<int>(state.range(0)));
    std::vector<std::uint16_t> out(kPixels);
    // The first three frames' sums, in 16 bits as a run of four frames of 12 bits is summed.
    std::vector<std::uint32_t> wide(kPixels);
    std::vector<std::uint16_t> narrow(kPixels, 3000);
    RunningSums sums{wide.data(), narrow.data(), kPixels, true, 4};
    for (auto _ : state) {
        benchmark::DoNotOptimize(TakeNewFrame(camera.data(), kSensor, map, out.data(), sums, 4, 4));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_CameraMean4)->DenseRange(kPlain, kQuarter270);

// A 5 MP frame (2448 x 2048) turned by a quarter in the copy out of the camera's buffer, whose
// turned rows are 2048 pixels, 4 KB, apart: from cold buffers, and with the mean of 4 as the
// tick takes it. Against the floor of the same size.
constexpr FrameSize k5MP{2448, 2048};
constexpr std::size_t k5MPPixels = std::size_t(k5MP.width) * k5MP.height;

void BM_PlainRead5MP(benchmark::State& state) {
    const auto f = Frame(k5MPPixels);
    benchfloor::RunFloor(state, f.data(), k5MPPixels * 2);
}

void BM_QuarterTurnCold(benchmark::State& state) {
    constexpr int kBuffers = 8;
    std::vector<std::vector<std::uint16_t>> cameras(kBuffers, Frame(k5MPPixels));
    std::vector<std::uint16_t> out(k5MPPixels);
    int next = 0;
    for (auto _ : state) {
        CopyMapped(cameras[std::size_t(next)].data(), k5MP, MapOf(kQuarter90), out.data());
        next = (next + 1) % kBuffers;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k5MPPixels * 2);
}

void BM_QuarterTurnMean4(benchmark::State& state) {
    const auto camera = Frame(k5MPPixels);
    std::vector<std::uint16_t> out(k5MPPixels);
    std::vector<std::uint32_t> wide(k5MPPixels);
    std::vector<std::uint16_t> narrow(k5MPPixels, 3000);
    RunningSums sums{wide.data(), narrow.data(), k5MPPixels, true, 4};
    for (auto _ : state) {
        benchmark::DoNotOptimize(TakeNewFrame(camera.data(), k5MP, MapOf(kQuarter90), out.data(), sums, 4, 4));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * k5MPPixels * 2);
}
// Named by the frame's size, so that the table sets them against the floor of that size.
BENCHMARK(BM_PlainRead5MP)->Name("BM_PlainRead/2448/2048");
BENCHMARK(BM_QuarterTurnCold)->Name("BM_QuarterTurnCold/2448/2048");
BENCHMARK(BM_QuarterTurnMean4)->Name("BM_QuarterTurnMean4/2448/2048");

// The frame's peak, scanned to the end (no pixel reaches the full scale given).
void BM_FramePeak(benchmark::State& state) {
    const auto f = Frame();
    for (auto _ : state) benchmark::DoNotOptimize(FramePeak(f.data(), kPixels, 65535));
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_FramePeak);

// One frame of a run over 10: the sum of the first, an addition, or the final mean.
void BM_Average(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    auto f = Frame();
    std::vector<std::uint32_t> sums(kPixels, 1000);
    for (auto _ : state) {
        AccumulateFrame(f.data(), sums.data(), kPixels, 10, step);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 2);
}
BENCHMARK(BM_Average)->Arg(1)->Arg(5)->Arg(10);
} // namespace

int main(int argc, char** argv) {
    benchpath::Apply();
    return benchfloor::RunWithFloor(argc, argv, "BM_PlainRead", {{"BM_Rotate", 3}, {"BM_FramePeak", 1.5}});
}
