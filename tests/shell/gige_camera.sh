#!/usr/bin/env bash
# A GigE Vision camera of a model outside the sensor table, end to end over the real protocol:
# Aravis' fake GigE Vision camera serves the description gige-camera.xml on the loopback
# interface, and the program, started with the GigE Vision interface and the camera's address
# only (no discovery), lists it, opens and configures it, streams its frames and measures them
# with the pixel size the camera states. The program is driven through its automation object on
# a private session bus.
# Usage: gige_camera.sh <vantrel binary> <GenICam file>
set -euo pipefail
program=$(realpath "$1")
xml=$(realpath "$2")

if [ -z "${VANTREL_GIGE_BUS:-}" ]; then
  export VANTREL_GIGE_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
camera_tool=$(command -v arv-fake-gv-camera-0.8) || fail "arv-fake-gv-camera-0.8 is missing (Debian package aravis-tools)"

work=$(mktemp -d)
pid=
camera_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$camera_pid" ] && kill "$camera_pid" 2>/dev/null && kill -CONT "$camera_pid" 2>/dev/null &&
    wait "$camera_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The camera's control port on the loopback interface, as /proc/net/udp writes it.
port='0100007F:0F74'
bound_by() { # the inodes of the sockets bound to the control port
  awk -v p="$port" '$2 == p { print $10 }' /proc/net/udp
}
# Another test camera still on the port would answer in place of ours: wait for it to go.
for _ in $(seq 1 300); do
  [ -z "$(bound_by)" ] && break
  sleep 0.2
done
[ -z "$(bound_by)" ] || fail "the loopback camera port 3956 stays in use by another process"

# A serial number of this run only, so that the camera listed is known to be this one.
serial=$((100000 + $$ % 900000))
# Starts the test camera with the description $1 and waits until it listens.
start_camera() {
  "$camera_tool" -i 127.0.0.1 -s "$serial" -g "$1" >>"$work/camera.log" 2>&1 &
  camera_pid=$!
  local ready=0
  for _ in $(seq 1 600); do
    kill -0 "$camera_pid" 2>/dev/null || fail "the test camera ended: $(cat "$work/camera.log")"
    for inode in $(bound_by); do
      if find /proc/"$camera_pid"/fd -lname "socket:\[$inode\]" 2>/dev/null | grep -q .; then ready=1; fi
    done
    [ "$ready" = 1 ] && break
    sleep 0.1
  done
  [ "$ready" = 1 ] || fail "the test camera does not listen on 127.0.0.1: $(cat "$work/camera.log")"
}
start_camera "$xml"

