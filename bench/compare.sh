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

python3 - "$out" <<'PY'
import json, sys, os
out = sys.argv[1]
def medians(name):
    rows = {}
    for b in json.load(open(os.path.join(out, name + ".json")))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            rows[b["run_name"]] = b
    return rows
def ms(b, key="real_time"):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b[key] * scale

p = medians("playback")
print("Playback, whole file, CPU time (median); ratios to libavformat's av_read_frame loop")
print("  file                         rtmp ms  local ms  libav ms  rtmp/libav  local/libav")
for arg, name in (("0", "0 synthetic Spark + AAC"), ("1", "1 H.264 + AAC B-frames")):
    r, l, a = (ms(p[f"{k}/{arg}"], "cpu_time") for k in
               ("BM_PlayWholeFile", "BM_PlayWholeFileLocal", "BM_LibavformatReadFrame"))
    print(f"  {name:27s} {r:8.1f}  {l:8.1f}  {a:8.1f}  {r/a:10.2f}  {l/a:11.2f}")

i = medians("interleaved")
cp = ms(i["BM_CopyWithCp"])
print("\nInterleaved payload, 235 MB synthetic file, real time (median); ratios to cp")
for k in ("BM_CopyWithCp", "BM_PlayInterleaved", "BM_PlayInterleavedAndRebuild"):
    print(f"  {k:30s} {ms(i[k]):8.1f} ms  {ms(i[k])/cp:5.2f}x")

s = medians("seek_open")
times = [24000, 300000, 600000, 1200000, 1800000, 2280000, 2376000, 2500000]
print("\nOne seek in the 2400 s, 942 MB file (Seek to SeekDone), real time (median)")
print("  time ms    no index us  reads   bytes   | index us  reads  bytes | no index / index")
worst_us = worst_bytes = 0
for n, t in enumerate(times):
    a, b = s[f"BM_SeekWithoutIndex/{n}/manual_time"], s[f"BM_SeekWithIndex/{n}/manual_time"]
    worst_us = max(worst_us, ms(a) * 1000); worst_bytes = max(worst_bytes, a["bytes"])
    print(f"  {t:8d}  {ms(a)*1000:11.0f}  {a['reads']:5.0f}  {a['bytes']:7.0f}   | "
          f"{ms(b)*1000:8.0f}  {b['reads']:5.0f}  {b['bytes']:5.0f} | {ms(a)/ms(b):8.1f}")
print(f"  worst without index: {worst_us:.0f} us, {worst_bytes/1024:.0f} KiB")

for name, label in (("seek_open", "600 s, 235 MB"), ("open_2400", "2400 s, 942 MB")):
    o = medians(name)
    f, a = o["BM_OpenWithoutMetadata"], o["BM_LibavformatOpen"]
    print(f"\nOpening the {label} file without metadata up to the last stream header (median)")
    print(f"  plug-in      {ms(f)*1000:8.0f} us  {f['reads']:5.0f} reads  {f['bytes']/1024:7.1f} KiB")
    print(f"  libavformat  {ms(a)*1000:8.0f} us  {a['reads']:5.0f} reads  {a['bytes']/1024:7.1f} KiB"
          "  (open and find_stream_info)")
    print(f"  plug-in / libavformat: time {ms(f)/ms(a):.2f}, bytes {f['bytes']/a['bytes']:.3f}")

for name, label in (("write_tmpfs", "tmpfs (/dev/shm)"), ("write_disk", "disk")):
    w = medians(name)
    get = lambda k: ms(w[k + "/real_time"])
    print(f"\nWriting the 235 MB recording to {label}, real time (median)")
    for k in ("BM_Cp", "BM_Rebuild", "BM_FfmpegCopyFlv", "BM_FlvOut"):
        print(f"  {k:18s} {get(k):8.1f} ms")
    print(f"  --rebuild / cp {get('BM_Rebuild')/get('BM_Cp'):.2f}x;  "
          f"--flv / ffmpeg -c copy -f flv {get('BM_FlvOut')/get('BM_FfmpegCopyFlv'):.2f}x")
PY
