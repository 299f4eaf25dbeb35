#pragma once
// Which version of the hot per-frame kernels runs: the AVX2 one (x86-64-v3 processors) or the
// portable baseline that every x86-64 processor runs. The choice is made once from the
// processor; both versions give identical results, which the tests check by running the
// baseline on the same images.
//
// A kernel is written once as an always-inline body and compiled twice, in a function marked
// VANTREL_TARGET_AVX2 and in a plain one; the caller picks by UseAvx2().

#if defined(__x86_64__) && defined(__GNUC__)
#define VANTREL_HAVE_AVX2_PATH 1
#define VANTREL_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VANTREL_HAVE_AVX2_PATH 0
#define VANTREL_TARGET_AVX2
#endif
#define VANTREL_KERNEL_BODY [[gnu::always_inline]] inline

namespace vectorpath {

// True while the AVX2 versions run: the processor has AVX2 and the baseline is not forced.
bool UseAvx2();

// Makes every kernel take its baseline version (on) or the processor's best (off). For tests
// and benchmarks that compare the two; not meant to change while a frame is processed.
void ForceBaseline(bool on);

// "avx2" or "baseline": the version that runs now.
const char* Name();

} // namespace vectorpath
