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

work=""
sshd_pid=""
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do
        fusermount -u "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
        wait "$sshd_pid" 2>/dev/null || true
    fi
    if [ -n "$work" ]; then
        rm -rf "$work"
    fi
}

run_sshfs() {
    echo "== soak over sshfs mounts, $seconds s"
    if [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ]; then
        echo "sshfs soak needs root and /dev/fuse" >&2
        return 1
    fi
    if ! command -v sshfs > /dev/null || [ ! -x /usr/sbin/sshd ]; then
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq openssh-server sshfs
    fi
    trap cleanup EXIT
    work=$(mktemp -d /tmp/folvane-sshfs.XXXXXX)
    chmod 700 "$work"
    mkdir -p "$work/share" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
    cp "$work/client_key.pub" "$work/authorized_keys"
    local port
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
    cat > "$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
    /usr/sbin/sshd -D -e -f "$work/sshd_config" 2> "$work/sshd.log" &
    sshd_pid=$!
    local shares=""
    for i in 0 1 2 3; do
        local m="$work/mnt$i"
        mkdir -p "$m"
        local tries=0
        until sshfs -p "$port" -o IdentityFile="$work/client_key" -o StrictHostKeyChecking=no \
            -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR ${FOLVANE_SSHFS_OPTIONS:+-o "$FOLVANE_SSHFS_OPTIONS"} \
            "root@127.0.0.1:$work/share" "$m"; do
            tries=$((tries + 1))
            if [ "$tries" -ge 20 ]; then
                echo "cannot mount over sshfs" >&2
                cat "$work/sshd.log" >&2
                return 1
            fi
            sleep 0.5
        done
        mounts+=("$m")
        shares="$shares${shares:+:}$m"
    done
    findmnt -n -o TARGET,FSTYPE "${mounts[0]}"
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
