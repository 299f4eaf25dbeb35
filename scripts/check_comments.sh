#!/bin/bash
# Comments say why, in the program's own terms. A comment that sends the reader to a numbered
# section of some other document ("as in Chapter 4.102"), or numbers the steps of a function
# after one ("// 9. ..."), tells the reader of this code nothing; this check lists both.
# Usage: check_comments.sh DIR...
set -u
status=0
for dir in "$@"; do
    hits=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.in' \
        -e '//.*\b[A-Z][a-z]+s? [0-9]+\.[0-9]{3}\b' \
        -e '^\s*// [0-9]+(, [0-9]+)*\. [A-Z]' "$dir")
    if [ -n "$hits" ]; then
        echo "$hits"
        status=1
    fi
done
if [ $status -ne 0 ]; then
    echo "comments above cite numbered sections or steps of another document; say why instead" >&2
fi
exit $status
