#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, ASan, UBSan) and runs each one for
# FUZZ_SECONDS (60 by default) over its seed corpus and its regressions, all harnesses at
# once. Any finding (crash, leak, timeout, out of memory) fails the run; what a harness
# found is kept in $FUZZ_OUT/<harness>/ (crash-*, leak-*, ...) with its log.
#   FUZZ_SECONDS  seconds per harness          FUZZ_BUILD  build folder (build-fuzz)
#   FUZZ_OUT      artifacts and logs (build-fuzz/fuzz-out)
#   FUZZ_SEED     with it, each harness runs a fixed number of inputs from this seed (their
#                 counts below); FUZZ_SECONDS still bounds it
#   FUZZ_RUNS=0   replay only: each harness runs its seeds and regressions once and stops,
#                 which gives the same verdict on every run of the same build
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
out="${FUZZ_OUT:-$build/fuzz-out}"
seconds="${FUZZ_SECONDS:-60}"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLVFF_BUILD_FUZZERS=ON -DFLVFF_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target flvff_fuzzers

# Every harness CMake built (tests/fuzz/harnesses.cmake is the one list; flvserve's are built
# where standalone Asio is installed), with its longest input and, where tests/fuzz has one,
# its dictionary (<harness>.dict).
declare -A max_len=([file_format]=65536 [rtmp_handshake]=8192 [rtmp_chunk]=16384
  [http_request]=16384 [url_options]=1024)
# Inputs per harness with FUZZ_SEED: about a minute each on one core.
declare -A seeded_runs=([file_format]=8000 [http_request]=150000 [amf_value]=300000)
harnesses=()
for binary in "$build"/tests/fuzz/*_fuzzer; do
  [ -x "$binary" ] || continue
  name="$(basename "$binary")"
  harnesses+=("${name%_fuzzer}")
done
[ ${#harnesses[@]} -gt 0 ] || { echo "no fuzz harness was built in $build" >&2; exit 1; }
rm -rf "$out"
pids=()
for harness in "${harnesses[@]}"; do
  dir="$out/$harness"
  mkdir -p "$dir/work"
  extra=()
  [ -f "$root/tests/fuzz/$harness.dict" ] && extra+=(-dict="$root/tests/fuzz/$harness.dict")
  if [ -n "${FUZZ_RUNS:-}" ]; then
    extra+=(-runs="$FUZZ_RUNS")
  elif [ -n "${FUZZ_SEED:-}" ]; then
    extra+=(-seed="$FUZZ_SEED" -runs="${seeded_runs[$harness]:-1000000}")
  fi
  seeds=("$root/tests/fuzz/corpus/$harness")
  [ -d "$root/tests/fuzz/regressions/$harness" ] && seeds+=("$root/tests/fuzz/regressions/$harness")
  "$build/tests/fuzz/${harness}_fuzzer" "$dir/work" "${seeds[@]}" -max_len="${max_len[$harness]:-4096}" \
    -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/" "${extra[@]}" >"$dir/log" 2>&1 &
  pids+=("$!:$harness")
done
failed=0
for entry in "${pids[@]}"; do
  pid="${entry%%:*}"
  harness="${entry#*:}"
  if wait "$pid"; then
    echo "fuzz $harness: clean, $(grep -o 'stat::number_of_executed_units: *[0-9]*' \
      "$out/$harness/log" | grep -o '[0-9]*$') runs"
  else
    failed=1
    echo "fuzz $harness: FINDING (see $out/$harness/)" >&2
    grep -E "flvff fuzz finding|ERROR:|SUMMARY:" "$out/$harness/log" | head -5 >&2 || true
  fi
done
exit "$failed"
