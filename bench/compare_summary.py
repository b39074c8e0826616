# Prints the medians and ratios of bench/compare.sh's runs (the folder of its JSON files).
import json, sys, os
out = sys.argv[1]
def medians(name):
    rows = {}
    for b in json.load(open(os.path.join(out, name + ".json")))["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = "/".join(part for part in b["run_name"].split("/")
                            if part not in ("real_time", "manual_time")
                            and not part.startswith("iterations:"))
            rows[name] = b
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
    a, b = s[f"BM_SeekWithoutIndex/{n}"], s[f"BM_SeekWithIndex/{n}"]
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
    get = lambda k: ms(w[k])
    print(f"\nWriting the 235 MB recording to {label}, real time (median)")
    for k in ("BM_Cp", "BM_Rebuild", "BM_FfmpegCopyFlv", "BM_FlvOut"):
        print(f"  {k:18s} {get(k):8.1f} ms")
    print(f"  --rebuild / cp {get('BM_Rebuild')/get('BM_Cp'):.2f}x;  "
          f"--flv / ffmpeg -c copy -f flv {get('BM_FlvOut')/get('BM_FfmpegCopyFlv'):.2f}x")
