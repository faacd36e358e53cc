#!/usr/bin/env bash
# Builds the suite and installs it into a local prefix, with a data bundle of its own
# beside it into which it converts the sample library, says what it installed and starts
# it. With FOLVANE_NO_START=1 it converts but starts nothing (CI).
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

# Until the launcher and the install finalisation exist: the bundle is marked as
# installed, and the sample library of makefol is converted into it by lxdbconv, with
# datsrvstandin in place of the data-share service of an unshared PC.
root="$prefix/root"
if [ -x "$prefix/bin/lxdbconv" ] && [ -x "$build/bin/makefol" ] && [ -x "$build/bin/datsrvstandin" ]; then
  hive="$root/etc/HKLM.reg"
  if [ ! -e "$hive" ]; then
    mkdir -p "$root/etc"
    printf 'FOLVANE HIVE 1 1\n[Software\\HARVENKO\\Folvane Viewer]\n"Install"=sz:"local"\n"Installed"=sz:"local"\n' >"$hive"
  elif ! grep -q '"Installed"' "$hive"; then
    echo "warning: $hive names no installation; lxdbconv will refuse to run" >&2
  fi
  samples="$root/samples"
  "$build/bin/makefol" --samples "$samples" >/dev/null
  ready=$(mktemp)
  FOLVANE_ROOT="$root" "$build/bin/datsrvstandin" >"$ready" &
  standin=$!
  for _ in $(seq 100); do
    grep -q ready "$ready" && break
    sleep 0.1
  done
  status=0
  FOLVANE_ROOT="$root" "$prefix/bin/lxdbconv" "-m:regsubp" "-e:$samples" || status=$?
  kill "$standin" 2>/dev/null || true
  wait "$standin" 2>/dev/null || true
  rm -f "$ready"
  echo "Sample library converted into the data bundle (lxdbconv exit code $status):"
  (cd "$samples" && ls -1 | sed 's/^/  /')
  if [ -x "$prefix/bin/lxserver" ]; then
    echo "lxserver is built; this script does not start it yet."
  else
    echo "lxserver is not built yet, so no page can be served."
  fi
fi
if [ "${FOLVANE_NO_START:-0}" = 1 ]; then
  echo "FOLVANE_NO_START=1: nothing was started."
elif [ -x "$prefix/bin/FolvaneViewer" ]; then
  FOLVANE_ROOT="$prefix/root" exec "$prefix/bin/FolvaneViewer"
else
  echo "The launcher is not built yet, so nothing was started."
fi
