#!/usr/bin/env bash
# Builds the tests and runs every test, in the install command's build folder
# (FOLVANE_BUILD, by default build-release): the folder keeps its build type and install
# prefix and has the tests switched on, which changes no compile command of what the
# install command built, so only the test programs, their helpers and their support are
# compiled. A folder that does not exist yet is made as the install command makes it
# (FOLVANE_BUILD_TYPE, by default Release; FOLVANE_PREFIX, by default local/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build="${FOLVANE_BUILD:-$top/build-release}"
jobs=$(nproc)
options=(-DFOLVANE_TESTS=ON)
if [ -n "${FOLVANE_BUILD_TYPE:-}" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  options+=(-DCMAKE_BUILD_TYPE="${FOLVANE_BUILD_TYPE:-Release}")
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  options+=(-DCMAKE_INSTALL_PREFIX="${FOLVANE_PREFIX:-$top/local}")
fi
cmake -S "$top" -B "$build" -G Ninja "${options[@]}"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
