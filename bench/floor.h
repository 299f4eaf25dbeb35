#pragma once
// The floor of every per-frame benchmark: the fastest plain read of a frame's bytes this
// machine does (a vectorised sum of the bytes, AVX2 where the processor has it), and a console
// reporter that prints, after the usual lines, every benchmark's time as a multiple of the
// floor measured in the same run for the same frame size.
//
// A benchmark named "BM_X/<args>" is compared with the floor benchmark "<floor>/<args>" of the
// same program (the arguments are the frame's width and height), so a ratio never mixes sizes
// or runs; in a program of one frame size the floor takes no arguments and serves every line.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace benchfloor {

#if defined(__x86_64__)
// 128 bytes per step in four independent sums, so the loads, not the additions, set the pace.
__attribute__((target("avx2"))) inline std::uint64_t SumBytesAvx2(const std::uint8_t* p, std::size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    std::size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), zero));
        s1 = _mm256_add_epi64(s1,
                              _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), zero));
        s2 = _mm256_add_epi64(s2,
                              _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)), zero));
        s3 = _mm256_add_epi64(s3,
                              _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)), zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3)));
    std::uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) sum += p[i];
    return sum;
}

inline std::uint64_t SumBytesSse2(const std::uint8_t* p, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), zero));
        s2 = _mm_add_epi64(s2, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)), zero));
        s3 = _mm_add_epi64(s3, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)), zero));
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3)));
    std::uint64_t sum = lanes[0] + lanes[1];
    for (; i < n; ++i) sum += p[i];
    return sum;
}

inline bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The sum of n bytes from p, by the widest vectors this processor has.
inline std::uint64_t SumBytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
#if defined(__x86_64__)
    return HasAvx2() ? SumBytesAvx2(p, n) : SumBytesSse2(p, n);
#else
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
#endif
}

inline const char* ReadPath() {
#if defined(__x86_64__)
    return HasAvx2() ? "avx2" : "sse2";
#else
    return "scalar";
#endif
}

// The floor of one frame: its bytes read once, in the loop of a benchmark.
inline void RunFloor(benchmark::State& state, const void* data, std::size_t bytes) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(SumBytes(data, bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.SetLabel(ReadPath());
}

// The console output, then a table of every benchmark against the floor of its arguments.
// `targets` maps a benchmark's base name to the ratio it should stay under (printed beside
// it; missing: no target).
class FloorReporter : public benchmark::ConsoleReporter {
public:
    explicit FloorReporter(std::string floorName, std::map<std::string, double> targets = {})
        : floor_(std::move(floorName)), targets_(std::move(targets)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            const double ns = r.GetAdjustedRealTime() * ToNanoseconds(r.time_unit);
            rows_.push_back({name, ns});
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> floors;
        for (const auto& [name, ns] : rows_) {
            const auto [base, args] = Split(name);
            if (base == floor_) floors[args] = ns;
        }
        std::printf("\n%-44s %12s %10s %8s\n", "benchmark (width/height)", "time (us)", "x floor", "target");
        for (const auto& [name, ns] : rows_) {
            const auto [base, args] = Split(name);
            // A program of one frame size has one floor without arguments.
            auto f = floors.find(args);
            if (f == floors.end()) f = floors.find("");
            const auto t = targets_.find(base);
            char ratio[32] = "-", target[32] = "";
            if (f != floors.end() && f->second > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ns / f->second);
            if (t != targets_.end()) std::snprintf(target, sizeof target, "<= %.0f", t->second);
            std::printf("%-44s %12.2f %10s %8s\n", name.c_str(), ns / 1000.0, ratio, target);
        }
        std::fflush(stdout);
    }

private:
    static double ToNanoseconds(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1.0;
        }
    }
    // "BM_X/1392/1040" -> ("BM_X", "1392/1040"): the numeric arguments only, so that
    // "/manual_time" and other suffixes do not keep a benchmark from its floor.
    static std::pair<std::string, std::string> Split(const std::string& name) {
        const auto slash = name.find('/');
        if (slash == std::string::npos) return {name, ""};
        std::string args;
        std::size_t at = slash + 1;
        while (at < name.size()) {
            std::size_t end = name.find('/', at);
            if (end == std::string::npos) end = name.size();
            const std::string part = name.substr(at, end - at);
            if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) break;
            args += (args.empty() ? "" : "/") + part;
            at = end + 1;
        }
        return {name.substr(0, slash), args};
    }

    std::string floor_;
    std::map<std::string, double> targets_;
    std::vector<std::pair<std::string, double>> rows_;
};

// main() of a benchmark program with a floor table.
inline int RunWithFloor(int argc, char** argv, const std::string& floorName, std::map<std::string, double> targets) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FloorReporter reporter(floorName, std::move(targets));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchfloor
