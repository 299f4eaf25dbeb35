// A full burst through the temporary sample file: 512 frames of 1392 x 1040 written as the
// multi-sample worker writes them, then read back one by one as showing and saving read them.
// The camera delivers about 30 frames per second (87 MB/s); the file should keep far ahead.
// The write includes the file's fsync, so that the time is the disk's and not the page cache's;
// before each read-back the file is synced and dropped from the cache (posix_fadvise
// DONTNEED), so that the frames come from the disk. (On a tmpfs TMPDIR there is no disk: both
// measure memory.)
#include "document/samples/samplefile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
constexpr std::size_t kPixels = 1392u * 1040u;
constexpr std::size_t kFrameBytes = kPixels * 2;
constexpr int kFrames = 512;

std::string TempDir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// The file's bytes written to the disk; with `drop`, none of them left in the page cache.
bool SyncFile(const std::string& path, bool drop) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    if (drop) ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && ok;
    ::close(fd);
    return ok;
}

std::vector<std::uint16_t> Frame(int seed) {
    std::vector<std::uint16_t> f(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) f[i] = std::uint16_t((i * 2654435761u + unsigned(seed)) >> 20 & 0xFFF);
    return f;
}

void BM_WriteBurst(benchmark::State& state) {
    const auto frame = Frame(1);
    for (auto _ : state) {
        CSampleWriter writer;
        if (!writer.Create(TempDir(), kFrameBytes)) {
            state.SkipWithError("no temporary file");
            return;
        }
        for (int i = 0; i < kFrames; ++i)
            if (!writer.Append(frame.data())) {
                state.SkipWithError("write failed");
                return;
            }
        if (!writer.Finish() || !SyncFile(writer.Path(), false)) {
            state.SkipWithError("finishing the file failed");
            return;
        }
        state.PauseTiming();
        writer.Discard();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kFrameBytes) * kFrames);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBurst(benchmark::State& state) {
    const auto frame = Frame(2);
    CSampleWriter writer;
    if (!writer.Create(TempDir(), kFrameBytes)) {
        state.SkipWithError("no temporary file");
        return;
    }
    for (int i = 0; i < kFrames; ++i) writer.Append(frame.data());
    writer.Finish();
    std::vector<std::uint16_t> dest(kPixels);
    for (auto _ : state) {
        state.PauseTiming();
        const bool dropped = SyncFile(writer.Path(), true);
        state.ResumeTiming();
        if (!dropped) {
            state.SkipWithError("the file could not be dropped from the cache");
            break;
        }
        for (int i = 0; i < kFrames; ++i) {
            if (ReadSampleFileFrame(writer.Path(), i, kFrameBytes, dest.data()) != SampleIo::Ok) {
                state.SkipWithError("read failed");
                break;
            }
            benchmark::DoNotOptimize(dest.data());
        }
    }
    writer.Discard();
    state.SetBytesProcessed(state.iterations() * std::int64_t(kFrameBytes) * kFrames);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadBurst)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
