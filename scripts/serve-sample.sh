#!/usr/bin/env bash
# Builds the plug-in and flvserve, then serves the bundled sample (tests/data) over RTMP on
# 127.0.0.1:1935 until Ctrl-C: rtmp://127.0.0.1:1935/vod/sample plays tests/data/sample.flv.
# The arguments are passed on to flvserve (--listen, --no-pace, --log FILE, ...).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# The build's own log goes to standard error: standard output is flvserve's alone.
BUILD_DIR="$build" "$root/scripts/build.sh" --target flvserve flvff >&2
exec "$build/tools/flvserve/flvserve" --root "$root/tests/data" "$@"
