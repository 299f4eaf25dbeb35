#!/usr/bin/env bash
# The fuzz targets of tests/fuzz, built with clang and libFuzzer in a tree of their own
# (build-fuzz). Usage:
#   bash scripts/fuzz.sh smoke [SECONDS]        every target for SECONDS (default 10) on its corpus
#   bash scripts/fuzz.sh run HOURS [TARGET...]  long runs: each target for HOURS, in parallel;
#                                               TARGET=RUNS ends that target after RUNS runs
#                                               (FUZZ_RUNS sets it for every target), HOURS at most;
#                                               fewer targets than jobs: each runs on several
#                                               cores (libFuzzer's fork mode), its runs counted
#                                               over all of them
#   bash scripts/fuzz.sh seeds                  writes the seed corpora again with the save code
# Findings land in build-fuzz/findings/<target>/; a run's new inputs in build-fuzz/work/<target>/,
# never in the checked-in corpus (minimise and copy a finding there with its fix).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode="${1:-smoke}"
shift || true
# As many at once as there are free cores (all cores less the load of the last minute), at
# least one; FUZZ_JOBS sets the number.
free_cores() {
  awk -v n="$(nproc)" '{ f = n - int($1 + 0.5); print (f < 1 ? 1 : f) }' /proc/loadavg
}
jobs="${FUZZ_JOBS:-$(free_cores)}"
export VANTREL_CAMERA_INTERFACES="${VANTREL_CAMERA_INTERFACES:-Fake}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

targets() {
  if [ $# -gt 0 ]; then printf '%s\n' "$@"; return; fi
  for f in tests/fuzz/*_fuzz.cpp; do basename "$f" _fuzz.cpp; done
}

build_fuzz_tree() {
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVANTREL_FUZZ=ON -DVANTREL_WERROR=ON "${launcher[@]}" >/dev/null
  # The build takes every core: the load a test run before it leaves in the last minute's
  # average is no reason to compile one file at a time.
  cmake --build build-fuzz --target fuzz_all -j "${FUZZ_BUILD_JOBS:-$(nproc)}"
}

# run_target NAME SECONDS [RUNS] [WORKERS]: fuzzes NAME on a working copy of its corpus, for
# SECONDS or until RUNS runs, whichever comes first; with WORKERS > 1 in that many processes at
# once, which share the corpus (a finding ends them all).
run_target() {
  local name=$1 seconds=$2 runs=${3:-} workers=${4:-1}
  local work="build-fuzz/work/$name" found="build-fuzz/findings/$name"
  mkdir -p "$work" "$found"
  cp -n "tests/fuzz/corpus/$name"/* "$work"/ 2>/dev/null || true
  local fork=()
  [ "$workers" -gt 1 ] && fork=(-fork="$workers")
  "build-fuzz/tests/fuzz/fuzz_$name" "${fork[@]}" -max_total_time="$seconds" ${runs:+-runs="$runs"} -timeout=25 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$found/" "$work" \
    >"build-fuzz/findings/$name.log" 2>&1 || { echo "fuzz: $name found a fault:"; tail -40 "build-fuzz/findings/$name.log"; return 1; }
  report_target "$name" "no finding"
}

# report_target NAME WHAT: one line of a target's figures from its log: runs, runs a second,
# coverage (edges) and features.
report_target() {
  local log="build-fuzz/findings/$1.log"
  local runs rate cov ft
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  rate=$(grep -o 'exec/s: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  # Fork mode prints no final figures of its own: its last status line counts every worker's
  # runs and the seconds since the start (its exec/s is the last worker's alone).
  local last
  last=$(grep '^#[0-9]*: cov' "$log" | tail -1 || true)
  if [ -z "$runs" ] && [ -n "$last" ]; then
    runs=$(printf '%s\n' "$last" | grep -o '^#[0-9]*' | grep -o '[0-9]*')
    rate=$(printf '%s\n' "$last" | grep -o ' time: [0-9]*' | head -1 | awk -v r="$runs" '{ print ($2 > 0 ? int(r / $2) : "?") }')
  fi
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  printf 'fuzz: %-15s %12s runs %8s runs/s  cov %6s  ft %6s  %s\n' "$1" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
    "${ft:-?}" "$2"
}

case "$mode" in
smoke)
  seconds="${1:-10}"
  build_fuzz_tree
  status=0
  for t in $(targets); do run_target "$t" "$seconds" || status=1; done
  exit $status
  ;;
run)
  hours="${1:?run needs HOURS}"
  shift
  build_fuzz_tree
  seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')
  list=$(targets "$@")
  count=$(printf '%s\n' "$list" | wc -l)
  # Cores the targets leave free go to them: each target's share of the jobs, at least one.
  workers=$((jobs / count))
  [ "$workers" -ge 1 ] || workers=1
  pids=()
  for t in $list; do
    runs="${FUZZ_RUNS:-}"
    case "$t" in *=*) runs="${t#*=}"; t="${t%%=*}" ;; esac
    run_target "$t" "$seconds" "$runs" "$workers" &
    pids+=($!)
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 5; done
  done
  status=0
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  exit $status
  ;;
seeds)
  cmake --build build-test --target fuzz_seeds
  # Seeds are written over; inputs kept from findings stay beside them.
  build-test/tests/fuzz/fuzz_seeds "$root/tests/fuzz/corpus"
  ;;
*)
  echo "usage: scripts/fuzz.sh smoke [SECONDS] | run HOURS [TARGET...] | seeds" >&2
  exit 2
  ;;
esac
