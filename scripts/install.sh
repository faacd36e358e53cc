#!/usr/bin/env bash
# Builds the suite and installs it into a local prefix, with a data bundle of its own
# beside it into which it converts the sample library, says what it installed and, on a
# desktop (a display is set), starts the suite through the launcher FolvaneViewer: the
# viewer in its window, then the database server and the page server. Without a display
# it starts the two servers and prints the address of the library's first page. With
# FOLVANE_NO_START=1 it converts but starts nothing (CI).
# FOLVANE_BUILD names the build folder (build-release), FOLVANE_BUILD_TYPE its build type
# (Release). The test command builds its tests into the same folder, so that nothing is
# compiled twice: a folder that has the tests keeps them (and they are built with the
# rest), a new one is made without them unless FOLVANE_WITH_TESTS=ON (OFF drops them).
# FOLVANE_NO_BUILD=1 takes the build folder as it is and only installs from it (into
# FOLVANE_PREFIX), as the journey tests do with the tree they run from.
#
# "install.sh uninstall" removes what it installed into FOLVANE_PREFIX, as the package's
# removal does: lxisass closes the suite and takes its shortcuts, login start and
# leftovers away (and, when the question on the terminal is answered yes, or
# FOLVANE_DELETE_USER_DATA=1 is set, the user's data in the data bundle), the files of
# the build folder's install manifest go, and lxlasted ends the removal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${FOLVANE_BUILD:-$top/build-release}"
prefix="${FOLVANE_PREFIX:-$top/local}"
if [ "${1:-}" = uninstall ]; then
  root="$prefix/root"
  . "$top/scripts/folvane-install-steps.sh"
  if [ ! -x "$prefix/bin/lxisass" ]; then
    echo "No installation of Folvane Viewer in $prefix." >&2
    exit 1
  fi
  answer=keep
  if [ "${FOLVANE_DELETE_USER_DATA:-0}" = 1 ]; then
    answer=delete
  elif [ -t 0 ]; then
    read -r -p "Delete the user data of Folvane Viewer in $root too? [y/N] " reply || reply=""
    case "$reply" in [yY]*) answer=delete ;; esac
  fi
  FOLVANE_ROOT="$root" folvane_query_uninstall "$prefix/bin" "$answer"
  kit=$(mktemp -d)
  folvane_keep_removal_steps "$prefix" "$kit"
  manifest="$build/install_manifest.txt"
  if [ -f "$manifest" ]; then
    # Only the files this build installed, and the folders they leave empty.
    while IFS= read -r file || [ -n "$file" ]; do
      case "$file" in "$prefix"/*) rm -f -- "$file" ;; esac
    done <"$manifest"
    for folder in bin/language bin lib share/folvane share; do
      [ -d "$prefix/$folder" ] && find "$prefix/$folder" -depth -type d -empty -delete
    done
  else
    echo "No install manifest in $build: the program files in $prefix stay." >&2
  fi
  FOLVANE_ROOT="$root" folvane_end_removal "$kit"
  rm -rf "$kit"
  echo "Folvane Viewer was removed from $prefix (user data: $answer)."
  if [ -d "$prefix" ]; then
    echo "What remains in $prefix:"
    (cd "$prefix" && find . -mindepth 1 | sort | sed 's/^\.\//  /' | head -n 50)
  fi
  exit 0
fi
if [ "${FOLVANE_NO_BUILD:-0}" = 1 ]; then
  cmake --install "$build" --prefix "$prefix" >/dev/null
else
  bash "$top/scripts/install-deps.sh"
  tests=()
  if [ -n "${FOLVANE_WITH_TESTS:-}" ]; then
    tests=(-DFOLVANE_TESTS="$FOLVANE_WITH_TESTS")
  elif [ ! -f "$build/CMakeCache.txt" ]; then
    tests=(-DFOLVANE_TESTS=OFF)
  fi
  cmake -S "$top" -B "$build" -G Ninja "${tests[@]}" \
        -DCMAKE_BUILD_TYPE="${FOLVANE_BUILD_TYPE:-Release}" \
        -DCMAKE_INSTALL_PREFIX="$prefix"
  cmake --build "$build" -j "$(nproc)"
  cmake --install "$build" >/dev/null
fi
mkdir -p "$prefix/root"
echo "Installed into $prefix:"
if [ -d "$prefix/bin" ] && [ -n "$(ls -A "$prefix/bin")" ]; then
  (cd "$prefix/bin" && ls -1 | sed 's/^/  bin\//')
else
  echo "  (no programs yet)"
fi
echo "Data bundle: $prefix/root (run programs with FOLVANE_ROOT=$prefix/root)"

# The end of the installation, as the package's postinst does it: the data bundle's
# folders and rights, the data-location file and the index database, the menu and
# autostart entries of the bundle, the merge of older user data. With FOLVANE_NO_START=1
# lxinstal starts no server.
root="$prefix/root"
version=$(cat "$build/folvane-version.txt")
. "$top/scripts/folvane-install-steps.sh"
if [ -x "$prefix/bin/lxinstal" ]; then
  FOLVANE_ROOT="$root" folvane_finish_install "$prefix/bin" "$version" >"$root/lxinstal.out" 2>&1 || {
    cat "$root/lxinstal.out" >&2
    exit 1
  }
  echo "Installation finished by lxinstal (its steps: $root/lxinstal.out)."
fi

# The sample library of makefol is converted into the bundle by lxdbconv, with
# datsrvstandin in place of the data-share service of an unshared PC.
if [ -x "$prefix/bin/lxdbconv" ] && [ -x "$build/bin/makefol" ] && [ -x "$build/bin/datsrvstandin" ]; then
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
elif [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$prefix/bin/FolvaneViewer" ] &&
     [ -f "$prefix/bin/language/language.xml" ]; then
  # The launcher checks the installation, starts the viewer and waits until it is up,
  # then starts the database server and the page server, and ends; what stops it, it
  # says in a message box of its own.
  FOLVANE_ROOT="$root" "$prefix/bin/FolvaneViewer"
  echo "Folvane Viewer was started through the launcher FolvaneViewer."
elif [ -x "$prefix/bin/lxserver" ] && [ -x "$build/bin/makefol" ]; then
  # Without a desktop, in the launcher's order: first the database server, which on the
  # user's first start makes the user's settings afresh; then the page server, which
  # writes its address as "URI" into them once it listens (and only wakes the database
  # server that runs already). The other way round the address would go with the
  # settings.
  running=""
  if [ -x "$prefix/bin/lxdbsrv" ]; then
    FOLVANE_ROOT="$root" nohup "$prefix/bin/lxdbsrv" >"$root/lxdbsrv.out" 2>&1 &
    dbsrv=$!
    # Its log lines carry its process id; it ends at once when another one runs.
    mark="$(printf 'lxdbsrv\t%08X\t' "$dbsrv").*Start Database Service\."
    for _ in $(seq 100); do
      kill -0 "$dbsrv" 2>/dev/null || break
      log=$(find "$root" -name lxdbsrv.log 2>/dev/null | head -n 1 || true)
      if [ -n "$log" ] && grep -q "$mark" "$log"; then
        running="$dbsrv"
        break
      fi
      sleep 0.1
    done
  fi
  uri=""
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
  if [ -n "$uri" ]; then
    [ -n "$running" ] && echo "lxdbsrv is running (process $running)."
    echo "lxserver is running (process $server)."
    echo "Open the first page of the library in a browser: ${uri%/}/$("$build/bin/makefol" --first-page)"
    echo "Stop it with: kill $server${running:+ $running}"
  else
    kill "$server" 2>/dev/null || true
    echo "lxserver did not report its address; see $root/lxserver.out and the logs under $root." >&2
    exit 1
  fi
else
  echo "Neither the launcher nor lxserver is built, so nothing was started."
fi
