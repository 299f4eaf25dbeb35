#!/usr/bin/env bash
# The automation object driven from outside the process by real clients: the program runs on
# the simulated camera on a private session bus of its own, and gdbus, busctl and a Python
# client call its members. A second private bus stands in for the system bus, to show that the
# program offers nothing there, and the program's sockets are checked for network listeners.
# Usage: automation_clients.sh <vantrel binary> <python client>
set -euo pipefail
program=$(realpath "$1")
client=$(realpath "$2")

if [ -z "${VANTREL_AUTOMATION_BUS:-}" ]; then
  export VANTREL_AUTOMATION_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
pid=
system_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$system_pid" ] && kill "$system_pid" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The stand-in system bus.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/system.address" 4>"$work/system.pid"
system_pid=$(cat "$work/system.pid")
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$work/system.address")

mkdir -p "$work/home" "$work/run" "$work/cwd"
chmod 700 "$work/run"
call() { gdbus call --session --dest Vantrel.Document --object-path /Document --method "$@"; }

# Starts the program and waits until its document answers.
start_program() {
  (cd "$work/cwd" && HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
    VANTREL_CAMERA_INTERFACES=Fake exec "$program") >"$work/program.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    call Vantrel.Document.GetSampleSize >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
    sleep 0.1
  done
  call Vantrel.Document.GetSampleSize >/dev/null || fail "no document answers"
}
start_program

# gdbus takes the argument types from the introspection data.
xml=$(gdbus introspect --session --dest Vantrel.Document --object-path /Document --xml)
grep -q '<method name="GetAstigmatsim">' <<<"$xml" || fail "GetAstigmatsim is not offered"
grep -q 'name="Vantrel.Document.DispatchId" value="75"' <<<"$xml" || fail "no dispatch ids"
out=$(call Vantrel.Document.GetWidth 0 50.0) || fail "GetWidth: $out"
[[ $out =~ ^\([0-9.e+-]+,\)$ ]] || fail "GetWidth answered $out"
if out=$(call Vantrel.Document.GetWidth 2 50.0 2>&1); then fail "axis 2 was accepted: $out"; fi
grep -q 'Vantrel.Document.Error.Code1001' <<<"$out" || fail "axis 2: $out"
grep -q 'Value out of the acceptable range (0...1).' <<<"$out" || fail "axis 2: $out"
call org.freedesktop.DBus.Properties.Set Vantrel.Document Averaging '<int16 4>' >/dev/null
[ "$(call org.freedesktop.DBus.Properties.Get Vantrel.Document Averaging)" = "(<int16 4>,)" ] ||
  fail "Averaging did not read back 4"

# busctl states the types itself.
[ "$(busctl --user get-property Vantrel.Document /Document Vantrel.Document Averaging)" = "n 4" ] ||
  fail "busctl read another averaging"
busctl --user set-property Vantrel.Document /Document Vantrel.Document Averaging n 1
[ "$(busctl --user call Vantrel.Document /Document Vantrel.Document SetFitWeighting bn true 3)" = "b false" ] ||
  fail "SetFitWeighting with order 3 was accepted"
if out=$(busctl --user -- call Vantrel.Document /Document Vantrel.Document GetProfileData nii 0 0 -5 2>&1); then
  fail "a negative count was accepted: $out"
fi
grep -q 'Error allocating the memory for array (Variant)' <<<"$out" || fail "negative count: $out"

# Nothing on the system bus, nothing listening on the network.
if gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner Vantrel.Document | grep -q true; then
  fail "the name is on the system bus"
fi
inodes=$(find /proc/"$pid"/fd -lname 'socket:*' -printf '%l\n' 2>/dev/null | sed 's/socket:\[\(.*\)\]/\1/' | sort -u)
for net in tcp tcp6 udp udp6; do
  [ -r /proc/net/$net ] || continue
  while read -r inode; do
    [ -n "$inode" ] || continue
    if awk -v i="$inode" 'NR > 1 && $10 == i { found = 1 } END { exit !found }' /proc/net/$net; then
      fail "the program holds a $net socket"
    fi
  done <<<"$inodes"
done

# The Python client: the members as a program drives them.
/usr/bin/python3 "$client" || fail "the Python client failed; program output: $(tail -n 20 "$work/program.log")"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"

# Beam propagation on the simulated camera's ten spots: the program again, with the simulated
# camera set to draw them. The first run ended in order and wrote its settings back; the ten
# spots are measured as a new user would, on a settings store of their own.
kill "$pid" && wait "$pid" 2>/dev/null || true
pid=
mkdir -p "$work/home/.config/Quorial"
cat >"$work/home/.config/Quorial/Vantrel.conf" <<'EOF'

[SimulatedCamera]
Pattern=TenSpots
M2=2.0
WaistDiameter=250
Wavelength=1064
PeakRate=45
Seed=7
EOF
start_program
/usr/bin/python3 "$client" TenSpots || fail "the ten-spot client failed; program output: $(tail -n 20 "$work/program.log")"
kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
echo "automation clients: all passed"
