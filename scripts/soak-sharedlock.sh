#!/usr/bin/env bash
# The shared-folder soak, longer than in the test run: four simulated PCs take and release
# every exclusive-control method in random order, and a check folder in the share proves
# that no two conflicting locks of different PCs were ever held at once and that no
# request was lost.
#
#   scripts/soak-sharedlock.sh [local|sshfs|both] [seconds]     (default: both, 120)
#
# local: the PCs share one folder of this machine.
# sshfs: each PC reaches the share through a mount of its own, over SSH on the loopback
#        interface (a network file system with its own caches and no shared byte-range
#        locks). Needs root and /dev/fuse; installs openssh-server and sshfs when missing,
#        runs its own sshd on a loopback port with keys made for the run, and removes
#        mounts, daemon and keys afterwards.
#
# FOLVANE_BUILD names the build folder (default build/); FOLVANE_SOAK_SEED the seed;
# FOLVANE_SSHFS_OPTIONS further sshfs options ("dir_cache=no", ...), comma-separated.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${FOLVANE_BUILD:-$top/build}"
mode="${1:-both}"
seconds="${2:-120}"

cmake -S "$top" -B "$build" -G Ninja -DFOLVANE_TESTS=ON > /dev/null
cmake --build "$build" -j 4 --target sharedlock_tests lockpchelper

run_soak() {
    (cd "$build/bin" && FOLVANE_SOAK_SECONDS="$seconds" ./sharedlock_tests \
        --gtest_filter='SharedFolderTest.SoakKeepsMutualExclusionAndLosesNoRequest')
}

run_local() {
    echo "== soak on a local folder, $seconds s"
    (
        unset FOLVANE_SOAK_SHARES FOLVANE_SOAK_SHARE
        run_soak
    )
}

source "$top/scripts/sshfs-shares.sh"

run_sshfs() {
    echo "== soak over sshfs mounts, $seconds s"
    trap sshfs_cleanup EXIT
    sshfs_mount_shares folvane-sshfs
    FOLVANE_SOAK_SHARES="$shares" FOLVANE_SOAK_SHARE="$work/share" run_soak
}

case "$mode" in
local) run_local ;;
sshfs) run_sshfs ;;
both)
    run_local
    run_sshfs
    ;;
*)
    echo "usage: $0 [local|sshfs|both] [seconds]" >&2
    exit 2
    ;;
esac
