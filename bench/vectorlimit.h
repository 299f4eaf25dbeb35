#pragma once
// The kernel versions a benchmark program runs: up to the one named by VANTREL_BENCH_PATH
// ("baseline", "avx2" or "avx512"; unset or anything else: the processor's best), so that one
// machine also measures what a processor without the wider versions gets.
#include "platform/mirovex/vectorpath.h"

#include <cstdlib>
#include <cstring>

namespace benchpath {

inline vectorpath::Path Most() {
    const char* name = std::getenv("VANTREL_BENCH_PATH");
    if (name && std::strcmp(name, "baseline") == 0) return vectorpath::Path::Baseline;
    if (name && std::strcmp(name, "avx2") == 0) return vectorpath::Path::Avx2;
    return vectorpath::Path::Avx512;
}

// Call first in main(); a benchmark that lowers the limit for a while puts back Most().
inline void Apply() { vectorpath::Limit(Most()); }

} // namespace benchpath
