#!/usr/bin/env bash
# Installs what is missing, builds the test tree with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer and runs every test through CTest (the fuzz targets' corpora are
# replayed as tests of their own). Exits non-zero on any failure. Options, before any CTest
# arguments:
#   --fuzz-smoke   also builds the fuzz targets with clang and runs each briefly on its corpus
#   --tsan         also builds the threaded tests (camera kit, acquisition, multiple samples,
#                  the acquisition road) with ThreadSanitizer in build-tsan and runs them
# Warnings are errors in these trees (never in the Release build of scripts/run.sh). CI checks
# the sources' format first and passes both options (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_smoke=0
tsan=0
while [ $# -gt 0 ]; do
  case "$1" in
  --fuzz-smoke) fuzz_smoke=1; shift ;;
  --tsan) tsan=1; shift ;;
  *) break ;;
  esac
done
bash scripts/setup.sh
jobs=$(nproc)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DVANTREL_TESTS=ON -DVANTREL_SANITIZE=ON -DVANTREL_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build build-test -j "$jobs"
export VANTREL_CAMERA_INTERFACES=Fake
# Leaks are reported; the ones that belong to the toolkit and the system libraries under it are
# named one by one in the suppression file.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A private session bus for the automation tests; nothing leaves this machine.
dbus-run-session -- ctest --test-dir build-test --output-on-failure -j "$jobs" "$@"

if [ "$tsan" = 1 ]; then
  threaded=(camerakit_tests acquisition_tests sample_tests views_tests)
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DVANTREL_TESTS=ON -DVANTREL_TSAN=ON -DVANTREL_WERROR=ON "${launcher[@]}" >/dev/null
  cmake --build build-tsan -j "$jobs" --target "${threaded[@]}"
  # Races are failures; the libraries' own are named in the suppression file. A library under
  # the acquisition road test forks while threads run, which ThreadSanitizer would end there.
  TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:second_deadlock_stack=1:suppressions=$(pwd)/tests/tsan.supp" \
    dbus-run-session -- ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R "^($(IFS='|'; echo "${threaded[*]}"))\$"
fi

if [ "$fuzz_smoke" = 1 ]; then
  bash scripts/fuzz.sh smoke "${FUZZ_SMOKE_SECONDS:-10}"
fi
