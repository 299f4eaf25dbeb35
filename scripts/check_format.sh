#!/usr/bin/env bash
# The C++ sources follow .clang-format, checked with Debian's clang-format. With a revision, the
# files changed since it (committed or not); without one, every tracked source, which CI checks:
# the tree is kept formatted, so any file this finds is one a change left unformatted.
# Usage: check_format.sh [REVISION]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed" >&2; exit 1; }
patterns=('*.cpp' '*.h' '*.cpp.in')
if [ $# -gt 0 ]; then
  mapfile -t files < <({ git diff --name-only --diff-filter=d "$1" -- "${patterns[@]}"
                         git ls-files --others --exclude-standard -- "${patterns[@]}"; } | sort -u)
else
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
fi
# Only files that are there: a deletion not yet committed is still listed.
present=()
for f in "${files[@]}"; do [ -f "$f" ] && present+=("$f"); done
[ ${#present[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run --Werror "${present[@]}"; then
  echo "check_format: the files above do not follow .clang-format (clang-format -i FILE...)" >&2
  exit 1
fi
