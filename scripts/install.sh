#!/usr/bin/env bash
# Builds the suite and installs it into a local prefix, with a data bundle of its own
# beside it, says what it installed and starts it. With FOLVANE_NO_START=1 it starts
# nothing (CI).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
build="${FOLVANE_BUILD:-$top/build-release}"
prefix="${FOLVANE_PREFIX:-$top/local}"
cmake -S "$top" -B "$build" -G Ninja -DFOLVANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" >/dev/null
mkdir -p "$prefix/root"
echo "Installed into $prefix:"
if [ -d "$prefix/bin" ] && [ -n "$(ls -A "$prefix/bin")" ]; then
  (cd "$prefix/bin" && ls -1 | sed 's/^/  bin\//')
else
  echo "  (no programs yet)"
fi
echo "Data bundle: $prefix/root (run programs with FOLVANE_ROOT=$prefix/root)"
if [ "${FOLVANE_NO_START:-0}" = 1 ]; then
  echo "FOLVANE_NO_START=1: nothing was started."
elif [ -x "$prefix/bin/FolvaneViewer" ]; then
  FOLVANE_ROOT="$prefix/root" exec "$prefix/bin/FolvaneViewer"
else
  echo "The launcher is not built yet, so nothing was started."
fi
