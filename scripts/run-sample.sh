#!/usr/bin/env bash
# Builds the plug-in and flvprobe, then plays the bundled sample through the plug-in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build" "$root/scripts/build.sh" --target flvprobe flvff
exec "$build/tools/flvprobe" "$@" "$root/tests/data/sample.flv"
