#!/bin/sh
# Runs a cross-built program under Wine for ctest and test discovery. Wine now and then fails to start a program
# at all: it exits at once with a failure and prints nothing. The programs run this way (the test executable)
# always print before they can fail, so a failure with no output is Wine's own, and the program is started
# again, up to three times. Any other result, failing or not, is passed on as it is.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    wine "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$attempt" -eq 3 ]; then break; fi
    attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
[ "$attempt" -eq 1 ] || echo "(Wine failed to start the program silently; it was started $attempt times)" >&2
exit "$status"
