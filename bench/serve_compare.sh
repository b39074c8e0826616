#!/usr/bin/env bash
# flvserve against nginx with Debian's RTMP module (libnginx-mod-rtmp), serving the same
# file to the same clients on the loopback: for 1, 10, 50 and 500 rtmpdump clients at
# once, each server's resident memory beyond its size at rest, per client, and its CPU
# time per client. rtmpdump asks for a buffer of ten hours, so both servers send as fast
# as the clients read. Each server is started afresh for each count and warmed with one
# play first; its peak resident size (VmHWM) is taken after the run.
#
#   FLVFF_WITH_BENCH=1 ./scripts/setup.sh   # nginx, its RTMP module, ffmpeg, rtmpdump
#   ./bench/serve_compare.sh                # COUNTS="1 10 50 500" FILE=clip.flv to change
#
# Without FILE it makes a 60 s H.264 + AAC file of about 23 MB with ffmpeg. Prints a
# Markdown table. Only loopback ports are used; every server it starts is stopped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
counts="${COUNTS:-1 10 50 500}"
flvserve_port="${FLVSERVE_PORT:-19351}"
nginx_port="${NGINX_PORT:-19352}"
module="${NGINX_RTMP_MODULE:-/usr/lib/nginx/modules/ngx_rtmp_module.so}"

for tool in ffmpeg rtmpdump; do
  command -v "$tool" >/dev/null || { echo "serve_compare: $tool is missing (FLVFF_WITH_BENCH=1 ./scripts/setup.sh)" >&2; exit 1; }
done
have_nginx=1
if ! command -v nginx >/dev/null || [ ! -e "$module" ]; then
  echo "serve_compare: nginx or its RTMP module is missing; flvserve alone" >&2
  have_nginx=0
fi

BUILD_DIR="$build" "$root/scripts/build.sh" --target flvserve flvff >&2
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work="$(mktemp -d /tmp/serve_compare.XXXXXX)"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
mkdir -p "$work/root"

if [ -n "${FILE:-}" ]; then
  ln -s "$(cd "$(dirname "$FILE")" && pwd)/$(basename "$FILE")" "$work/root/bench.flv"
else
  echo "serve_compare: making a 60 s test file" >&2
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x360:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 \
    -c:v libx264 -preset veryfast -g 50 -b:v 3000k -maxrate 3000k -bufsize 3000k \
    -pix_fmt yuv420p -c:a aac -b:a 96k "$work/root/bench.flv"
fi
size_mb=$(($(stat -L -c %s "$work/root/bench.flv") / 1000000))

cat >"$work/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
error_log $work/nginx.err warn;
pid $work/nginx.pid;
load_module $module;
events { worker_connections 8192; }
rtmp {
  server {
    listen 127.0.0.1:$nginx_port;
    chunk_size 4096;
    application vod { play $work/root; }
  }
}
EOF

# Field of /proc/PID/status in kB.
status_kb() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$2/status"; }
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "serve_compare: nothing listens on $1" >&2
  return 1
}

start_server() {
  case "$1" in
    flvserve)
      "$build/tools/flvserve/flvserve" --listen "127.0.0.1:$flvserve_port" --root "$work/root" \
        --max-clients 2000 --quiet >"$work/flvserve.out" 2>&1 &
      server_pid=$!
      wait_port "$flvserve_port"
      url="rtmp://127.0.0.1:$flvserve_port/vod/bench"
      ;;
    nginx)
      nginx -p "$work" -e "$work/nginx.err" -c "$work/nginx.conf" &
      server_pid=$!
      wait_port "$nginx_port"
      url="rtmp://127.0.0.1:$nginx_port/vod/bench.flv"
      ;;
  esac
}

# Plays the file to n clients at once; prints the clients that failed.
play() {
  local n=$1 pids=() failed=0
  for _ in $(seq "$n"); do
    rtmpdump -q -r "$url" -o /dev/null >/dev/null 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    status=0
    wait "$pid" || status=$?
    # 2: "may be incomplete", which rtmpdump says when the last timestamp falls short of
    # the duration by a frame.
    [ "$status" = 0 ] || [ "$status" = 2 ] || failed=$((failed + 1))
  done
  echo "$failed"
}

tick=$(getconf CLK_TCK)
servers="flvserve"
[ "$have_nginx" = 1 ] && servers="flvserve nginx"
echo "File: ${size_mb} MB; clients: rtmpdump, all at once; $(nproc) cores."
echo
echo "| server | clients | at rest (MiB) | peak (MiB) | memory per client (KiB) | CPU per client (ms) | wall (s) | failed |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for n in $counts; do
  for server in $servers; do
    start_server "$server"
    play 1 >/dev/null  # warm: the plug-in or module, the file's pages
    rest=$(status_kb VmRSS "$server_pid")
    cpu0=$(cpu_ticks "$server_pid")
    t0=$(date +%s.%N)
    failed=$(play "$n")
    t1=$(date +%s.%N)
    cpu1=$(cpu_ticks "$server_pid")
    peak=$(status_kb VmHWM "$server_pid")
    stop_server
    awk -v s="$server" -v n="$n" -v rest="$rest" -v peak="$peak" -v c0="$cpu0" -v c1="$cpu1" \
      -v tick="$tick" -v t0="$t0" -v t1="$t1" -v failed="$failed" 'BEGIN {
        printf "| %s | %d | %.1f | %.1f | %.0f | %.0f | %.1f | %d |\n", s, n, rest / 1024,
          peak / 1024, (peak - rest) / n, (c1 - c0) * 1000 / tick / n, t1 - t0, failed }'
  done
done
