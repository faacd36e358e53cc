#!/bin/sh
# Runs the delete benchmark: the only manual of the library, then with another manual
# that stays. MB sets the manual's size, RUNS the runs of each way.
set -e
build=${1:-build}
ninja -C "$build" delmanbench
"$build/bin/delmanbench" --mb "${MB:-60}" --runs "${RUNS:-7}"
"$build/bin/delmanbench" --mb "${MB:-60}" --runs "${RUNS:-7}" --keep-other
