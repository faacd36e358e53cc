#!/usr/bin/env bash
# The long run of four PCs on one share (MultiPCSoakTest, left out of the normal test run):
# every PC with its own data root, names, id and lxdatsrv; edits of check lists, bookmarks
# and memos, joins, a random PC killed every 30 s and started again, and once in the run
# the link of PC D cut for 30 to 60 s. It ends with the figures (operations, edits lost
# and duplicated, the longest wait of an edit until it reached the share) and fails when
# an edit was lost or duplicated or a PC's files differ from the share's.
#
#   scripts/soak-multipc.sh [sshfs|local] [seconds]        (default: sshfs, 600)
#
# sshfs: each PC reaches the share through an sshfs mount of its own, over SSH on the
#        loopback interface, with a daemon and keys made for the run (needs root and
#        /dev/fuse; installs openssh-server and sshfs when missing). D's link is cut by
#        ending its sshfs process: the mount stays, and every access to it fails until
#        it is mounted again. Mounts, daemon and keys are removed afterwards.
# local: the PCs share one folder of this machine; D reaches it through a link of its
#        own, which is taken away for the cut.
#
# FOLVANE_BUILD names the build folder (default build/); FOLVANE_SOAK_KILL_S,
# FOLVANE_SOAK_CUT_S and FOLVANE_SOAK_SEED are passed on; FOLVANE_SOAK_LOGS names the
# folder that keeps the run's output, figures, message boxes, every PC's logs and the
# edits with when each reached the share (default <build>/soak-multipc/<time>);
# FOLVANE_SSHFS_OPTIONS further sshfs options (the mounts cache what they read by
# default; "cache=no" makes every read see what another mount wrote).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${FOLVANE_BUILD:-$top/build}"
mode="${1:-sshfs}"
export FOLVANE_SOAK_SECONDS="${2:-${FOLVANE_SOAK_SECONDS:-600}}"
logs="${FOLVANE_SOAK_LOGS:-$build/soak-multipc/$(date -u +%Y%m%d-%H%M%S)-$mode}"
mkdir -p "$logs"
export FOLVANE_SOAK_LOGS="$logs"
export FOLVANE_SOAK_FIGURES="$logs/figures.txt"
export FOLVANE_MSGBOX_LOG="$logs/boxes.log"

cmake --build "$build" -j 3 --target datashare_service_tests lxdatsrv dsdriver lxserver lxdbsrv

run_soak() {
    echo "== $1, $FOLVANE_SOAK_SECONDS s; output in $logs"
    (cd "$build/bin" && ./datashare_service_tests --gtest_also_run_disabled_tests \
        --gtest_filter='MultiPCSoakTest.*') 2>&1 | tee "$logs/output.log"
    return "${PIPESTATUS[0]}"
}

source "$top/scripts/sshfs-shares.sh"

d_pid_file=""
soak_cleanup() {
    local pid=""
    if [ -n "$d_pid_file" ] && [ -f "$d_pid_file" ]; then
        pid=$(cat "$d_pid_file")
    fi
    sshfs_cleanup
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
    fi
}

run_sshfs() {
    trap soak_cleanup EXIT
    sshfs_mount_shares folvane-soak
    local d="${mounts[3]}"
    local port
    port=$(awk '$1 == "Port" { print $2 }' "$work/sshd_config")
    d_pid_file="$work/sshfs-d.pid"
    # D's mount again, by an sshfs that stays in the foreground so that its process is
    # known: cutting the link ends that process.
    fusermount -u "$d"
    cat > "$work/mount-d.sh" <<SCRIPT
set -e
setsid sshfs -f -p $port -o IdentityFile=$work/client_key -o StrictHostKeyChecking=no \\
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR ${FOLVANE_SSHFS_OPTIONS:+-o "$FOLVANE_SSHFS_OPTIONS"} \\
    root@127.0.0.1:$work/share $d >> $work/sshfs-d.log 2>&1 < /dev/null &
echo \$! > $d_pid_file
for i in \$(seq 1 100); do
    if [ "\$(findmnt -n -o FSTYPE $d)" = fuse.sshfs ] && ls $d > /dev/null 2>&1; then
        exit 0
    fi
    sleep 0.2
done
echo "cannot mount $d again" >&2
exit 1
SCRIPT
    cat > "$work/cut-d.sh" <<SCRIPT
pid=\$(cat $d_pid_file)
children=\$(pgrep -P "\$pid" || true)
kill -KILL "\$pid"
for child in \$children; do kill -KILL "\$child" 2>/dev/null || true; done
for i in \$(seq 1 50); do
    if ! kill -0 "\$pid" 2>/dev/null; then
        if ls $d > /dev/null 2>&1; then echo "$d still answers" >&2; exit 1; fi
        exit 0
    fi
    sleep 0.2
done
exit 1
SCRIPT
    cat > "$work/mend-d.sh" <<SCRIPT
umount -l $d 2>/dev/null || fusermount -u -z $d 2>/dev/null || true
exec sh $work/mount-d.sh
SCRIPT
    sh "$work/mount-d.sh"
    export FOLVANE_SOAK_CUT="sh $work/cut-d.sh" FOLVANE_SOAK_MEND="sh $work/mend-d.sh"
    FOLVANE_MULTIPC_SHARES="$shares" run_soak "soak over sshfs mounts"
}

run_local() {
    unset FOLVANE_MULTIPC_SHARES FOLVANE_SOAK_CUT FOLVANE_SOAK_MEND
    run_soak "soak on a local folder"
}

case "$mode" in
sshfs) run_sshfs ;;
local) run_local ;;
*)
    echo "usage: $0 [sshfs|local] [seconds]" >&2
    exit 2
    ;;
esac
