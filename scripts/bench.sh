#!/bin/bash
# Builds the benchmarks in a Release tree (build-bench) and runs each of them pinned to one core,
# with interleaved repetitions, once with every vector version the processor has and once with
# the AVX2 versions only (what a processor without AVX-512 runs). Each program's output, with its
# table of multiples of the floor, goes to build-bench/results/<program>[-avx2].txt.
#
#   bash scripts/bench.sh                 # every benchmark, 5 repetitions, core 7 (or the last)
#   BENCH_CORE=3 BENCH_REPS=10 bash scripts/bench.sh tick_bench mirovex_bench
set -euo pipefail
cd "$(dirname "$0")/.."

core=${BENCH_CORE:-$(($(nproc) - 1))}
reps=${BENCH_REPS:-5}
all=(mirovex_bench frame_bench tick_bench view_bench camera_bench propagation_bench analysis_bench
    chart_bench acquisition_bench sample_bench)
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=("${all[@]}")

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_BENCH=ON "${launcher[@]}" >/dev/null
cmake --build build-bench --target "${programs[@]}"
mkdir -p build-bench/results

# The whole-program benchmark and the disk benchmark run once: their figures are not per vector
# version, and the disk's is a wall-clock one.
once() { [ "$1" = acquisition_bench ] || [ "$1" = sample_bench ] || [ "$1" = chart_bench ]; }

for p in "${programs[@]}"; do
    for path in all avx2; do
        if [ "$path" = avx2 ] && once "$p"; then continue; fi
        out=build-bench/results/$p.txt
        [ "$path" = avx2 ] && out=build-bench/results/$p-avx2.txt
        echo "== $p ($path), core $core, load $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out"
        limit=
        [ "$path" = avx2 ] && limit=avx2
        env QT_QPA_PLATFORM=offscreen VANTREL_CAMERA_INTERFACES=Fake VANTREL_BENCH_PATH="$limit" \
            taskset -c "$core" "build-bench/bench/$p" --benchmark_repetitions="$reps" \
            --benchmark_enable_random_interleaving=true --benchmark_color=false \
            2>&1 | tee -a "$out" | tail -40
    done
done
