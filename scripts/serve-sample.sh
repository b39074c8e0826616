#!/usr/bin/env bash
# Builds the plug-in and flvserve, then serves the bundled sample (tests/data) over RTMP on
# 127.0.0.1:1935 until Ctrl-C: rtmp://127.0.0.1:1935/vod/sample plays tests/data/sample.flv.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh" --target flvserve flvff
exec "$build/tools/flvserve/flvserve" --root "$root/tests/data" "$@"
