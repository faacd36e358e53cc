# Sourced by the scripts that run the shared-folder tests over sshfs: one shared folder
# reached through four sshfs mounts of its own, over SSH on the loopback interface, with
# a daemon and keys made for the run. Needs root and /dev/fuse; installs openssh-server
# and sshfs when missing. sshfs_mount_shares PREFIX sets work (the run's folder, with
# share/ the shared folder), mounts and shares (the mounts, colon-separated);
# sshfs_cleanup removes mounts, daemon and keys. FOLVANE_SSHFS_OPTIONS adds sshfs options.

work=""
sshd_pid=""
mounts=()
shares=""

sshfs_cleanup() {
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

sshfs_mount_shares() {
    if [ "$(id -u)" != 0 ] || [ ! -e /dev/fuse ]; then
        echo "the sshfs run needs root and /dev/fuse" >&2
        return 1
    fi
    if ! command -v sshfs > /dev/null || [ ! -x /usr/sbin/sshd ]; then
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq openssh-server sshfs
    fi
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    chmod 700 "$work"
    mkdir -p "$work/share" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
    cp "$work/client_key.pub" "$work/authorized_keys"
    local port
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
}
