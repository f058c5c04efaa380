#!/usr/bin/env bash
# Runs one Windows test program under Wine: CTest's emulator for the Windows build's tests.
# Wine has been seen to end a start at once under a parallel load, with a failure, before the
# program printed a word (every test program prints at least its summary). Such a start is made
# once more; a program that fails after printing anything fails as it did.
set -u
output=$(mktemp)
trap 'rm -f "$output"' EXIT
for attempt in 1 2; do
    wine "$@" | tee "$output"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$attempt" -eq 2 ]; then break; fi
    echo "under_wine.sh: wine ended with status $status before the program printed anything; starting it once more" >&2
done
exit "$status"
