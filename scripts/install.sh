#!/usr/bin/env bash
# Builds the suite and installs it into a local prefix, with a data bundle of its own
# beside it into which it converts the sample library, says what it installed and starts
# the page server, printing the address of the library's first page. With
# FOLVANE_NO_START=1 it converts but starts nothing (CI).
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
fi
if [ "${FOLVANE_NO_START:-0}" = 1 ]; then
  echo "FOLVANE_NO_START=1: nothing was started."
elif [ -x "$prefix/bin/FolvaneViewer" ]; then
  FOLVANE_ROOT="$prefix/root" exec "$prefix/bin/FolvaneViewer"
elif [ -x "$prefix/bin/lxserver" ] && [ -x "$build/bin/makefol" ]; then
  # Until the launcher exists: the page server of the bundle, whose address it writes
  # as "URI" into the user's hive of the bundle once it listens.
  # On the first start of a fresh bundle the server's values can be lost when the user's
  # settings are first written; a second start then finds them in place.
  uri=""
  for attempt in 1 2; do
    started=$(mktemp)
    FOLVANE_ROOT="$root" nohup "$prefix/bin/lxserver" >"$root/lxserver.out" 2>&1 &
    server=$!
    for _ in $(seq 100); do
      kill -0 "$server" 2>/dev/null || break
      hive=$(find "$root/home" -name HKCU.reg -newer "$started" 2>/dev/null | head -n 1 || true)
      if [ -n "$hive" ]; then
        uri=$(sed -n 's/^"URI"=sz:"\(.*\)"$/\1/p' "$hive" | head -n 1 || true)
        [ -n "$uri" ] && break
      fi
      sleep 0.1
    done
    rm -f "$started"
    [ -n "$uri" ] && break
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  done
  if [ -n "$uri" ]; then
    echo "lxserver is running (process $server)."
    echo "Open the first page of the library in a browser: ${uri%/}/$("$build/bin/makefol" --first-page)"
    echo "Stop it with: kill $server"
  else
    echo "lxserver did not report its address; see $root/lxserver.out and the logs under $root." >&2
    exit 1
  fi
else
  echo "Neither the launcher nor lxserver is built, so nothing was started."
fi
