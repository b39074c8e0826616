#!/usr/bin/env python3
"""Writes the seed corpus of flvserve's harnesses from what real clients send.

It starts flvserve on a loopback port, puts a recording proxy in front of it and plays
tests/data/sample.flv through the proxy with ffmpeg and rtmpdump (whole, and from 1 s),
keeping the bytes each client sent. From each recording it writes, into
tests/fuzz/corpus/<harness>/:

  rtmp_handshake/  the client's first bytes: C0, C1, C2 and the chunks that follow
  rtmp_chunk/      what the client sent after C2 (the chunk stream)
  amf0_command/    the body of each command message in it

and a few chunk streams laid out here for what the clients do not send: extended
timestamps on a first and a continuing chunk, chunk stream ids of the two- and three-byte
forms, header formats 1 to 3, a Set Chunk Size before a long message, an Abort, the most
chunk streams allowed; and command bodies with the AMF0 types the clients do not send
(ECMA and strict arrays, dates, long strings) and objects nested as deep as allowed.
It replaces the folders it writes. Run it after a build, from anywhere:

    tests/fuzz/record_rtmp_clients.py build/tools/flvserve/flvserve
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
CORPUS = os.path.join(HERE, "corpus")
HANDSHAKE = 1 + 2 * 1536
SEED_LIMIT = 8192  # bytes of a recording kept in a seed

CLIENTS = {
    "ffmpeg": ["ffmpeg", "-nostdin", "-v", "error", "-i", "{url}", "-f", "null", "-"],
    "ffmpeg_seek": ["ffmpeg", "-nostdin", "-v", "error", "-ss", "1", "-i", "{url}", "-f",
                    "null", "-"],
    "rtmpdump": ["rtmpdump", "-q", "-r", "{url}", "-o", os.devnull],
    "rtmpdump_start": ["rtmpdump", "-q", "-r", "{url}", "-A", "1", "-o", os.devnull],
}


def record(server_port, command):
    """Runs the client through a proxy; the bytes it sent."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    url = "rtmp://127.0.0.1:%d/vod/sample" % listener.getsockname()[1]
    sent = bytearray()

    def proxy():
        client, _ = listener.accept()
        upstream = socket.create_connection(("127.0.0.1", server_port))

        def pump(source, sink, keep):
            while True:
                try:
                    data = source.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    break
                if keep is not None:
                    keep.extend(data)
                try:
                    sink.sendall(data)
                except OSError:
                    break
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        back = threading.Thread(target=pump, args=(upstream, client, None))
        back.start()
        pump(client, upstream, sent)
        back.join()
        client.close()
        upstream.close()

    thread = threading.Thread(target=proxy)
    thread.start()
    subprocess.run([part.replace("{url}", url) for part in command], timeout=60,
                   stdout=subprocess.DEVNULL, check=False)
    thread.join(10)
    listener.close()
    return bytes(sent)


def commands(stream):
    """The AMF0 bodies of the command messages of a client's chunk stream."""
    chunk_size, pos, streams, bodies = 128, 0, {}, []
    while pos < len(stream):
        fmt, csid = stream[pos] >> 6, stream[pos] & 0x3F
        pos += 1
        if csid == 0:
            csid, pos = 64 + stream[pos], pos + 1
        elif csid == 1:
            csid, pos = 64 + stream[pos] + 256 * stream[pos + 1], pos + 2
        state = streams.setdefault(csid, {"length": 0, "type": 0, "payload": b"", "ext": False})
        if fmt < 3:
            stamp = int.from_bytes(stream[pos:pos + 3], "big")
            if fmt < 2:
                state["length"] = int.from_bytes(stream[pos + 3:pos + 6], "big")
                state["type"] = stream[pos + 6]
            pos += (11, 7, 3)[fmt]
            state["ext"] = stamp == 0xFFFFFF
        if state["ext"]:
            pos += 4
        take = min(chunk_size, state["length"] - len(state["payload"]))
        state["payload"] += stream[pos:pos + take]
        pos += take
        if len(state["payload"]) < state["length"] or pos > len(stream):
            continue
        payload, state["payload"] = state["payload"], b""
        if state["type"] == 1:
            chunk_size = int.from_bytes(payload[:4], "big") & 0x7FFFFFFF
        elif state["type"] == 20:
            bodies.append(payload)
        elif state["type"] == 17 and payload[:1] == b"\0":
            bodies.append(payload[1:])
    return bodies


def chunk(fmt, csid, header, payload=b"", ext=None):
    if csid < 64:
        basic = bytes([fmt << 6 | csid])
    elif csid < 320:
        basic = bytes([fmt << 6, csid - 64])
    else:
        basic = bytes([fmt << 6 | 1]) + struct.pack("<H", csid - 64)
    return basic + header + (struct.pack(">I", ext) if ext is not None else b"") + payload


def header0(stamp, length, kind, stream):
    return (struct.pack(">I", stamp)[1:] + struct.pack(">I", length)[1:] + bytes([kind]) +
            struct.pack("<I", stream))


