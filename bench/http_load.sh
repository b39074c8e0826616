#!/usr/bin/env bash
# flvserve under load: 1, 10 and 100 clients at once fetch a 235 MB file over HTTP (curl)
# and play it over RTMP (rtmpdump, server unpaced), on the loopback. For each run: wall
# time, the server's CPU time (user + system) per client and per GB sent, and its peak
# resident memory beyond what it held before the clients came, per client.
# Usage: bench/http_load.sh [BUILD_DIR]   (needs ffmpeg, curl and rtmpdump)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-${BUILD_DIR:-$root/build}}"
server="$build/tools/flvserve/flvserve"
[ -x "$server" ] || { echo "build flvserve first (cmake --build $build --target flvserve)" >&2; exit 1; }
work="${FLVFF_BENCH_DIR:-/tmp/flvff_http_load}"
mkdir -p "$work"
file="$work/big.flv"
# 10 minutes of H.264 at 3 Mbit/s and AAC: 235 MB, made once and kept for reruns.
if [ ! -s "$file" ]; then
  echo "making $file (once)" >&2
  ffmpeg -hide_banner -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 \
    -f lavfi -i sine=frequency=440:sample_rate=44100 -t 600 -c:v libx264 -preset ultrafast \
    -b:v 3000k -maxrate 3000k -bufsize 6000k -g 50 -c:a aac -b:a 128k "$file.tmp.flv"
  mv "$file.tmp.flv" "$file"
fi
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kb() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

run() {  # run http|rtmp CLIENTS
  local kind=$1 clients=$2 out="$work/server.out" port pid
  if [ "$kind" = http ]; then
    "$server" --http 127.0.0.1:0 --root "$work" >"$out" 2>&1 &
  else
    "$server" --listen 127.0.0.1:0 --no-pace --root "$work" >"$out" 2>&1 &
  fi
  pid=$!
  for _ in $(seq 100); do grep -q "127.0.0.1:" "$out" && break; sleep 0.05; done
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out" | head -1)
  local url="http://127.0.0.1:$port/vod/big.flv"
  [ "$kind" = rtmp ] && url="rtmp://127.0.0.1:$port/vod/big"
  # One fetch first: the HTTP side works out the file's layout on the first request.
  local first_start first_end
  first_start=$(date +%s.%N)
  if [ "$kind" = http ]; then curl -s -o /dev/null "$url"; fi
  first_end=$(date +%s.%N)
  echo 5 >"/proc/$pid/clear_refs" 2>/dev/null || true  # resets the peak to the present
  local rss0 cpu0 start end cpu1 hwm
  rss0=$(status_kb $pid VmRSS)
  cpu0=$(cpu_ticks $pid)
  start=$(date +%s.%N)
  local pids=()
  for _ in $(seq "$clients"); do
    if [ "$kind" = http ]; then
      curl -s -o /dev/null --max-time 600 "$url" &
    else
      timeout 600 rtmpdump -q -r "$url" -o /dev/null &
    fi
    pids+=($!)
  done
  wait "${pids[@]}" || true
  end=$(date +%s.%N)
  cpu1=$(cpu_ticks $pid)
  hwm=$(status_kb $pid VmHWM)
  kill -TERM $pid
  wait $pid || true
  local size
  size=$(stat -c %s "$file")
  awk -v kind="$kind" -v n="$clients" -v t0="$start" -v t1="$end" -v c0="$cpu0" -v c1="$cpu1" \
      -v tk="$ticks" -v rss="$rss0" -v hwm="$hwm" -v size="$size" -v f0="$first_start" \
      -v f1="$first_end" 'BEGIN {
    wall = t1 - t0; cpu = (c1 - c0) / tk; gb = n * size / 1e9;
    printf "| %s | %d | %.2f s | %.0f MB/s | %.3f s | %.3f s | %.0f kB | %.0f kB |", kind, n, wall,
      n * size / 1e6 / wall, cpu / n, cpu / gb, hwm - rss, (hwm - rss) / n;
    if (kind == "http") printf " %.2f s |\n", f1 - f0; else printf " |\n";
  }'
}

echo "| protocol | clients | wall time | sent | CPU per client | CPU per GB | peak memory added | per client | first request |"
echo "|---|---|---|---|---|---|---|---|---|"
for kind in http rtmp; do
  for clients in 1 10 100; do run $kind $clients; done
done
