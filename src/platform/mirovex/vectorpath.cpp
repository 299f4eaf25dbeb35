#include "vectorpath.h"

#include <atomic>

namespace {
bool ProcessorHasAvx2() {
#if VANTREL_HAVE_AVX2_PATH
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<bool> g_forceBaseline{false};
} // namespace

namespace vectorpath {

bool UseAvx2() {
    static const bool has = ProcessorHasAvx2();
    return has && !g_forceBaseline.load(std::memory_order_relaxed);
}

void ForceBaseline(bool on) { g_forceBaseline.store(on, std::memory_order_relaxed); }

const char* Name() { return UseAvx2() ? "avx2" : "baseline"; }

} // namespace vectorpath
