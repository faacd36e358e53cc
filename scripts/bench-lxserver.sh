#!/usr/bin/env bash
# Requests per second and p99 latency of one manual page through lxserver, against nginx
# serving the same bytes as a static file, both on loopback and both without keep-alive.
# Each round measures both servers one after the other; the figures are the medians of
# the rounds, the ratios those of the medians. Installs nginx and wrk when they are
# missing. Not run by CI.
#   scripts/bench-lxserver.sh [build folder] [seconds] [connection counts] [rounds]
#   e.g. scripts/bench-lxserver.sh build 10 "64 1" 3
# BENCH_LXSERVER=<program> measures that lxserver in place of the build's.
# On a shared machine both servers can be kept on the same processors and wrk on others,
# e.g. BENCH_SERVER_CPUS=0-3 BENCH_CLIENT_CPUS=4-5 (taskset lists).
# The run fails when a server never answers the page with 200, when the two servers'
# bodies differ, or when wrk counts answers that are not 2xx.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-10}"
counts="${3:-64 1}"
rounds="${4:-3}"
lxport=23590
nginxport=23591
server_pin=()
client_pin=()
[ -n "${BENCH_SERVER_CPUS:-}" ] && server_pin=(taskset -c "$BENCH_SERVER_CPUS")
[ -n "${BENCH_CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$BENCH_CLIENT_CPUS")

need=()
command -v nginx >/dev/null || need+=(nginx)
command -v wrk >/dev/null || need+=(wrk)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${need[@]}"
fi
ninja -C "$build" -j3 lxserver lxserverbenchsetup ostsqldb >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# nginx's workers run as another user (nobody when started by root): the page folder
# and the folders above it must be readable to them.
chmod 755 "$work"
export FOLVANE_ROOT="$work/root"
mkdir -p "$FOLVANE_ROOT"
prog="$("$build/bin/lxserverbenchsetup" "$work/prog" "$lxport" | sed -n 's/^PROG //p')"
[ -n "$prog" ] || { echo "bench: the bundle could not be prepared" >&2; exit 1; }
# BENCH_LXSERVER names another lxserver program to measure (an earlier build, say).
cp "${BENCH_LXSERVER:-$build/bin/lxserver}" "$prog/lxserver"
cp "$build/bin/ostsqldb.so" "$prog"
"${server_pin[@]}" "$prog/lxserver" &
pids+=($!)

# The status and body of one GET; fails unless the status is 200.
fetch() {
  python3 - "$1" "$2" <<'PY'
import sys, urllib.request, urllib.error
try:
    with urllib.request.urlopen(sys.argv[1], timeout=2) as r:
        body = r.read()
        status = r.status
except urllib.error.HTTPError as e:
    status = e.code
    body = e.read()
except Exception:
    sys.exit(2)
open(sys.argv[2], 'wb').write(body)
sys.exit(0 if status == 200 else 1)
PY
}
# Waits until the page answers 200; fails the run when it never does.
ready() {
  local url="$1" body="$2" tries
  for tries in $(seq 100); do
    if fetch "$url" "$body"; then return 0; fi
    sleep 0.1
  done
  echo "bench: $url never answered 200 (last answer: $(head -c 200 "$body" 2>/dev/null))" >&2
  exit 1
}

url="http://127.0.0.1:$lxport/M1/page.htm"
ready "$url" "$work/lx-body"
# The page itself, rewritten for the viewer, not one of the server's error texts.
if ! grep -q 'Paragraph 39 of the manual page' "$work/lx-body" || ! grep -q '/_lxserver.css' "$work/lx-body"; then
  echo "bench: lxserver did not answer the manual page: $(head -c 200 "$work/lx-body")" >&2
  exit 1
fi
mkdir -p "$work/static/M1"
cp "$work/lx-body" "$work/static/M1/page.htm"
chmod -R a+rX "$work/static"

