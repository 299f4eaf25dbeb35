#!/usr/bin/env bash
# Installs what is missing, builds a Release tree and starts Vantrel on its simulated camera.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target vantrel
# Only the in-process simulated camera: no camera discovery on the network.
export VANTREL_CAMERA_INTERFACES="${VANTREL_CAMERA_INTERFACES:-Fake}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting Vantrel on a virtual X server (xvfb-run)" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build-release/src/vantrel "$@"
fi
exec build-release/src/vantrel "$@"
