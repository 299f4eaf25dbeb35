#!/usr/bin/env bash
# Soak run: the program on its simulated camera in Analysis mode with every kind of window
# open (video, profile, 3D profile, 2D contour, beam statistics, time statistics, pointing,
# notes, K factor), tiled so that every one of them draws, for MINUTES minutes. The beam
# statistics window shows the widths at the four clip levels, centroid, peak, irradiance and
# the pointing rows with the Value, Mean, Minimum, Maximum and Standard Deviation columns, and
# logs every sample to a file with date and time, set through its Parameters dialog as a user
# does. Resident memory and CPU time are sampled every SOAK_INTERVAL seconds (default 10), and
# the memory slope after the warm-up (the first fifth of the run, at least one minute) is
# printed in MB a minute, with the size of the log written.
#
# A log file takes at most 16,383 samples, about 27 minutes at the highest update rate: every
# SOAK_LOG_ROTATE seconds (default 900) the log file is taken away and the Parameters dialog
# confirmed again, which starts a new file, so that logging never stops.
#
# Usage: scripts/soak.sh MINUTES [program]   (default program: build-release/src/vantrel)
# The program runs under its own Xvfb display (SOAK_DISPLAY, default :97) and a private session
# bus, with a private home and temporary directory; the samples go to SOAK_LOG when set.
# SOAK_WRAPPER runs the program under a tool (e.g. "heaptrack -o /tmp/soak"); the samples are
# then those of the program, the wrapper's child.
set -euo pipefail
minutes=${1:?usage: soak.sh MINUTES [program]}
program=$(realpath "${2:-$(dirname "$0")/../build-release/src/vantrel}")
interval=${SOAK_INTERVAL:-10}
display=${SOAK_DISPLAY:-:97}
rotate=${SOAK_LOG_ROTATE:-900}
read -r -a wrapper <<<"${SOAK_WRAPPER:-}"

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
  LIBGL_ALWAYS_SOFTWARE=1 VANTREL_CAMERA_INTERFACES=Fake exec "${wrapper[@]}" "$program") >"$work/program.log" 2>&1 &
pid=$!
call() { gdbus call --session --dest Vantrel.Document --object-path /Document --method "$@"; }
for _ in $(seq 1 600); do
  call Vantrel.Document.GetSampleSize >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || { echo "soak: the program ended: $(cat "$work/program.log")" >&2; exit 1; }
  sleep 0.1
done
# The process that owns the automation name is the program (under a wrapper, the wrapper's
# child): its memory is the one sampled.
prog=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID Vantrel.Document | sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
[ -n "$prog" ] || { echo "soak: the program's process cannot be found" >&2; exit 1; }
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
    for w in $(xdotool search --onlyvisible --pid "$prog" --name 'Vantrel' 2>/dev/null); do
      [ "$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/ {split($2, g, "x"); print g[1]}')" -ge 800 ] 2>/dev/null &&
        xdotool windowfocus --sync "$w" 2>/dev/null && return 0
    done
    sleep 0.2
  done
  echo "soak: the main window cannot be found" >&2
  return 1
}
keys() {
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.15
  done
}
dialog_open() { xdotool search --onlyvisible --name 'Beam Statistics Parameters' >/dev/null 2>&1; }
# The Parameters command of the active window (the beam statistics window), from the Options
# menu; waits for its dialog.
open_parameters() {
  focus_main
  keys alt+o p
  for _ in $(seq 1 100); do
    dialog_open && return 0
    sleep 0.1
  done
  echo "soak: the beam statistics Parameters dialog did not open" >&2
  return 1
}
close_parameters() {
  keys Return
  for _ in $(seq 1 100); do
    dialog_open || return 0
    sleep 0.1
  done
  echo "soak: the beam statistics Parameters dialog did not close" >&2
  return 1
}

# The beam statistics window comes last, so that it stays the active window for its Parameters
# command, and after the pointing window, so that the pointing rows can be chosen.
for key in F2 F5 F6 F8 F11 F12 shift+F12 F7; do
  focus_main
  xdotool key "$key"
  sleep 1
done
# The dialog in its keyboard order, from the first width row (13.5 %): 36.8, 50.0 and 60.7 %,
# User (left out), centroid, peak, irradiance, position, angle, radius, the statistics mode
# (Continuous), the Value column (on), Mean, Minimum, Maximum, Standard Deviation, the two
# limit columns (left out), the log output (None; the arrow key goes on to File), the log path,
# its browse button, the delimiter (Comma), Date and Time.
beamlog=$work/soak.kzl
open_parameters
keys space Tab space Tab space Tab space Tab Tab space Tab space Tab space Tab space Tab space Tab space \
  Tab Tab Tab space Tab space Tab space Tab space Tab Tab Tab Down Tab
xdotool type "$beamlog"
keys Tab Tab Tab space Tab space
close_parameters
focus_main
keys alt+w t
sleep 5
[ -s "$beamlog" ] || { echo "soak: the beam statistics window does not log to $beamlog" >&2; exit 1; }
logged=0
rotated=$(date +%s)
# Takes the full log away and starts a new one (the same path: no question about an existing
# file); the dialog's OK also starts the statistics again.
rotate_log() {
  logged=$((logged + $(wc -l <"$beamlog")))
  rm -f "$beamlog"
  open_parameters
  close_parameters
  rotated=$(date +%s)
}

echo "# seconds rss_kB cpu_ticks" >"$log"
ticks=$(getconf CLK_TCK)
start=$(date +%s)
end=$((start + minutes * 60))
while [ "$(date +%s)" -lt "$end" ]; do
  kill -0 "$prog" 2>/dev/null || { echo "soak: the program ended early" >&2; cat "$work/program.log" >&2; exit 1; }
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$prog/status")
  cpu=$(awk '{print $14 + $15}' "/proc/$prog/stat")
  echo "$(($(date +%s) - start)) $rss $cpu" >>"$log"
  [ $(($(date +%s) - rotated)) -ge "$rotate" ] && rotate_log
  sleep "$interval"
done
logged=$((logged + $(wc -l <"$beamlog")))

# Least-squares slope of the resident memory after the warm-up, and the CPU share.
awk -v total=$((minutes * 60)) -v ticks="$ticks" -v logged="$logged" '
  /^#/ { next }
  { t[n] = $1; r[n] = $2 / 1024.0; c[n] = $3; n++ }
  END {
    warm = total / 5; if (warm < 60) warm = 60
    for (i = 0; i < n; i++) if (t[i] >= warm) { sx += t[i]; sy += r[i]; sxx += t[i] * t[i]; sxy += t[i] * r[i]; m++; if (!f) f = i + 1 }
    if (m < 2) { print "soak: too short a run for a slope"; exit 1 }
    slope = (m * sxy - sx * sy) / (m * sxx - sx * sx) * 60
    first = f - 1
    cpu = (c[n - 1] - c[first]) / ticks / (t[n - 1] - t[first]) * 100
    printf "soak: %d samples after %d s warm-up; RSS %.1f -> %.1f MB; slope %.3f MB/min; CPU %.1f %%; %d lines logged\n", m, warm, r[first], r[n - 1], slope, cpu, logged
  }' "$log"