cat > "$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  default_type text/html;
  client_body_temp_path $work/nginx-body;
  proxy_temp_path $work/nginx-proxy;
  fastcgi_temp_path $work/nginx-fastcgi;
  uwsgi_temp_path $work/nginx-uwsgi;
  scgi_temp_path $work/nginx-scgi;
  server {
    listen 127.0.0.1:$nginxport;
    root $work/static;
    add_header Cache-Control no-cache;
  }
}
CONF
"${server_pin[@]}" nginx -c "$work/nginx.conf"
ngurl="http://127.0.0.1:$nginxport/M1/page.htm"
ready "$ngurl" "$work/ng-body"
if ! cmp -s "$work/lx-body" "$work/ng-body"; then
  echo "bench: the two servers answer different bodies" >&2
  exit 1
fi

run() {
  local threads=2
  [ "$1" -lt 2 ] && threads=1
  "${client_pin[@]}" wrk -t"$threads" -c"$1" -d"${seconds}s" --latency -H "Connection: close" "$2"
}
rps() { awk '/^Requests\/sec:/ {print $2}'; }
p99() {
  awk '$1 == "99%" { v=$2; if (v ~ /us$/) { sub(/us$/,"",v); v=v/1000 } else if (v ~ /ms$/) { sub(/ms$/,"",v) } else if (v ~ /s$/) { sub(/s$/,"",v); v=v*1000 } print v }'
}
# wrk names the answers that were not 2xx or 3xx only when there were some.
bad() { awk '/Non-2xx or 3xx responses:/ {n=$NF} END {print n+0}'; }
errors() { awk '/Socket errors:/ {print; found=1} END {if (!found) print "Socket errors: none"}'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

bytes=$(stat -c %s "$work/static/M1/page.htm")
echo "page: $bytes bytes (the same bytes from both), ${seconds}s a run, $rounds rounds, no keep-alive"
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) before the runs;" \
     "servers on ${BENCH_SERVER_CPUS:-any}, wrk on ${BENCH_CLIENT_CPUS:-any}"
failed=0
for c in $counts; do
  lxr=""; ngr=""; lxp=""; ngp=""
  for round in $(seq "$rounds"); do
    lx="$(run "$c" "$url")"
    ng="$(run "$c" "$ngurl")"
    lxbad=$(echo "$lx" | bad); ngbad=$(echo "$ng" | bad)
    lxrps=$(echo "$lx" | rps); lxp99=$(echo "$lx" | p99)
    ngrps=$(echo "$ng" | rps); ngp99=$(echo "$ng" | p99)
    printf "  %3d connections, round %d: lxserver %9.0f/s p99 %8.3f ms non-2xx %d (%s); nginx %9.0f/s p99 %8.3f ms non-2xx %d (%s)\n" \
      "$c" "$round" "$lxrps" "$lxp99" "$lxbad" "$(echo "$lx" | errors)" \
      "$ngrps" "$ngp99" "$ngbad" "$(echo "$ng" | errors)"
    [ "$lxbad" -eq 0 ] && [ "$ngbad" -eq 0 ] || failed=1
    lxr+=" $lxrps"; ngr+=" $ngrps"
    lxp+=" $lxp99"; ngp+=" $ngp99"
  done
  a=$(echo "$lxr" | median); b=$(echo "$ngr" | median)
  p=$(echo "$lxp" | median); q=$(echo "$ngp" | median)
  printf "%3d connections, medians: lxserver %9.0f requests/s p99 %8.3f ms; nginx %9.0f requests/s p99 %8.3f ms\n" \
    "$c" "$a" "$p" "$b" "$q"
  awk -v a="$a" -v b="$b" -v c="$p" -v d="$q" -v n="$c" \
    'BEGIN { printf "%3d connections: throughput %.2f x nginx (aim >= 0.8), p99 %.2f x nginx (aim <= 1.5)\n", n, a/b, c/d }'
done
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg) after the runs"
if [ "$failed" -ne 0 ]; then
  echo "bench: answers that were not 2xx were counted: the figures do not measure the page" >&2
  exit 1
fi
