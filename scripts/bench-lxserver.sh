#!/usr/bin/env bash
# Requests per second and p99 latency of one manual page through lxserver, against nginx
# serving the same bytes as a static file, both on loopback and both without keep-alive,
# in one run. Installs nginx and wrk when they are missing. Not run by CI.
#   scripts/bench-lxserver.sh [build folder] [seconds] [connections]
# On a shared machine both servers can be kept on the same processors and wrk on others,
# e.g. BENCH_SERVER_CPUS=0-5 BENCH_CLIENT_CPUS=6-7 (taskset lists).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
seconds="${2:-10}"
connections="${3:-32}"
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
ninja -C "$build" -j4 lxserver lxserverbenchsetup ostsqldb >/dev/null

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export FOLVANE_ROOT="$work/root"
mkdir -p "$FOLVANE_ROOT"
prog="$("$build/bin/lxserverbenchsetup" "$work/prog" "$lxport" | sed -n 's/^PROG //p')"
cp "$build/bin/lxserver" "$build/bin/ostsqldb.so" "$prog"
"${server_pin[@]}" "$prog/lxserver" &
pids+=($!)

url="http://127.0.0.1:$lxport/M1/page.htm"
for _ in $(seq 100); do
  python3 -c "import urllib.request,sys; urllib.request.urlopen(sys.argv[1], timeout=1)" "$url" 2>/dev/null && break
  sleep 0.1
done
mkdir -p "$work/static/M1"
python3 -c "import urllib.request,sys; open(sys.argv[2],'wb').write(urllib.request.urlopen(sys.argv[1]).read())" \
  "$url" "$work/static/M1/page.htm"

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
for _ in $(seq 50); do
  python3 -c "import urllib.request,sys; urllib.request.urlopen(sys.argv[1], timeout=1)" \
    "http://127.0.0.1:$nginxport/M1/page.htm" 2>/dev/null && break
  sleep 0.1
done

run() {
  "${client_pin[@]}" wrk -t2 -c"$connections" -d"${seconds}s" --latency -H "Connection: close" "$1"
}
rps() { awk '/^Requests\/sec:/ {print $2}'; }
p99() {
  awk '$1 == "99%" { v=$2; if (v ~ /us$/) { sub(/us$/,"",v); v=v/1000 } else if (v ~ /ms$/) { sub(/ms$/,"",v) } else if (v ~ /s$/) { sub(/s$/,"",v); v=v*1000 } print v }'
}
bytes=$(stat -c %s "$work/static/M1/page.htm")
echo "page: $bytes bytes, $connections connections, ${seconds}s each, no keep-alive"
lx="$(run "$url")"
ng="$(run "http://127.0.0.1:$nginxport/M1/page.htm")"
lxrps=$(echo "$lx" | rps); ngrps=$(echo "$ng" | rps)
lxp99=$(echo "$lx" | p99); ngp99=$(echo "$ng" | p99)
printf "lxserver: %10.0f requests/s  p99 %8.3f ms\n" "$lxrps" "$lxp99"
printf "nginx:    %10.0f requests/s  p99 %8.3f ms\n" "$ngrps" "$ngp99"
awk -v a="$lxrps" -v b="$ngrps" -v c="$lxp99" -v d="$ngp99" \
  'BEGIN { printf "throughput %.2f x nginx (aim >= 0.8), p99 %.2f x nginx (aim <= 1.5)\n", a/b, c/d }'