def made_streams():
    """Chunk streams for the corners the clients leave alone."""
    amf = b"\x02\x00\x04play\x00" + struct.pack(">d", 0) + b"\x05\x02\x00\x06sample"
    long_body = amf + b"\x02" + struct.pack(">H", 300) + b"x" * 300
    out = {}
    # A first chunk with an extended timestamp, continued by a format 3 chunk that repeats it.
    out["extended_timestamp"] = (
        chunk(0, 3, header0(0xFFFFFF, len(long_body), 20, 1), long_body[:128], 0x01020304) +
        chunk(3, 3, b"", long_body[128:256], 0x01020304) +
        chunk(3, 3, b"", long_body[256:], 0x01020304))
    # Formats 1 and 2 (a delta, then the same length and type) and 3 starting a message.
    ping = b"\x00\x07\x00\x00\x00\x01"
    out["header_formats"] = (
        chunk(0, 2, header0(100, 6, 4, 0), ping) +
        chunk(1, 2, struct.pack(">I", 20)[1:] + struct.pack(">I", 6)[1:] + b"\x04", ping) +
        chunk(2, 2, struct.pack(">I", 0xFFFFFF)[1:], ping, 0x7FFFFFFF) +
        chunk(3, 2, b"", ping, 0x7FFFFFFF))
    # Two- and three-byte chunk stream ids.
    out["chunk_stream_ids"] = (
        chunk(0, 64, header0(0, len(amf), 20, 1), amf) +
        chunk(0, 319, header0(0, len(amf), 20, 1), amf) +
        chunk(0, 65599, header0(0, len(amf), 20, 1), amf))
    # As many chunk streams as a client may use (16), each with a Ping Response.
    out["chunk_streams_16"] = b"".join(
        chunk(0, 2 + n, header0(0, 6, 4, 0), ping) for n in range(16))
    # Set Chunk Size 4096, then a message in one chunk.
    out["set_chunk_size"] = (
        chunk(0, 2, header0(0, 4, 1, 0), struct.pack(">I", 4096)) +
        chunk(0, 3, header0(0, len(long_body), 20, 1), long_body))
    # A message cut short by an Abort, then sent again.
    out["abort"] = (
        chunk(0, 3, header0(0, len(long_body), 20, 1), long_body[:128]) +
        chunk(0, 2, header0(0, 4, 2, 0), struct.pack(">I", 3)) +
        chunk(0, 3, header0(0, len(long_body), 20, 1), long_body[:128]) +
        chunk(3, 3, b"", long_body[128:256]) + chunk(3, 3, b"", long_body[256:]))
    return out


def made_commands():
    """Command bodies with the AMF0 types and nesting the clients leave out."""
    def text(value):
        return b"\x02" + struct.pack(">H", len(value)) + value

    def nested(levels):
        return (b"\x03\x00\x01a" * levels) + b"\x05" + b"\x00\x00\x09" * levels

    head = text(b"play") + b"\x00" + struct.pack(">d", 4)
    return {
        # Objects nested as deep as the reader takes them (eight levels below the top).
        "nested_deepest": head + nested(8),
        "ecma_array": head + b"\x08\x00\x00\x00\x02\x00\x01a\x01\x01\x00\x01b\x06"
                      b"\x00\x00\x09",
        "strict_array_date": head + b"\x0a\x00\x00\x00\x02\x05\x00" + struct.pack(">d", 1) +
                             b"\x0b" + struct.pack(">d", 0) + b"\x00\x00",
        "long_string": head + b"\x0c\x00\x00\x00\x05hello" + text(b""),
    }


def write(folder, name, data):
    with open(os.path.join(CORPUS, folder, name), "wb") as out:
        out.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: record_rtmp_clients.py FLVSERVE")
    server = subprocess.Popen([sys.argv[1], "--listen", "127.0.0.1:0", "--root", DATA,
                               "--no-pace"], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        port = int(line.split("127.0.0.1:")[1].split(",")[0])
        for folder in ("rtmp_handshake", "rtmp_chunk", "amf0_command"):
            shutil.rmtree(os.path.join(CORPUS, folder), ignore_errors=True)
            os.makedirs(os.path.join(CORPUS, folder))
        for name, command in CLIENTS.items():
            if shutil.which(command[0]) is None:
                print("record_rtmp_clients: %s is not installed, left out" % command[0])
                continue
            sent = record(port, command)
            if len(sent) <= HANDSHAKE:
                sys.exit("record_rtmp_clients: %s sent only %d bytes" % (name, len(sent)))
            write("rtmp_handshake", name + ".bin", sent[:HANDSHAKE + 256])
            write("rtmp_chunk", name + ".bin", sent[HANDSHAKE:HANDSHAKE + SEED_LIMIT])
            for index, body in enumerate(commands(sent[HANDSHAKE:])):
                command_name = body[3:3 + int.from_bytes(body[1:3], "big")].decode(
                    "ascii", "replace") if body[:1] == b"\x02" else "command"
                write("amf0_command", "%s_%02d_%s.amf" % (name, index, command_name), body)
        for name, data in made_streams().items():
            write("rtmp_chunk", name + ".bin", data)
        for name, data in made_commands().items():
            write("amf0_command", name + ".amf", data)
    finally:
        server.terminate()
        server.wait(10)


if __name__ == "__main__":
    main()
