#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}. FLVFF_SANITIZE=ON adds ASan and UBSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DFLVFF_SANITIZE="${FLVFF_SANITIZE:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" "$@"