mkdir -p "$work/home" "$work/run" "$work/cwd"
chmod 700 "$work/run"
call() { gdbus call --session --dest Vantrel.Document --object-path /Document --method "$@"; }
get() { call org.freedesktop.DBus.Properties.Get Vantrel.Document "$1"; }
set_property() { call org.freedesktop.DBus.Properties.Set Vantrel.Document "$1" "$2" >/dev/null; }
number() { sed -E 's/^\(<?(int16 |uint16 |int32 )?([-0-9.e+]+)>?,\)$/\2/' <<<"$1"; }
# Whether a number lies in [lo, hi].
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }
# Switches collection on and waits up to $1 tenths of a second for a frame analysed after it.
frame_analysed() {
  set_property GlobalDataCollection '<true>'
  set_property ComputationsDone '<false>'
  for _ in $(seq 1 "$1"); do
    [ "$(get ComputationsDone)" = "(<true>,)" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
    sleep 0.1
  done
  return 1
}

# A second address where no camera answers (nothing listens on 127.0.0.9): it is asked at every
# listing without holding any call, and said once.
silent=127.0.0.9
(cd "$work/cwd" && HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
  VANTREL_CAMERA_INTERFACES=GigEVision VANTREL_CAMERA_ADDRESSES=127.0.0.1,$silent exec "$program") \
  >"$work/program.log" 2>&1 &
pid=$!
for _ in $(seq 1 1200); do
  call Vantrel.Document.GetSampleSize >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
  sleep 0.1
done
call Vantrel.Document.GetSampleSize >/dev/null || fail "no document answers: $(cat "$work/program.log")"

# Listed as Camera Selection lists it: the model name as its caption, the camera's serial.
name="Model VX-160M; S/N: $serial"
list=$(call Vantrel.Document.GetCameraList) || fail "GetCameraList: $list"
[ "$list" = "(['$name'],)" ] || fail "the camera list is $list, not ['$name']: $(cat "$work/program.log")"
out=$(call Vantrel.Document.SelectCamera "'$name'") || fail "SelectCamera: $out"
[ "$out" = "(true,)" ] || fail "SelectCamera answered $out: $(cat "$work/program.log")"

# The pixel pitch is the camera's own 5.5 µm (magnification 1).
pitch=$(number "$(call Vantrel.Document.GetSampleSize)")
within "$pitch" 5.4999 5.5001 || fail "the sample size is $pitch µm, not the camera's 5.5 µm"

# Gain in dB and exposure in ms reach the camera's Gain and ExposureTime.
set_property CameraGain '<int16 0>'
set_property CameraExposure '<10.0>'
exposure=$(number "$(get CameraExposure)")
within "$exposure" 9.999 10.001 || fail "the exposure reads $exposure ms"

# Frames stream and are analysed: a new analysis after collection starts.
set_property AcquisitionMode '<int16 0>'
frame_analysed 600 || fail "no frame was analysed: $(cat "$work/program.log")"

# The 160 x 120 frame measured in the camera's 5.5 µm pixels; its 16-bit pixels arrive shifted
# into 0..4095, so the frame at 10 ms and 0 dB is not saturated.
for axis in 0 1; do
  pixels=$([ "$axis" = 0 ] && echo 160 || echo 120)
  size=$(number "$(call Vantrel.Document.GetTotalSize "$axis")")
  [ "$size" = $((pixels * 55 / 10)) ] || fail "the beam area is $size µm on axis $axis, not $pixels pixels of 5.5 µm"
done
[ "$(call Vantrel.Document.IsSaturated)" = "(false,)" ] || fail "the frame is saturated"
# The test camera draws diagonal stripes, not a beam, which the beam tracking does not take for
# one: the last frame is measured in the whole frame instead. The stripes' centroid lies near the
# frame's middle, at 80, 60 pixels of 5.5 µm.
set_property GlobalDataCollection '<false>'
set_property AutoTracking '<false>'
call Vantrel.Document.Recompute >/dev/null
cx=$(number "$(call Vantrel.Document.GetCenter 0)")
cy=$(number "$(call Vantrel.Document.GetCenter 1)")
within "$cx" $((60 * 55 / 10)) $((100 * 55 / 10)) || fail "the centroid x is $cx µm, not near 80 pixels of 5.5 µm"
within "$cy" $((40 * 55 / 10)) $((80 * 55 / 10)) || fail "the centroid y is $cy µm, not near 60 pixels of 5.5 µm"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"

# No camera call holds the program for long: each call below is timed, and one that took
# longer than this (Aravis alone waits 2.5 s for a camera that does not answer) fails. The
# bound is wide: a call to the program itself takes a few milliseconds.
slow=1.5
timed() { # runs "$@", fails when it took longer than $slow seconds; its output in $out
  local t0 t1
  t0=$(date +%s.%N)
  out=$("$@" 2>&1) && rc=0 || rc=$?
  t1=$(date +%s.%N)
  within "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" 0 "$slow" ||
    fail "'$*' took $(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') s: $(tail -5 "$work/program.log")"
  return $rc
}
# Waits, every call timed, until collection has switched itself off with the camera gone.
collection_goes_off() {
  for _ in $(seq 1 150); do
    timed get GlobalDataCollection || fail "GlobalDataCollection: $out"
    [ "$out" = "(<false>,)" ] && return 0
    timed call Vantrel.Document.GetCameraList || true
    sleep 0.1
  done
  return 1
}
said_once() { # the number of times the log says the camera stopped answering
  grep -c 'does not answer: it was closed' "$work/program.log" || true
}

# The camera's process is killed while it streams: the program finds out without holding any
# call, says so once, and leaves collection off; switching it on answers the camera's code.
frame_analysed 600 || true
kill -9 "$camera_pid"
wait "$camera_pid" 2>/dev/null || true
camera_pid=
collection_goes_off || fail "collection stays on with the camera gone: $(tail -5 "$work/program.log")"
timed set_property GlobalDataCollection '<true>' && fail "collection went on without a camera"
grep -q 'Error.Code1006' <<<"$out" || fail "switching collection on answered '$out', not the camera's refusal 1006"
[ "$(said_once)" = 1 ] || fail "the lost camera is said $(said_once) times: $(grep -i camera "$work/program.log")"
# Found by the frame it did not send or by the start of the next one it did not take, not by
# the control connection's heartbeat seconds later.
grep -q -E "camerakit: the camera 127.0.0.1 (does not answer while a frame is awaited|has not answered within [0-9]+ ms \(Feature 'AcquisitionStart'\))" "$work/program.log" ||
  fail "the lost camera was not found by its missing frame: $(grep -i camera "$work/program.log")"
timed call Vantrel.Document.GetCameraList || fail "GetCameraList: $out"
[ "$out" = "(@as [],)" ] || fail "a camera is listed after it went: $out"

# A camera whose pixel is not square is left out, and the log says why.
oblong="$work/oblong.xml"
sed '/<Float Name="SensorPixelHeight"/,/<\/Float>/ s/5\.5/7.0/g' "$xml" >"$oblong"
start_camera "$oblong"
timed call Vantrel.Document.GetCameraList || fail "GetCameraList: $out"
[ "$out" = "(@as [],)" ] || fail "a camera with an oblong pixel is listed: $out"
grep -q 'vantrel.camera: Camera model VX-160M is not used: its pixel of 5.5 x 7 µm is not square' "$work/program.log" ||
  fail "the left-out camera's reason is not in the log: $(grep -i camera "$work/program.log")"
kill "$camera_pid"
wait "$camera_pid" 2>/dev/null || true
camera_pid=
for _ in $(seq 1 300); do
  [ -z "$(bound_by)" ] && break
  sleep 0.1
done

# The camera started again comes back through Camera Selection and streams; while another
# connection controls it (a GigE Vision camera takes one controller), it is left out at once,
# said once, and no listing waits for it.
start_camera "$xml"
python3 - "$work/holder" <<'PY' &
import os, socket, struct, sys, time
# Takes the camera's control channel privilege (register 0x0A00) and keeps it with heartbeats
# until its flag file goes, then leaves control.
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.5)
def command(code, payload, request):
    s.sendto(struct.pack(">BBHHH", 0x42, 1, code, len(payload), request) + payload, ("127.0.0.1", 3956))
    return s.recv(600)
