#!/usr/bin/env bash
# Installs what is missing, builds the test tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test through CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DVANTREL_TESTS=ON -DVANTREL_SANITIZE=ON >/dev/null
cmake --build build-test -j "$jobs"
export VANTREL_CAMERA_INTERFACES=Fake
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A private session bus for the automation tests; nothing leaves this machine.
dbus-run-session -- ctest --test-dir build-test --output-on-failure -j "$jobs" "$@"
