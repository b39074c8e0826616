#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian; as root or with sudo).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v nm >/dev/null || need+=(binutils)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# Standalone Asio (header-only) for flvserve's sockets and timers.
[ -e /usr/include/asio.hpp ] || need+=(libasio-dev)
# Boost.Beast (header-only) for flvserve's HTTP requests.
[ -e /usr/include/boost/beast/http/parser.hpp ] || need+=(libboost-dev)
if [ "${FLVFF_WITH_FFMPEG:-0}" = 1 ] && ! command -v ffprobe >/dev/null; then need+=(ffmpeg); fi
# FLVFF_WITH_FUZZ=1: clang with libFuzzer and the sanitizer runtimes, for tests/fuzz.
fuzzer_links() {
  command -v clang++ >/dev/null &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null
}
if [ "${FLVFF_WITH_FUZZ:-0}" = 1 ] && ! fuzzer_links; then need+=(clang libclang-rt-dev); fi
# GStreamer's flvmux with H.264, AAC, Spark and MP3 encoders, for the rebuild tests.
if [ "${FLVFF_WITH_FFMPEG:-0}" = 1 ] && ! command -v gst-launch-1.0 >/dev/null; then
  need+=(gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav)
fi
# The RTMP clients and the metadata rewriters of flvserve's tests with real clients
# (GStreamer's rtmp2src is in plugins-bad).
if [ "${FLVFF_WITH_FFMPEG:-0}" = 1 ]; then
  command -v rtmpdump >/dev/null || need+=(rtmpdump)
  gst-inspect-1.0 rtmp2src >/dev/null 2>&1 || need+=(gstreamer1.0-tools gstreamer1.0-plugins-bad)
  command -v yamdi >/dev/null || need+=(yamdi)
  command -v flvmeta >/dev/null || need+=(flvmeta)
  # HTTP clients of flvserve's HTTP tests: curl, and nginx as a caching proxy.
  command -v curl >/dev/null || need+=(curl)
  [ -x /usr/sbin/nginx ] || need+=(nginx-light)
fi
# FLVFF_WITH_BROWSER=1: headless Chromium and Node.js for the browser test of the HTTP
# delivery; its npm packages (pinned in tests/flvserve/browser/package-lock.json) go into
# that folder's node_modules (not committed) after the apt packages.
if [ "${FLVFF_WITH_BROWSER:-0}" = 1 ]; then
  command -v chromium >/dev/null || need+=(chromium)
  command -v node >/dev/null || need+=(nodejs)
  command -v npm >/dev/null || need+=(npm)
fi
browser_modules() {
  [ "${FLVFF_WITH_BROWSER:-0}" = 1 ] || return 0
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/flvserve/browser"
  [ -d "$dir/node_modules/mpegts.js" ] && [ -d "$dir/node_modules/puppeteer-core" ] && return 0
  # The browser is Debian's: puppeteer downloads none.
  (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
}
# The benchmarks: Google Benchmark, and libavformat as their yardstick.
if [ "${FLVFF_WITH_BENCH:-0}" = 1 ]; then
  [ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  [ -e /usr/include/x86_64-linux-gnu/libavformat/avformat.h ] ||
    [ -e /usr/include/libavformat/avformat.h ] || need+=(libavformat-dev)
  command -v pkg-config >/dev/null || need+=(pkg-config)
  # bench/serve_compare.sh: nginx with Debian's RTMP module as flvserve's yardstick, and
  # the clients it plays with.
  [ -e /usr/share/nginx/modules-available/mod-rtmp.conf ] ||
    need+=(nginx-light libnginx-mod-rtmp)
  command -v ffmpeg >/dev/null || need+=(ffmpeg)
  command -v rtmpdump >/dev/null || need+=(rtmpdump)
fi
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  echo "Installing: ${need[*]}" >&2
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
browser_modules
