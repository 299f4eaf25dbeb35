#include "vectorpath.h"

#include <algorithm>
#include <atomic>

namespace {
vectorpath::Path ProcessorBest() {
#if VANTREL_HAVE_AVX2_PATH
    __builtin_cpu_init();
    // The checks include the operating system's saving of the wider registers. The kernels ask
    // for no AVX-512 extension beyond these (a multiply-add of 16-bit pairs and an addition ran
    // as fast as the fused one), so the first processors with AVX-512 run them too.
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    if (avx512 && __builtin_cpu_supports("avx2")) return vectorpath::Path::Avx512;
    if (__builtin_cpu_supports("avx2")) return vectorpath::Path::Avx2;
#endif
    return vectorpath::Path::Baseline;
}

std::atomic<vectorpath::Path> g_limit{vectorpath::Path::Avx512};
} // namespace

namespace vectorpath {

Path Best() {
    static const Path best = ProcessorBest();
    return best;
}

Path Current() { return std::min(Best(), g_limit.load(std::memory_order_relaxed)); }

std::vector<Path> Available() {
    std::vector<Path> paths;
    for (Path p : {Path::Baseline, Path::Avx2, Path::Avx512})
        if (p <= Best()) paths.push_back(p);
    return paths;
}

void Limit(Path most) { g_limit.store(most, std::memory_order_relaxed); }

void ForceBaseline(bool on) { Limit(on ? Path::Baseline : Path::Avx512); }

bool UseAvx2() { return Current() >= Path::Avx2; }

bool UseAvx512() { return Current() == Path::Avx512; }

const char* Name(Path path) {
    switch (path) {
    case Path::Avx512: return "avx512";
    case Path::Avx2: return "avx2";
    case Path::Baseline: break;
    }
    return "baseline";
}

const char* Name() { return Name(Current()); }

} // namespace vectorpath
