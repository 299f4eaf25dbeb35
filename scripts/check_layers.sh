#!/usr/bin/env bash
# Fails when a lower layer includes a header of a higher one. The layers, lowest first:
#   platform (types, core, mirovex, camerakit, ui) <- framework <- document <- views <- shell
# Inside platform, the beam library, the camera kit and the widget-free core never include the
# widget-side platform/ui.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
cd "$src"
grep -rE --include='*.h' --include='*.cpp' --include='*.in' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . |
awk '
BEGIN { r["platform"] = 0; r["framework"] = 1; r["document"] = 2; r["views"] = 3; r["shell"] = 4; bad = 0 }
{
    file = $0; sub(/^\.\//, "", file); sub(/:.*/, "", file)
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    own = file; sub(/\/.*/, "", own)
    other = inc; sub(/\/.*/, "", other)
    if (!(own in r) || !(other in r)) next
    if (r[other] > r[own]) { print "layer violation: " file " includes " inc > "/dev/stderr"; bad = 1 }
    if (own == "platform" && file !~ /^platform\/ui\// && inc ~ /^platform\/ui\//) {
        print "layer violation: " file " includes the widget layer " inc > "/dev/stderr"; bad = 1
    }
}
END { if (!bad) print "layers: every include points down"; exit bad }'
