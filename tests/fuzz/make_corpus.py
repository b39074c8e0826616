#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus into tests/fuzz/corpus/<harness>/.

The seeds come from the FLV files in tests/data (whole when small, cut at a tag boundary
with a correct last previous-tag-size, and cut inside a tag), from a few FLV files laid
out here byte by byte (codecs the fixtures lack, odd layouts), from small AMF0 trees and
from URL texts. Run it from anywhere; it replaces the corpus folders it writes:

    tests/fuzz/make_corpus.py
"""

import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
CORPUS = os.path.join(HERE, "corpus")

FIXTURES = ["audio_only.flv", "flv1_mp3.flv", "h264_aac.flv", "keyframes.flv",
            "sample.flv", "shifted.flv", "truncated.flv", "video_only.flv"]
WHOLE_LIMIT = 48 * 1024  # fixtures up to this size go in whole
CUT_LIMIT = 8 * 1024     # tag-boundary cuts stay under this size


def u8(v):
    return struct.pack(">B", v)


def u16(v):
    return struct.pack(">H", v)


def u24(v):
    return struct.pack(">I", v)[1:]


def u32(v):
    return struct.pack(">I", v)


def f64(v):
    return struct.pack(">d", v)


# ---- AMF0 (AMF0: 2.2 to 2.14)

def amf_number(v):
    return u8(0) + f64(v)


def amf_bool(v):
    return u8(1) + u8(1 if v else 0)


def amf_name(s):
    b = s.encode()
    return u16(len(b)) + b


def amf_string(s):
    return u8(2) + amf_name(s)


def amf_long_string(s):
    b = s.encode()
    return u8(12) + u32(len(b)) + b


def amf_object(members, end=True):
    out = u8(3)
    for name, value in members:
        out += amf_name(name) + value
    return out + (b"\x00\x00\x09" if end else b"")


def amf_mixed(members, declared=None, end=True):
    out = u8(8) + u32(len(members) if declared is None else declared)
    for name, value in members:
        out += amf_name(name) + value
    return out + (b"\x00\x00\x09" if end else b"")


def amf_array(values):
    return u8(10) + u32(len(values)) + b"".join(values)


def amf_date(ms, zone):
    return u8(11) + f64(ms) + u16(zone)


# ---- FLV layout

def flv_header(flags, data_offset=9):
    return b"FLV" + u8(1) + u8(flags) + u32(data_offset)


def flv_tag(tag_type, timestamp, body):
    return (u8(tag_type) + u24(len(body)) + u24(timestamp & 0xFFFFFF) +
            u8((timestamp >> 24) & 0xFF) + u24(0) + body)


def flv_file(flags, tags):
    """A file header, then each tag with the previous-tag-size in front of it."""
    out = flv_header(flags)
    previous = 0
    for tag_type, timestamp, body in tags:
        out += u32(previous) + flv_tag(tag_type, timestamp, body)
        previous = 11 + len(body)
    return out + u32(previous)


def with_settings(data, version, flags=None):
    """data with another version byte and, when given, flags byte (the harness's settings)."""
    out = bytearray(data)
    out[3] = version
    if flags is not None:
        out[4] = flags
    return bytes(out)


def with_first_stream_id(data, low, middle=0, high=0):
    """data with the bytes of its first tag's stream id set (the harness's Close, file
    object and ordering settings)."""
    out = bytearray(data)
    offset = struct.unpack(">I", data[5:9])[0]
    out[offset + 12] = high
    out[offset + 13] = middle
    out[offset + 14] = low
    return bytes(out)


def with_second_stream_id(data, low, middle=0, high=0):
    """data with the bytes of its second tag's stream id set (the harness's options)."""
    out = bytearray(data)
    offset = struct.unpack(">I", data[5:9])[0]
    offset += 15 + struct.unpack(">I", b"\x00" + data[offset + 5:offset + 8])[0]
    out[offset + 12] = high
    out[offset + 13] = middle
    out[offset + 14] = low
    return bytes(out)


def walk_tags(data):
    """(offset of the previous-tag-size in front of the tag, tag end) of every whole tag."""
    offset = struct.unpack(">I", data[5:9])[0]
    tags = []
    while offset + 15 <= len(data):
        size = struct.unpack(">I", b"\x00" + data[offset + 5:offset + 8])[0]
        end = offset + 15 + size
        if end > len(data):
            break
        tags.append((offset, end))
        offset = end
    return tags


def configuration_change_file():
    """A configuration that changes mid-stream: the first 30 video tags of each half of the
    H.264 configuration-change fixtures (sequence header first), the second 1200 ms later,
    and a last script tag whose size makes the harness seek to 1800 ms (after the change)."""
    tags = []
    for name, offset in (("h264_part_320x240.flv", 0), ("h264_part_640x480.flv", 1200)):
        with open(os.path.join(DATA, name), "rb") as f:
            data = f.read()
        count = 0
        for start, end in walk_tags(data):
            if data[start + 4] != 9 or count == 31:
                continue
            timestamp = struct.unpack(">I", b"\x00" + data[start + 8:start + 11])[0]
            tags.append((9, timestamp + offset, data[start + 15:end]))
            count += 1
    tags.append((18, 2400, b"\x02" + b"\x00" * (1800 - 11 - 1)))
    return flv_file(1, tags)


def cut_at_tag_boundary(data, limit):
    """The header and the first whole tags, under limit bytes, with the last tag's size."""
    kept = None
    for start, end in walk_tags(data):
        if end + 4 > limit:
            break
        kept = (start, end)
    if kept is None:
        return None
    start, end = kept
    return data[:end] + u32(end - start - 4)


def script_bodies(data):
    """The bodies of the script-data tags of a file."""
    bodies = []
    for start, end in walk_tags(data):
        if data[start + 4] == 18:
            bodies.append(data[start + 15:end])
    return bodies


# ---- Seeds

def spark_frame(key):
    # Start code 17 bits (1), version 5 bits, temporal reference 8 bits, picture-size code
    # 3 bits (0: explicit 8-bit width and height), 160 x 120.
    bits = "00000000000000001" + "00000" + "00000000" + "000" + format(160, "08b") + \
        format(120, "08b")
    bits += "0" * (-len(bits) % 8)
    header = int(bits, 2).to_bytes(len(bits) // 8, "big")
    return u8(0x12 if key else 0x22) + header + b"\x00" * 8


def vp6_frame(key):
    # Size-adjustment byte, then the frame: macroblock rows and columns in bytes 3 and 4 of
    # the frame header as the picture-size reader expects them.
    return u8(0x14 if key else 0x24) + u8(0x00) + b"\x00\x00\x00" + u8(8) + u8(10) + b"\x00" * 6


def synthetic_files():
    meta = amf_string("onMetaData") + amf_mixed([
        ("duration", amf_number(0.5)), ("width", amf_number(160)),
        ("height", amf_number(128)), ("framerate", amf_number(10)),
        ("audiodatarate", amf_number(8)), ("videodatarate", amf_number(64)),
        ("keyframes", amf_object([
            ("times", amf_array([amf_number(0), amf_number(0.3)])),
            ("filepositions", amf_array([amf_number(9), amf_number(200)]))])),
        ("title", amf_string("seed")), ("author", amf_string("flvff"))])
    files = {}

    tags = [(18, 0, meta)]
    for i in range(6):
        tags.append((9, i * 100, vp6_frame(i % 3 == 0)))
        tags.append((8, i * 100 + 10, u8(0x6E) + b"\x11" * 32))  # Nellymoser 44 kHz
    files["vp6_nellymoser.flv"] = flv_file(5, tags)

    # Without a measured audio bit rate (5 s of audio) or one in the metadata the audio stream
    # header fails, so the small files below carry the facts the first pass needs.
    facts = amf_string("onMetaData") + amf_mixed([
        ("duration", amf_number(1.2)), ("width", amf_number(160)), ("height", amf_number(120)),
        ("framerate", amf_number(10)), ("audiodatarate", amf_number(32))])
    tags = [(18, 0, facts)]
    for i in range(12):
        tags.append((9, i * 100, spark_frame(i % 4 == 0)))
        tags.append((8, i * 100, u8(0x3E) + b"\x80" * 40))  # PCM little-endian 16-bit stereo
    files["spark_pcm.flv"] = flv_file(5, tags)

    # Timestamps from 2^24 up (extension byte), video ending long before audio, a tag of an
    # unknown type, an empty audio tag and an empty video tag.
    base = 0x01000000
    tags = [(18, 0, facts)]
    for i in range(10):
        tags.append((8, base + i * 50, u8(0x2E) + b"\xff\xfb" + b"\x00" * 30))  # MP3
        if i < 3:
            tags.append((9, base + i * 50, spark_frame(i == 0)))
    tags.insert(5, (7, base + 60, b"\x01\x02\x03"))
    tags.insert(7, (8, base + 70, b""))
    tags.insert(9, (9, base + 80, b""))
    files["extended_times.flv"] = flv_file(5, tags)

    # AVC and AAC configuration and frames with composition times, negative included.
    sps = bytes.fromhex("6764000aacd94141fb0110")
    pps = bytes.fromhex("68ebe3cb22c0")
    avc_config = (u8(0x17) + u8(0) + u24(0) + bytes.fromhex("0164000affe1") + u16(len(sps)) +
                  sps + u8(1) + u16(len(pps)) + pps)
    tags = [(18, 0, facts), (9, 0, avc_config), (8, 0, u8(0xAF) + u8(0) + bytes.fromhex("1210"))]
    for i in range(8):
        ct = [80, -40, 40, 0][i % 4] & 0xFFFFFF
        tags.append((9, i * 40, u8(0x17 if i % 4 == 0 else 0x27) + u8(1) + u24(ct) +
                     u32(5) + bytes.fromhex("6588840021")))
        tags.append((8, i * 23, u8(0xAF) + u8(1) + b"\x21\x10" + b"\x00" * 20))
    tags.append((9, 320, u8(0x17) + u8(2) + u24(0)))
    files["avc_aac_small.flv"] = flv_file(5, tags)

    # Index tables: audio-only MP3 whose metadata says 0.1 s, so that a host without Stat
    # sizes the index for 32 entries, then 3 s of tags that fill it; Spark video with MP3 that
    # starts with an inter frame, so that its first video entry is later than 0 and a seek
    # before it plays from the first tag. The
    # last tag's size is the seek time (the harness reads it from the last four bytes).
    short = amf_string("onMetaData") + amf_mixed([
        ("duration", amf_number(0.1)), ("audiodatarate", amf_number(32))])
    tags = [(18, 0, short)]
    for i in range(120):
        tags.append((8, i * 26, u8(0x2E) + b"\x11" * 20))
    tags.append((8, 120 * 26, u8(0x2E) + b"\x22" * (3000 - 11 - 1)))
    files["index_full.flv"] = flv_file(4, tags)
    video_facts = amf_string("onMetaData") + amf_mixed([
        ("duration", amf_number(2)), ("width", amf_number(160)), ("height", amf_number(120)),
        ("framerate", amf_number(10)), ("videodatarate", amf_number(64)),
        ("audiodatarate", amf_number(32))])
    tags = [(18, 0, video_facts)]
    for i in range(20):
        tags.append((9, i * 100, spark_frame(i % 5 == 0 and i != 0)))
        tags.append((8, i * 100 + 10, u8(0x2E) + bytes([i]) * 20))
        tags.append((8, i * 100 + 60, u8(0x2E) + bytes([i + 100]) * 20))
    tags.append((9, 2000, spark_frame(False) + b"\x00" * (200 - 11 - len(spark_frame(False)))))
    files["index_late_first_key.flv"] = flv_file(5, tags)

    # Only a header, a header and the first previous-tag-size, an audio-only header over
    # video tags, a data offset past the end, and a header without the signature.
    files["header_only.flv"] = flv_header(5)
    files["header_and_size.flv"] = flv_header(5) + u32(0)
    files["audio_flag_video_tags.flv"] = flv_file(4, [(9, 0, spark_frame(True)),
                                                       (8, 10, u8(0x2E) + b"\x00" * 10)])
    files["far_data_offset.flv"] = flv_header(5, 0x7FFFFFF0) + u32(0)
    files["bad_signature.flv"] = b"FLW" + flv_file(5, [(8, 0, u8(0x2E) + b"\x00" * 8)])[3:]
    return files


def amf_seeds():
    seeds = {
        "number.amf": amf_number(100.0),
        "boolean.amf": amf_bool(True) + u8(1) + u8(2),
        "strings.amf": amf_string("onMetaData") + amf_string("") + amf_long_string("long"),
        "date.amf": amf_date(1.5e12, 60),
        "null_undefined_unsupported.amf": u8(5) + u8(6) + u8(13),
        "object_end_only.amf": u8(3) + b"\x00\x00\x09",
        "object_without_end.amf": amf_object([("a", amf_number(1))], end=False),
        "nested.amf": amf_object([
            ("inner", amf_mixed([("x", amf_number(1))])), ("after", amf_bool(False)),
            ("list", amf_array([amf_string("s"), amf_object([]), u8(5)]))]),
        "mixed_early_end.amf": amf_mixed([("one", amf_number(1))], declared=3),
        "mixed_huge_count.amf": amf_mixed([("a", amf_number(2))], declared=0xFFFFFFFF),
        "array_huge_count.amf": u8(10) + u32(0xFFFFFFFF) + amf_number(1),
        "refused_codes.amf": amf_object([("r", u8(7) + u16(0))]) + u8(4) + u8(14) + u8(17),
        "deep.amf": (u8(10) + u32(1)) * 70 + amf_number(1),
        "metadata.amf": amf_string("onMetaData") + amf_mixed([
            ("duration", amf_number(5.08)), ("width", amf_number(160)),
            ("keyframes", amf_object([
                ("times", amf_array([amf_number(t * 0.48) for t in range(4)])),
                ("filepositions", amf_array([amf_number(839 + t * 999) for t in range(4)]))]))]),
    }
    for name in ("sample.flv", "keyframes.flv", "flv1_mp3.flv"):
        with open(os.path.join(DATA, name), "rb") as f:
            for i, body in enumerate(script_bodies(f.read())):
                seeds["%s.script%d.amf" % (name[:-4], i)] = body
    return seeds


def parser_seeds(files):
    seeds = {}
    seen = set()
    for name, data in sorted(files.items()):
        if data[:1024] not in seen:
            seen.add(data[:1024])
            seeds[name[:-4] + ".head.bin"] = data[:1024]
    seeds["audio_infos.bin"] = b"".join(u8(b) + u8(0) for b in range(0, 256, 17)) + u8(0xAF)
    seeds["video_infos.bin"] = u8(0x17) + u8(1) + u24(0xFFFFF0) + u8(0x27) + u8(1)
    seeds["spark.bin"] = spark_frame(True)
    seeds["vp6.bin"] = vp6_frame(True)
    seeds["tag_header.bin"] = u32(0) + flv_tag(9, 0x01020304, b"\x17\x01\x00\x00\x28")
    return seeds


def h264_seeds():
    """Inputs of the H.264 reader harness from the AVC tags of the fixtures: each distinct
    configuration record (selector 0), its first sequence parameter set (1), the NAL units
    of the first frames behind 4-byte lengths (2), the first slice of each (3), a bit
    reader run (4), and the record with its first pictures for the picture order (5)."""
    seeds = {}
    for name in FIXTURES:
        with open(os.path.join(DATA, name), "rb") as f:
            data = f.read()
        frames = 0
        order = None
        ordered = 0
        for start, end in walk_tags(data):
            body = data[start + 15:end]
            if data[start + 4] != 9 or len(body) < 6 or body[0] & 15 != 7:
                continue
            stem = name[:-4]
            if body[1] == 0:
                config = body[5:]
                seeds["%s.config.bin" % stem] = u8(0) + config
                if order is None:
                    order = u8(5) + struct.pack(">H", len(config)) + config + u8(4)
                if len(config) > 8:
                    sps_length = struct.unpack(">H", config[6:8])[0]
                    seeds["%s.sps.bin" % stem] = u8(1) + config[9:8 + sps_length]
            elif body[1] == 1 and frames < 3:
                units = body[5:5 + 2048]
                seeds["%s.frame%d.bin" % (stem, frames)] = u8(2) + u8(4) + units
                if len(units) > 5:
                    unit_length = struct.unpack(">I", units[:4])[0]
                    seeds["%s.slice%d.bin" % (stem, frames)] = u8(3) + units[5:4 + unit_length][:64]
                frames += 1
            if body[1] == 1 and order is not None and ordered < 6:
                units = body[5:5 + 2048]
                order += struct.pack(">H", len(units)) + units
                seeds["%s.order.bin" % stem] = order
                ordered += 1
    seeds["bit_reader.bin"] = u8(4) + bytes([0x01, 0x08, 0x21, 0xC0, 0xE0, 0x20]) + \
        bytes([0x5A, 0x00, 0x01, 0xFF, 0x80, 0x42])
    return seeds


URLS = [
    "file:///media/clip.flv",
    "file:///media/clip.flv?start=1:30&ProcessTimeUnits=1",
    "file:clip.flv?InterleavedStream=1&a=b#c&d=e",
    "file://server/share/clip.flv?a=%31%32&b=%4&c=%zz",
    "fd:3?x",
    "rtsp://host:554/app/clip.flv$1:02:03.5",
    "rtsp://host/clip.flv$abc",
    "rtsp://host/clip.flv$90?End=0:0:1:0.5",
    "http://user@[::1]:8080/clip.flv?Duration=1.25&Delay=10s&name=\"12\"&q=\" spaced \"",
    "http://[::1/clip.flv?a=1",
    "https://:70000/clip.flv?a=1",
    "mms://host:x/clip.flv?a= 1 &&=&noequals",
    "zelto-sdp:opaque?a=1",
    "other+scheme.1://anything?Start=1.5s&start=9999999999",
    "1bad://host/clip.flv?a=1",
    "/no/scheme/clip.flv?a=1",
    "$1:30",
]


def write(folder, name, data):
    path = os.path.join(CORPUS, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def main():
    for folder in ("file_format", "amf_value", "flv_parsers", "url_options", "h264_reader"):
        shutil.rmtree(os.path.join(CORPUS, folder), ignore_errors=True)

    files = {}
    for name in FIXTURES:
        with open(os.path.join(DATA, name), "rb") as f:
            data = f.read()
        if len(data) <= WHOLE_LIMIT:
            files[name] = data
        cut = cut_at_tag_boundary(data, CUT_LIMIT)
        if cut is not None:
            # Version byte 0: the harness's file object completes inside the call.
            files[name[:-4] + ".cut.flv"] = with_settings(cut, 0x00)
        files[name[:-4] + ".torn.flv"] = data[:1500]
    # H.264 without metadata: the picture size comes from the parameter set alone.
    with open(os.path.join(DATA, "h264_aac_no_metadata.flv"), "rb") as f:
        files["h264_aac_no_metadata.cut.flv"] = with_settings(cut_at_tag_boundary(f.read(), CUT_LIMIT),
                                                              0x00)
    files.update(synthetic_files())
    files["h264_configuration_change.flv"] = configuration_change_file()
    # The harness's host settings (see file_format_fuzzer.cpp) over one small file.
    base = files["sample.cut.flv"]
    for version, flags, label in [(0x03, None, "queued_units1"), (0x0E, None, "units25_thumbnail"),
                                  (0x31, None, "queued_short_sorter_no_stat"),
                                  (0x40, None, "linear"), (0x81, None, "ask_after_callback"),
                                  (0x01, 0x05 | (3 << 3), "read3_fails"),
                                  (0x00, 0x05 | 0x02 | (2 << 3), "seek2_fails"),
                                  (0x01, 0x05 | (20 << 3), "read80_fails")]:
        files["sample.%s.flv" % label] = with_settings(base, version, flags)
    # Close from inside the third PacketReady; from inside the second with the last Release.
    files["sample.close3.flv"] = with_first_stream_id(base, 0x03)
    files["sample.close2_release.flv"] = with_first_stream_id(with_settings(base, 0x01), 0x12)
    # Completions after Close; a shortened fourth read; null buffers for empty reads; Stat
    # reporting a size 1000 bytes short, 1000 bytes long, or failing.
    files["sample.close1_late_completions.flv"] = with_first_stream_id(
        with_settings(base, 0x01), 0x81)
    files["sample.read4_short.flv"] = with_first_stream_id(with_settings(base, 0x01, 0x25), 0x20)
    files["sample.null_empty_reads.flv"] = with_first_stream_id(base, 0x40)
    # A seek from inside the first StreamDone, after a body read that fails while playing;
    # a second seek from inside the first SeekDone.
    files["sample.seek_in_stream_done.flv"] = with_first_stream_id(
        with_settings(base, 0x00, 0x05 | (17 << 3)), 0x00, 0x08)
    files["sample.seek_in_seek_done.flv"] = with_first_stream_id(with_settings(base, 0x01), 0x00, 0x04)
    # Completions nested inside the calls that start them, over a whole file.
    files["sample.inline.flv"] = with_first_stream_id(files["sample.flv"], 0x00, 0x10)
    for middle, label in [(1, "stat_short"), (2, "stat_long"), (3, "stat_fails")]:
        files["sample.%s.flv" % label] = with_first_stream_id(base, 0x00, middle)
    # Orderings: Close after two completions of the first pass; GetPacket and Seek before
    # the stream headers; GetPacket inside StreamDone; Seek and Close after a completion
    # while another is outstanding (the last with completions after Close).
    for high, low, label in [(0x41, 0x00, "close_in_first_pass"),
                             (0x02, 0x00, "ask_before_headers"),
                             (0x04, 0x00, "seek_before_headers"),
                             (0x08, 0x00, "ask_in_stream_done"),
                             (0x60, 0x80, "close_while_busy")]:
        files["sample.%s.flv" % label] = with_first_stream_id(base, low, 0x00, high)
    # The ordering whose fault is still being fixed goes to pending/ (see its README).
    pending = {"seek-while-read-outstanding-two-operations": 0x10}
    for name, high in pending.items():
        path = os.path.join(HERE, "pending", "file_format")
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, name), "wb") as f:
            f.write(with_first_stream_id(base, 0x00, 0x00, high))
    # Index tables filled while playing and looked up at their ends: with no Stat (version
    # bit 5), seeks from inside the first StreamDone and again from the first SeekDone to
    # half the time.
    for name in ("index_full", "index_late_first_key"):
        files["%s.seeks.flv" % name] = with_first_stream_id(
            with_settings(files["%s.flv" % name], 0x20), 0x00, 0x0C)
    # The host's n-th object creation fails (n: flags bits 3-7, first stream id middle bit 5)
    # for the factory's object and the local payload.
    for n, label in [(2, "2"), (9, "9"), (16, "16"), (19, "64")]:
        files["sample.create%s_fails.flv" % label] = with_first_stream_id(
            with_settings(base, 0x01, 0x05 | (n << 3)), 0x00, 0x20)
    for n, label in [(5, "5"), (18, "48")]:
        files["h264_aac.local.create%s_fails.flv" % label] = with_first_stream_id(
            with_second_stream_id(with_settings(files["h264_aac.cut.flv"], 0x00, 0x05 | (n << 3)),
                                  0x00, 0x00, 0x08), 0x00, 0x20)
    # Options: ProcessTimeUnits " 4" as a request header; AcceptMetaInfo; InterleavedStream
    # as a text; the packet-format interface with "interleaved"; a failing InitDone.
    for low, middle, high, label in [(0x03, 0x01, 0x00, "units_text_header"),
                                     (0x04, 0x00, 0x00, "accept_meta_info"),
                                     (0x30, 0x00, 0x07, "interleaved_text"),
                                     (0x40, 0x80, 0x00, "packet_format"),
                                     (0x80, 0x00, 0x00, "init_done_fails")]:
        files["sample.%s.flv" % label] = with_second_stream_id(base, low, middle, high)

    # The base object: the local payload (plain, and with every preference of its own on)
    # and the interleaved one, over the small fixture and over H.264 with AAC.
    for stem in ("sample", "h264_aac"):
        cut = files["%s.cut.flv" % stem]
        files["%s.local.flv" % stem] = with_second_stream_id(cut, 0x00, 0x00, 0x08)
        files["%s.local_prefs.flv" % stem] = with_second_stream_id(cut, 0x00, 0x00, 0xE8)
        files["%s.interleaved.flv" % stem] = with_second_stream_id(cut, 0x10, 0x00, 0x08)
        files["%s.local_seek_in_stream_done.flv" % stem] = with_first_stream_id(
            with_second_stream_id(cut, 0x00, 0x00, 0x68), 0x00, 0x08)
    for name, data in files.items():
        write("file_format", name, data)
    for name, data in amf_seeds().items():
        write("amf_value", name, data)
    for name, data in parser_seeds(files).items():
        write("flv_parsers", name, data)
    for name, data in h264_seeds().items():
        write("h264_reader", name, data)
    for i, url in enumerate(URLS):
        write("url_options", "url%02d.txt" % i, url.encode())


if __name__ == "__main__":
    main()
