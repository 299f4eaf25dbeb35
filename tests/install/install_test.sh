#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks what the desktop sees of it: the
# copyright, changelog, manual page and AppStream metainfo are there (the metainfo validates, the
# Debian package of the tree passes lintian without an error), the desktop entry validates, the
# MIME database names the program's types for a data file, a configuration file and a data file
# without its extension (by the header's signature), and the D-Bus service starts the installed
# program for automation.
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/vantrel" ] || fail "no program in $prefix/bin"
[ -f "$prefix/share/icons/hicolor/scalable/apps/vantrel.svg" ] || fail "no icon"

desktop-file-validate "$prefix/share/applications/vantrel.desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=vantrel %f' "$prefix/share/applications/vantrel.desktop" || fail "desktop entry's Exec"

service="$prefix/share/dbus-1/services/Vantrel.Document.service"
[ -f "$service" ] || fail "no D-Bus service file"
grep -qx 'Name=Vantrel.Document' "$service" || fail "service name"
grep -qx "Exec=$prefix/bin/vantrel -Automation" "$service" || fail "service Exec: $(grep Exec "$service")"

# What a Debian system asks of the package: copyright and changelog, the manual page of the
# command line, AppStream metainfo that validates.
doc="$prefix/share/doc/vantrel"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" \
    || fail "no machine-readable copyright file"
# Read whole before grep looks: grep -q stops early, and the writer's broken pipe would fail the
# pipeline under pipefail.
changelog=$(zcat "$doc/changelog.gz")
grep -q '^vantrel (' <<<"${changelog%%$'\n'*}" || fail "no changelog"
page="$prefix/share/man/man1/vantrel.1.gz"
for word in '\\-Automation' VANTREL_CAMERA_INTERFACES '\\fIfile\\fR'; do
    zgrep -q -- "$word" "$page" || fail "the manual page does not tell of $word"
done
appstreamcli validate --no-net "$prefix/share/metainfo/com.quorial.vantrel.metainfo.xml" >/dev/null \
    || fail "the metainfo does not validate: $(appstreamcli validate --no-net "$prefix/share/metainfo/com.quorial.vantrel.metainfo.xml")"

# The Debian package of the same tree: lintian finds no error in it.
debs=$(mktemp -d)
trap 'rm -rf "$prefix" "$debs"' EXIT
(cd "$debs" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$debs" >/dev/null) || fail "cpack made no package"
deb=$(ls "$debs"/*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q '/usr/share/doc/vantrel/copyright$' <<<"$contents" || fail "the package has no copyright file"
errors=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep '^E:' || true)
[ -z "$errors" ] || fail "lintian: $errors"

update-mime-database "$prefix/share/mime" 2>/dev/null
files=$(mktemp -d)
trap 'rm -rf "$prefix" "$debs" "$files"' EXIT
# A data file's and a configuration file's header: the 32-byte signature, the version, the view
# count and a reserved word, as the container writes them.
header() { printf '%s' "$1"; head -c $((32 - ${#1})) /dev/zero; printf '\x04\x00\x04\x00\x01\x00\x00\x00'; }
header ZVD >"$files/beam.zvd"
header ZVC >"$files/setup.zvc"
cp "$files/beam.zvd" "$files/renamed"
query() { XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_DATA_HOME="$files/none" XDG_CURRENT_DESKTOP=GNOME \
    xdg-mime query filetype "$1"; }
for row in "beam.zvd application/x-vantrel-data" "setup.zvc application/x-vantrel-config" \
           "renamed application/x-vantrel-data"; do
    set -- $row
    got=$(query "$files/$1")
    [ "$got" = "$2" ] || fail "$1 is $got, expected $2"
done

# A client calling the name on a private session bus that reads the prefix's services starts the
# installed program for automation.
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$debs" "$files" "$home"' EXIT
XDG_DATA_DIRS="$prefix/share:/usr/share" HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    VANTREL_CAMERA_INTERFACES=Fake dbus-run-session -- bash "$(dirname "$0")/activation_check.sh" "$prefix/bin/vantrel" \
    || fail "the service did not start the installed program for automation"
echo "install: tree, documents, manual page, metainfo, package, desktop entry, MIME types, service file and activation are right"
