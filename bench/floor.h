#pragma once
// The floor of every per-frame benchmark: the fastest plain read of a frame's bytes this
// machine does (a vectorised sum of the bytes, by whichever of the processor's vector widths
// reads that frame fastest), and a console reporter that prints, after the usual lines, every
// benchmark's time as a multiple of the floor measured in the same run for the same frame size.
//
// A benchmark named "BM_X/<args>" is compared with the floor benchmark "<floor>/<args>" of the
// same program (the arguments are the frame's width and height), so a ratio never mixes sizes
// or runs; in a program of one frame size the floor takes no arguments and serves every line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
#include <time.h>

namespace benchfloor {

// The CPU time of the calling thread: what a stage of the program's own work costs, without
// the time the thread waited while the host ran something else.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(rep(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
    // What one read of the clock costs, in microseconds: the least of many back-to-back reads'
    // differences (on a virtual machine the read is a system call of a microsecond or two). A
    // benchmark that reads the clock between stages takes it off each stage, so that a stage is
    // the program's work and not the timing's; the least is taken, so no more is taken off than
    // a read costs.
    static double ReadCostUs() {
        rep least = -1;
        time_point last = now();
        for (int i = 0; i < 2000; ++i) {
            const time_point t = now();
            const rep d = (t - last).count();
            if (least < 0 || d < least) least = d;
            last = t;
        }
        return double(least < 0 ? 0 : least) / 1000.0;
    }
};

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

// 256 bytes per step, as above with the processor's widest vectors. (GCC 12's AVX-512
// intrinsics start some results from an undefined register and then warn of it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t SumBytesAvx512(const std::uint8_t* p, std::size_t n) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    std::size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        s0 = _mm512_add_epi64(s0, _mm512_sad_epu8(_mm512_loadu_si512(p + i), zero));
        s1 = _mm512_add_epi64(s1, _mm512_sad_epu8(_mm512_loadu_si512(p + i + 64), zero));
        s2 = _mm512_add_epi64(s2, _mm512_sad_epu8(_mm512_loadu_si512(p + i + 128), zero));
        s3 = _mm512_add_epi64(s3, _mm512_sad_epu8(_mm512_loadu_si512(p + i + 192), zero));
    }
    std::uint64_t sum = static_cast<std::uint64_t>(
        _mm512_reduce_add_epi64(_mm512_add_epi64(_mm512_add_epi64(s0, s1), _mm512_add_epi64(s2, s3))));
    for (; i < n; ++i) sum += p[i];
    return sum;
}
#pragma GCC diagnostic pop
#endif

// The ways of reading a frame this processor has.
struct Reader {
    const char* name;
    std::uint64_t (*sum)(const std::uint8_t*, std::size_t);
};

inline std::uint64_t SumBytesScalar(const std::uint8_t* p, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

inline std::vector<Reader> Readers() {
#if defined(__x86_64__)
    std::vector<Reader> readers{{"sse2", SumBytesSse2}};
    if (__builtin_cpu_supports("avx2")) readers.push_back({"avx2", SumBytesAvx2});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        readers.push_back({"avx512", SumBytesAvx512});
    return readers;
#else
    return {{"scalar", SumBytesScalar}};
#endif
}

// The reader that reads these bytes fastest here: each is timed on them, the readers taking
// turns so that a busy moment of the machine does not favour one, best of 100 reads each (the
// widest vectors are not always the fastest for a frame that fits a cache).
inline Reader FastestReader(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::vector<Reader> readers = Readers();
    std::vector<double> best(readers.size(), 1e30);
    for (int round = 0; round < 100; ++round)
        for (std::size_t r = 0; r < readers.size(); ++r) {
            const auto start = ThreadCpuClock::now();
            benchmark::DoNotOptimize(readers[r].sum(p, bytes));
            const double s = std::chrono::duration<double>(ThreadCpuClock::now() - start).count();
            best[r] = std::min(best[r], s);
        }
    return readers[static_cast<std::size_t>(std::min_element(best.begin(), best.end()) - best.begin())];
}

// The floor of one frame: its bytes read once, in the loop of a benchmark.
inline void RunFloor(benchmark::State& state, const void* data, std::size_t bytes) {
    const Reader reader = FastestReader(data, bytes);
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(reader.sum(p, bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
    state.SetLabel(reader.name);
}

// The console output, then a table of every benchmark against the floor of its arguments.
// `targets` maps a benchmark's base name to the ratio it should stay under (printed beside
// it; missing: no target).
class FloorReporter : public benchmark::ConsoleReporter {
public:
    explicit FloorReporter(std::string floorName, std::map<std::string, double> targets = {})
        : floor_(std::move(floorName)), targets_(std::move(targets)) {}

    // A benchmark's time is its run's CPU time, or with repetitions the fastest of them: this machine's
    // clock changes under other loads, and the fastest repetition is the one least slowed by
    // that (run the repetitions interleaved, --benchmark_enable_random_interleaving, so that a
    // slow spell does not fall on one benchmark). When only the aggregates are reported, the
    // median.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = r.run_name.str();
            // The benchmark thread's CPU time; a benchmark that times itself (manual time) gives
            // its own measure, which ours take from the thread's CPU clock too.
            const double t = r.run_name.time_type == "manual_time" ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            const double ns = t * ToNanoseconds(r.time_unit);
            Row& row = rows_[Index(name)];
            if (median) {
                if (!row.single) row.ns = ns;
            } else {
                row.ns = row.single ? std::min(row.ns, ns) : ns;
                row.single = true;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // The floor first, then by name (interleaved repetitions run in a random order).
        std::stable_sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) {
            const bool fa = Split(a.name).first == floor_, fb = Split(b.name).first == floor_;
            return fa != fb ? fa : a.name < b.name;
        });
        std::map<std::string, double> floors;
        for (const auto& [name, ns, single] : rows_) {
            const auto [base, args] = Split(name);
            if (base == floor_) floors[args] = ns;
        }
        std::printf("\n%-44s %12s %10s %8s\n", "benchmark (width/height)", "time (us)", "x floor", "target");
        for (const auto& [name, ns, single] : rows_) {
            const auto [base, args] = Split(name);
            // A program of one frame size has one floor without arguments.
            auto f = floors.find(args);
            if (f == floors.end()) f = floors.find("");
            const auto t = targets_.find(base);
            char ratio[32] = "-", target[32] = "";
            if (f != floors.end() && f->second > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ns / f->second);
            if (t != targets_.end()) std::snprintf(target, sizeof target, "<= %g", t->second);
            std::printf("%-44s %12.2f %10s %8s\n", name.c_str(), ns / 1000.0, ratio, target);
        }
        std::fflush(stdout);
    }

protected:
    static double ToNanoseconds(benchmark::TimeUnit u) {
        switch (u) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1.0;
        }
    }

private:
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
    // One row a benchmark; `single`: ns is from a run of its own (not an aggregate).
    struct Row {
        std::string name;
        double ns = 0;
        bool single = false;
    };
    std::size_t Index(const std::string& name) {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].name == name) return i;
        rows_.push_back({name});
        return rows_.size() - 1;
    }
    std::vector<Row> rows_;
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
