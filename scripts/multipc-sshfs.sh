#!/usr/bin/env bash
# The multi-PC scenarios of the data-share service over a network file system: four PCs
# (real lxdatsrv processes with drivers) reach one shared folder each through a mount of
# its own, sshfs over SSH on the loopback interface (own caches, no shared byte-range
# locks). Needs root and /dev/fuse; installs openssh-server and sshfs when missing, runs
# its own sshd on a loopback port with keys made for the run, and removes mounts, daemon
# and keys afterwards.
#
#   scripts/multipc-sshfs.sh [gtest filter]         (default: MultiPCTest.*)
#
# FOLVANE_BUILD names the build folder (default build/); FOLVANE_SSHFS_OPTIONS further
# sshfs options ("dir_cache=no", ...), comma-separated.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${FOLVANE_BUILD:-$top/build}"
filter="${1:-MultiPCTest.*}"

source "$top/scripts/sshfs-shares.sh"
cmake --build "$build" -j 3 --target datashare_service_tests lxdatsrv dsdriver
trap sshfs_cleanup EXIT
sshfs_mount_shares folvane-multipc
echo "== multi-PC scenarios over sshfs ($filter)"
(cd "$build/bin" && FOLVANE_MULTIPC_SHARES="$shares" ./datashare_service_tests --gtest_filter="$filter")
