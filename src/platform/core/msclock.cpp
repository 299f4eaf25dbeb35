/*
 * Routes every NowMs call through one function pointer, the steady clock by default, read and
 * replaced atomically so a test's source takes effect on any thread.
 */
#include "platform/core/msclock.h"

#include <atomic>
#include <chrono>

namespace vantrel {
namespace {
std::uint32_t SteadyMs() {
    using namespace std::chrono;
    // The cast keeps only the low 32 bits of the count, which gives the wrap.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
std::atomic<std::uint32_t (*)()> g_source{&SteadyMs};
} // namespace

std::uint32_t NowMs() { return g_source.load(std::memory_order_relaxed)(); }

void SetClockSource(std::uint32_t (*source)()) {
    g_source.store(source ? source : &SteadyMs, std::memory_order_relaxed);
}

} // namespace vantrel
