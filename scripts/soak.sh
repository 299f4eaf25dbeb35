#!/usr/bin/env bash
# Soak run: the program on its simulated camera in Analysis mode with every kind of window
# open (video, profile, 3D profile, 2D contour, beam statistics, time statistics, pointing,
# notes, K factor) for MINUTES minutes; its resident memory and CPU time are sampled every
# SOAK_INTERVAL seconds (default 10), and the memory slope after the warm-up (the first fifth
# of the run, at least one minute) is printed in MB a minute.
#
# Usage: scripts/soak.sh MINUTES [program]   (default program: build-release/src/vantrel)
# The program runs under its own Xvfb display (SOAK_DISPLAY, default :97) and a private session
# bus, with a private home and temporary directory; the samples go to SOAK_LOG when set.
set -euo pipefail
minutes=${1:?usage: soak.sh MINUTES [program]}
program=$(realpath "${2:-$(dirname "$0")/../build-release/src/vantrel}")
interval=${SOAK_INTERVAL:-10}
display=${SOAK_DISPLAY:-:97}

if [ -z "${VANTREL_SOAK_BUS:-}" ]; then
  export VANTREL_SOAK_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
for tool in Xvfb xdotool gdbus; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
log=${SOAK_LOG:-$work/samples.txt}

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/home" "$work/run" "$work/tmp"
chmod 700 "$work/run"
(cd "$work" && HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb \
  LIBGL_ALWAYS_SOFTWARE=1 VANTREL_CAMERA_INTERFACES=Fake exec "$program") >"$work/program.log" 2>&1 &
pid=$!
call() { gdbus call --session --dest Vantrel.Document --object-path /Document --method "$@"; }
for _ in $(seq 1 600); do
  call Vantrel.Document.GetSampleSize >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || { echo "soak: the program ended: $(cat "$work/program.log")" >&2; exit 1; }
  sleep 0.1
done
set_property() {
  gdbus call --session --dest Vantrel.Document --object-path /Document \
    --method org.freedesktop.DBus.Properties.Set Vantrel.Document "$1" "$2" >/dev/null
}
set_property AcquisitionMode '<int16 0>'
set_property GlobalDataCollection '<true>'

# Every kind of window, opened by its key in the main window (no window manager: the main
# window is given the keyboard directly).
# The splash may still be up for a while: the window that takes the focus is the main one.
focus_main() {
  for _ in $(seq 1 100); do
    for w in $(xdotool search --onlyvisible --pid "$pid" --name 'Vantrel' 2>/dev/null); do
      [ "$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {split($2, g, "x"); print g[1]}')" -ge 800 ] 2>/dev/null &&
        xdotool windowfocus --sync "$w" 2>/dev/null && return 0
    done
    sleep 0.2
  done
  echo "soak: the main window cannot be found" >&2
  return 1
}
for key in F2 F5 F6 F7 F8 F11 F12 shift+F12; do
  focus_main
  xdotool key "$key"
  sleep 1
done

echo "# seconds rss_kB cpu_ticks" >"$log"
ticks=$(getconf CLK_TCK)
start=$(date +%s)
end=$((start + minutes * 60))
while [ "$(date +%s)" -lt "$end" ]; do
  kill -0 "$pid" 2>/dev/null || { echo "soak: the program ended early" >&2; cat "$work/program.log" >&2; exit 1; }
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  cpu=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  echo "$(($(date +%s) - start)) $rss $cpu" >>"$log"
  sleep "$interval"
done

# Least-squares slope of the resident memory after the warm-up, and the CPU share.
awk -v total=$((minutes * 60)) -v ticks="$ticks" '
  /^#/ { next }
  { t[n] = $1; r[n] = $2 / 1024.0; c[n] = $3; n++ }
  END {
    warm = total / 5; if (warm < 60) warm = 60
    for (i = 0; i < n; i++) if (t[i] >= warm) { sx += t[i]; sy += r[i]; sxx += t[i] * t[i]; sxy += t[i] * r[i]; m++; if (!f) f = i + 1 }
    if (m < 2) { print "soak: too short a run for a slope"; exit 1 }
    slope = (m * sxy - sx * sy) / (m * sxx - sx * sx) * 60
    first = f - 1
    cpu = (c[n - 1] - c[first]) / ticks / (t[n - 1] - t[first]) * 100
    printf "soak: %d samples after %d s warm-up; RSS %.1f -> %.1f MB; slope %.3f MB/min; CPU %.1f %%\n", m, warm, r[first], r[n - 1], slope, cpu
  }' "$log"
