#!/usr/bin/env bash
# Builds the plug-in and flvprobe, then plays the bundled sample through the plug-in; the
# arguments are flvprobe options. For another file run build/tools/flvprobe FILE.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
# The build's own log goes to standard error: standard output is flvprobe's alone.
BUILD_DIR="$build" "$root/scripts/build.sh" --target flvprobe flvff >&2
exec "$build/tools/flvprobe" "$@" "$root/tests/data/sample.flv"
