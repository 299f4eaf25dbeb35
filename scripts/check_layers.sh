#!/usr/bin/env bash
# Fails when a lower layer includes a header of a higher one. The layers, lowest first:
#   platform (types, core, mirovex, camerakit, ui) <- framework <- document <- views <- shell
# Inside platform, the beam library, the camera kit and the widget-free core never include the
# widget-side platform/ui.
#
# With a second argument, a file listing paths under src/ one a line (the sources of the
# libraries that show nothing), also fails when one of those files includes a Qt header that is
# not Qt Core's, or a header of this project that is neither in the list nor in the widget-free
# platform (types, core, mirovex, camerakit). A widget header cannot reach such a library
# through another header either: every header it includes is checked by the same rule. A piece
# of a source kept beside it (a vector kernel's body, `#include "name.inc"`) is checked as part of
# that source.
# The third argument, optional, is Qt Core's include folder (found next to qglobal.h otherwise).
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
list="${2:-}"
qtcore="${3:-}"
cd "$src"
grep -rE --include='*.h' --include='*.cpp' --include='*.in' --include='*.inc' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . |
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

[ -n "$list" ] || exit 0
if [ -z "$qtcore" ]; then
    qglobal=$(find /usr/include -path '*/QtCore/qglobal.h' -print -quit 2>/dev/null || true)
    [ -n "$qglobal" ] || { echo "widget-free: Qt Core's headers not found" >&2; exit 1; }
    qtcore=$(dirname "$qglobal")
fi
bad=0
checked=0
pieces=()
check_includes() {
    local file=$1 inc name
    [ -f "$file" ] || { echo "widget-free: $file is listed but missing" >&2; bad=1; return; }
    checked=$((checked + 1))
    while IFS= read -r inc; do
        case "$inc" in
        '"'*)
            name=${inc#\"}; name=${name%\"}
            case "$name" in
            */*) ;;
            *) if [ -f "$(dirname "$file")/$name" ]; then pieces+=("$(dirname "$file")/$name"); continue; fi ;;
            esac
            case "$name" in
            platform/types/* | platform/core/* | platform/mirovex/* | platform/camerakit/*) ;;
            *) grep -qxF "$name" "$list" || {
                echo "widget-free: $file includes $name, which is not widget-free" >&2; bad=1; } ;;
            esac ;;
        '<Q'*)
            name=${inc#<}; name=${name%>}
            name=${name#QtCore/}
            [ -f "$qtcore/$name" ] || { echo "widget-free: $file includes <$name>, not a Qt Core header" >&2; bad=1; } ;;
        esac
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<][^">]*[">]).*/\1/p' "$file")
}
while IFS= read -r file; do
    [ -n "$file" ] || continue
    check_includes "$file"
done < "$list"
# The pieces, each once.
mapfile -t pieces < <(printf '%s\n' "${pieces[@]}" | sort -u | sed '/^$/d')
for file in "${pieces[@]}"; do check_includes "$file"; done
[ "$bad" = 0 ] && echo "widget-free: $checked files include Qt Core and widget-free headers only"
exit "$bad"
