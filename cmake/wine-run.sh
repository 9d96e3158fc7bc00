#!/bin/sh
# Runs a cross-built program under Wine for ctest and test discovery. Wine now and then fails to start a program
# at all: it exits at once with a failure and prints nothing, or only a line of its own on standard error ("wine
# client error: ... Connection reset by peer"). The programs run this way (the test executable) always print on
# standard output before they can fail, so a failure with nothing there is Wine's own, and the program is started
# again, up to three times. Any other result, failing or not, is passed on as it is.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
    wine "$@" >"$out" 2>"$err"
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then break; fi
    attempt=$((attempt + 1))
done
cat "$out"
cat "$err" >&2
[ "$attempt" -eq 1 ] || echo "(Wine failed to start the program; it was started $attempt times)" >&2
exit "$status"
