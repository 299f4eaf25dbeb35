#pragma once
// Which version of the hot per-frame kernels runs: the AVX-512 one (processors with AVX-512
// F, BW, VL and DQ), the AVX2 one (x86-64-v3 processors) or the portable baseline that
// every x86-64 processor runs. The choice is made once from the processor; every version gives
// identical results, which the tests check by running each version this processor has on the
// same images.
//
// A kernel is written once as an always-inline body and compiled once per version, in a
// function marked VANTREL_TARGET_AVX512 or VANTREL_TARGET_AVX2 and in a plain one; the caller
// picks by UseAvx512() and UseAvx2(). A kernel without an AVX-512 version takes its AVX2 one.

#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define VANTREL_HAVE_AVX2_PATH 1
// The instruction sets of each version, as the compiler's target option names them (the
// processor check in vectorpath.cpp asks for the same AVX-512 ones).
#define VANTREL_AVX2_SET "avx2"
#define VANTREL_AVX512_SET "avx2,avx512f,avx512bw,avx512vl,avx512dq"
#define VANTREL_TARGET_AVX2 __attribute__((target(VANTREL_AVX2_SET)))
#define VANTREL_HAVE_AVX512_PATH 1
#define VANTREL_TARGET_AVX512 __attribute__((target(VANTREL_AVX512_SET)))
#else
#define VANTREL_HAVE_AVX2_PATH 0
#define VANTREL_TARGET_AVX2
#define VANTREL_HAVE_AVX512_PATH 0
#define VANTREL_TARGET_AVX512
#endif
#define VANTREL_KERNEL_BODY [[gnu::always_inline]] inline

// Every function defined between VANTREL_BEGIN_AVX2 (or VANTREL_BEGIN_AVX512) and VANTREL_END
// is compiled for that instruction set, templates and their instantiations included: for a
// body written once and included once per set.
#define VANTREL_PRAGMA_TEXT(text) _Pragma(#text)
#define VANTREL_PRAGMA(text) VANTREL_PRAGMA_TEXT(text)
#if VANTREL_HAVE_AVX2_PATH && defined(__clang__)
#define VANTREL_BEGIN_TARGET(set)                                                                                      \
    VANTREL_PRAGMA(clang attribute push(__attribute__((target(set))), apply_to = function))
#define VANTREL_BEGIN_AVX2 VANTREL_BEGIN_TARGET(VANTREL_AVX2_SET)
#define VANTREL_BEGIN_AVX512 VANTREL_BEGIN_TARGET(VANTREL_AVX512_SET)
#define VANTREL_END _Pragma("clang attribute pop")
#elif VANTREL_HAVE_AVX2_PATH
// GCC 12's AVX-512 intrinsics start some results from an undefined register, which it then
// reports as maybe used uninitialized.
#define VANTREL_BEGIN_TARGET(set)                                                                                      \
    _Pragma("GCC push_options") VANTREL_PRAGMA(GCC target(set)) _Pragma("GCC diagnostic push")                         \
        _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define VANTREL_BEGIN_AVX2 VANTREL_BEGIN_TARGET(VANTREL_AVX2_SET)
#define VANTREL_BEGIN_AVX512 VANTREL_BEGIN_TARGET(VANTREL_AVX512_SET)
#define VANTREL_END _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif

namespace vectorpath {

// The versions, from the portable one up.
enum class Path { Baseline, Avx2, Avx512 };

// The best version this processor runs.
Path Best();

// The version that runs now: the best one, or less while Limit() holds it lower.
Path Current();

// Every version this processor runs, from the baseline up (for tests that compare them).
std::vector<Path> Available();

// Makes every kernel take at most the given version (Path::Avx512: the processor's best). For
// tests and benchmarks that compare the versions; not meant to change while a frame is
// processed.
void Limit(Path most);

// Limit(Path::Baseline) when on, no limit when off.
void ForceBaseline(bool on);

// True while the AVX2 versions, or better, run.
bool UseAvx2();

// True while the AVX-512 versions run.
bool UseAvx512();

// "avx512", "avx2" or "baseline": the version that runs now, or the given one.
const char* Name();
const char* Name(Path path);

} // namespace vectorpath
