#pragma once
// The program's millisecond clock: a 32-bit count that wraps after about 49.7 days, as the
// update intervals and rates expect. Tests replace the source to step time by hand.
#include <cstdint>

namespace vantrel {

std::uint32_t NowMs();

// Replaces the clock (tests); nullptr restores the steady clock. Safe to call from any thread.
void SetClockSource(std::uint32_t (*source)());

} // namespace vantrel
