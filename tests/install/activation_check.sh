#!/usr/bin/env bash
# On the session bus it runs in: calls the automation name, then checks that the process that
# answered is `$1 -Automation`, and ends it.
set -euo pipefail
gdbus call --session --timeout 60 --dest Vantrel.Document --object-path / \
    --method org.freedesktop.DBus.Peer.Ping >/dev/null
reply=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID Vantrel.Document)
pid=$(awk '{print $2}' <<<"$reply" | tr -dc 0-9)
args=$(tr '\0' ' ' </proc/"$pid"/cmdline)
kill "$pid"
# It ends in order and writes its settings back: wait (at most 10 s) until it is gone, so the
# caller's clean-up does not race its last writes.
for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
[ "$args" = "$1 -Automation " ] || { echo "activation started: $args" >&2; exit 1; }
