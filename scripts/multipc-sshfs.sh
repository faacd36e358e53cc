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

if [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ]; then
    echo "the sshfs run needs root and /dev/fuse" >&2
    exit 1
fi
cmake --build "$build" -j 3 --target datashare_service_tests lxdatsrv dsdriver
if ! command -v sshfs > /dev/null || [ ! -x /usr/sbin/sshd ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq openssh-server sshfs
fi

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
trap cleanup EXIT

work=$(mktemp -d /tmp/folvane-multipc.XXXXXX)
chmod 700 "$work"
mkdir -p "$work/share" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
cat > "$work/sshd_config" <<CONF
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
CONF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2> "$work/sshd.log" &
sshd_pid=$!

shares=""
for i in 0 1 2 3; do
    m="$work/mnt$i"
    mkdir -p "$m"
    tries=0
    until sshfs -p "$port" -o IdentityFile="$work/client_key" -o StrictHostKeyChecking=no \
        -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR ${FOLVANE_SSHFS_OPTIONS:+-o "$FOLVANE_SSHFS_OPTIONS"} \
        "root@127.0.0.1:$work/share" "$m"; do
        tries=$((tries + 1))
        if [ "$tries" -ge 20 ]; then
            echo "cannot mount over sshfs" >&2
            cat "$work/sshd.log" >&2
            exit 1
        fi
        sleep 0.5
    done
    mounts+=("$m")
    shares="$shares${shares:+:}$m"
done
findmnt -n -o TARGET,FSTYPE "${mounts[0]}"
echo "== multi-PC scenarios over sshfs ($filter)"
(cd "$build/bin" && FOLVANE_MULTIPC_SHARES="$shares" ./datashare_service_tests --gtest_filter="$filter")
