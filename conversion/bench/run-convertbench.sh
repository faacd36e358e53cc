#!/bin/sh
# Runs the conversion benchmark; installs bsdtar (Debian's libarchive-tools) when missing.
set -e
build=${1:-build}
if ! command -v bsdtar >/dev/null 2>&1; then
  apt-get install -y libarchive-tools
fi
ninja -C "$build" convertbench
"$build/bin/convertbench" --mb "${MB:-40}" --runs "${RUNS:-5}"
