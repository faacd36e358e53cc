#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build="${FOLVANE_BUILD:-$top/build}"
jobs=$(nproc)
cmake -S "$top" -B "$build" -G Ninja -DFOLVANE_TESTS=ON
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
