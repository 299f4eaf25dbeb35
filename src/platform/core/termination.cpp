#include "platform/core/termination.h"

#include <atomic>

namespace vantrel {
namespace {
// Lock-free, so that the handler may set it whatever the GUI thread is doing.
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
} // namespace

void RequestTermination() noexcept { g_requested.store(true, std::memory_order_relaxed); }
bool TerminationRequested() noexcept { return g_requested.load(std::memory_order_relaxed); }
void ClearTerminationRequest() noexcept { g_requested.store(false, std::memory_order_relaxed); }

} // namespace vantrel