ack = command(0x82, struct.pack(">II", 0x0A00, 2), 1)
open(sys.argv[1], "w").write("held" if ack[:2] == b"\0\0" else "refused")
request = 2
while os.path.exists(sys.argv[1]):
    try: command(0x80, struct.pack(">I", 0x0A00), request)
    except socket.timeout: pass
    request += 1
    time.sleep(0.3)
command(0x82, struct.pack(">II", 0x0A00, 0), request)
PY
holder_pid=$!
for _ in $(seq 1 100); do [ -s "$work/holder" ] && break; sleep 0.1; done
[ "$(cat "$work/holder" 2>/dev/null)" = held ] || fail "the test could not take control of the camera"
for _ in 1 2 3; do
  timed call Vantrel.Document.GetCameraList || fail "GetCameraList: $out"
  [ "$out" = "(@as [],)" ] || fail "a camera controlled by another connection is listed: $out"
done
[ "$(grep -c 'the GigE Vision camera at 127.0.0.1 is controlled by another connection: it is not listed' "$work/program.log")" = 1 ] ||
  fail "the camera controlled elsewhere is not said once: $(grep -i camerakit "$work/program.log")"
rm -f "$work/holder"
wait "$holder_pid" || fail "the test's controller did not leave control"
timed call Vantrel.Document.GetCameraList || fail "GetCameraList: $out"
[ "$out" = "(['$name'],)" ] || fail "the camera started again is listed as $out"
out=$(call Vantrel.Document.SelectCamera "'$name'") || fail "SelectCamera: $out"
[ "$out" = "(true,)" ] || fail "SelectCamera answered $out after the restart: $(tail -5 "$work/program.log")"
frame_analysed 600 || fail "no frame after the camera came back: $(tail -5 "$work/program.log")"
[ "$(said_once)" = 1 ] || fail "the lost camera is said $(said_once) times"

# The camera's process stopped while it streams (a camera that hangs) is taken as gone without
# holding any call, and said once. Continued, it never learnt that its controller left: it is
# still acquiring, and streams to where the old connection's stream was until its acquisition
# stops. Camera Selection brings it back with frames.
kill -STOP "$camera_pid"
collection_goes_off || fail "collection stays on with the camera stopped: $(tail -5 "$work/program.log")"
[ "$(said_once)" = 2 ] || fail "the stopped camera is said $(($(said_once) - 1)) times: $(grep -i camera "$work/program.log")"
kill -CONT "$camera_pid"
listed=0
for _ in $(seq 1 100); do
  timed call Vantrel.Document.GetCameraList || fail "GetCameraList: $out"
  [ "$out" = "(['$name'],)" ] && { listed=1; break; }
  sleep 0.1
done
[ "$listed" = 1 ] || fail "the continued camera is listed as $out: $(tail -5 "$work/program.log")"
out=$(call Vantrel.Document.SelectCamera "'$name'") || fail "SelectCamera: $out"
[ "$out" = "(true,)" ] || fail "SelectCamera answered $out after the camera continued: $(tail -5 "$work/program.log")"
frame_analysed 300 || fail "no frame after the stopped camera continued: $(tail -5 "$work/program.log")"
set_property GlobalDataCollection '<false>'
[ "$(said_once)" = 2 ] || fail "the lost cameras are said $(said_once) times, not twice"
[ "$(grep -c "no GigE Vision camera answers at $silent" "$work/program.log")" = 1 ] ||
  fail "the silent address is not said once: $(grep -i camerakit "$work/program.log")"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
echo "PASS: $name streamed and measured, centroid at $cx, $cy µm; lost, said once, left out and back; stopped and back"
