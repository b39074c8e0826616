#!/usr/bin/env python3
"""Records the request heads real HTTP clients send (curl, ffmpeg, ffprobe) to a listener on
the loopback, as seeds of the HTTP request harness: tests/fuzz/corpus/http_request/.
Each client gets a 404 and the connection closes, so that it sends one request and stops."""
import os
import socket
import subprocess
import sys
import threading

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "http_request")


def serve(listener, heads):
    """Answers the one connection the next client opens."""
    try:
        conn, _ = listener.accept()
    except OSError:
        return
    conn.settimeout(5)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(4096)
            if not chunk:
                break
            data += chunk
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass
    conn.close()
    heads.append(data)


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    port = listener.getsockname()[1]
    base = f"http://127.0.0.1:{port}/live"
    clients = {
        "curl_get": ["curl", "-s", f"{base}/clip.flv"],
        "curl_head": ["curl", "-s", "-I", f"{base}/clip.flv"],
        "curl_range": ["curl", "-s", "-r", "100-199", f"{base}/clip.flv"],
        "curl_suffix_range": ["curl", "-s", "-r", "-500", f"{base}/clip.flv"],
        "curl_options_cors": ["curl", "-s", "-X", "OPTIONS", "-H", "Origin: http://127.0.0.1:8080",
                              "-H", "Access-Control-Request-Method: GET",
                              "-H", "Access-Control-Request-Headers: range", f"{base}/clip.flv"],
        "curl_if_none_match": ["curl", "-s", "-H", 'If-None-Match: "1-2-3-4"', f"{base}/clip.flv"],
        "ffmpeg_get": ["ffmpeg", "-v", "quiet", "-i", f"{base}/clip.flv", "-f", "null", "-"],
        "ffmpeg_seek_query": ["ffmpeg", "-v", "quiet", "-i", f"{base}/clip.flv?start=1.5", "-f",
                              "null", "-"],
        "ffprobe_get": ["ffprobe", "-v", "quiet", f"{base}/sub/clip%20one.flv?bstart=13"],
    }
    for name, command in clients.items():
        heads = []
        thread = threading.Thread(target=serve, args=(listener, heads), daemon=True)
        thread.start()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        thread.join(5)
        if heads:
            # The listener's port is not part of what a client says about the request.
            head = heads[0].replace(str(port).encode(), b"1935")
            with open(os.path.join(OUT, name + ".http"), "wb") as out:
                out.write(head)
        else:
            print(f"{name}: sent nothing", file=sys.stderr)
    listener.close()


if __name__ == "__main__":
    main()
