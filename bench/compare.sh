#!/usr/bin/env bash
# Runs every comparison of the README's benchmark figures side by side in one run and prints
# medians and ratios: playback against libavformat, seeks without and with a keyframe index,
# opening without metadata against libavformat, writing against cp and ffmpeg. Each
# benchmark program runs its benchmarks interleaved in random order, REPS times each, so that
# a shared machine's load falls on both sides of a ratio alike.
#
#   bench/compare.sh            (REPS=7; BENCH_BUILD_DIR=build-bench; data in FLVFF_BENCH_DATA,
#                                default /tmp/flvff_bench_data, made once with ffmpeg)
#
# Needs what FLVFF_WITH_BENCH=1 ./scripts/setup.sh installs, ffmpeg and python3.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BENCH_BUILD_DIR:-$root/build-bench}"
data="${FLVFF_BENCH_DATA:-/tmp/flvff_bench_data}"
reps="${REPS:-7}"
out="$build/compare"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFLVFF_BUILD_BENCH=ON \
    -DFLVFF_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target flvff_bench flvff_interleaved_bench flvff_io_bench \
    flvprobe flvff >/dev/null
mkdir -p "$data" "$out"

# The benchmark recordings: 600 s of 720p H.264 (3 Mbit/s) and AAC, 235 MB, and four of it
# joined into 2400 s, 942 MB; each with ffmpeg's keyframe index, without it, and without
# metadata.
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
if [ ! -s "$data/h264_600_index.flv" ]; then
    ff -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 \
        -t 600 -c:v libx264 -preset ultrafast -threads 4 -b:v 3000k -maxrate 3000k -bufsize 6000k \
        -g 50 -c:a aac -b:a 128k -f flv -flvflags add_keyframe_index "$data/h264_600_index.flv"
fi
if [ ! -s "$data/h264_2400_index.flv" ]; then
    for i in 1 2 3 4; do echo "file '$data/h264_600_index.flv'"; done >"$data/list.txt"
    ff -f concat -safe 0 -i "$data/list.txt" -c copy -f flv -flvflags add_keyframe_index \
        "$data/h264_2400_index.flv"
fi
for n in 600 2400; do
    [ -s "$data/h264_${n}_noindex.flv" ] || ff -i "$data/h264_${n}_index.flv" -c copy -f flv \
        "$data/h264_${n}_noindex.flv"
    [ -s "$data/h264_${n}_nometa.flv" ] || ff -i "$data/h264_${n}_index.flv" -c copy -f flv \
        -flvflags no_metadata "$data/h264_${n}_nometa.flv"
done

run() {
    local name="$1"
    shift
    "$@" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_out_format=json \
        --benchmark_out="$out/$name.json" >/dev/null
}

echo "running ($reps repetitions each, interleaved) ..." >&2
run playback "$build/bench/flvff_bench" --benchmark_filter='PlayWholeFile|Libavformat'
run interleaved "$build/bench/flvff_interleaved_bench"
export FLVFF_BENCH_NOINDEX="$data/h264_2400_noindex.flv" FLVFF_BENCH_INDEX="$data/h264_2400_index.flv"
export FLVFF_BENCH_NOMETA="$data/h264_600_nometa.flv" FLVFF_BENCH_WRITE="$data/h264_600_index.flv"
run seek_open "$build/bench/flvff_io_bench" --benchmark_filter='Seek|Open'
FLVFF_BENCH_OUT=/dev/shm run write_tmpfs "$build/bench/flvff_io_bench" \
    --benchmark_filter='FlvOut|Ffmpeg|Rebuild|Cp'
FLVFF_BENCH_OUT="$data" run write_disk "$build/bench/flvff_io_bench" \
    --benchmark_filter='FlvOut|Ffmpeg|Rebuild|Cp'
FLVFF_BENCH_NOMETA="$data/h264_2400_nometa.flv" run open_2400 "$build/bench/flvff_io_bench" \
    --benchmark_filter='Open'

python3 "$root/bench/compare_summary.py" "$out"
