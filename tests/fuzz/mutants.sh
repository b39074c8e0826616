#!/usr/bin/env bash
# Plants faults in the plug-in one at a time and checks that the whole-file harness finds
# each one. Every mutant is a patch in tests/fuzz/mutants/; the script copies the tree into
# a scratch folder, builds the fuzz build there once, then for each mutant applies its
# patch, builds file_format_fuzzer, keeps the binary and takes the patch out again. The
# binaries are then fuzzed from the committed corpus (and the regressions), up to
# MUTANT_JOBS at once, one process each, for at most MUTANT_SECONDS, and the script
# reports for each whether it was caught, and how soon. It fails when one is missed.
#   MUTANT_SECONDS  seconds per mutant (120)     MUTANT_JOBS  mutants fuzzed at once (6)
#   MUTANT_DIR      scratch folder (build-mutants)
#   MUTANTS         names of the mutants to run (all)
# Needs clang with libFuzzer, as run-fuzzers.sh does. Not run in CI.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${MUTANT_SECONDS:-120}"
jobs="${MUTANT_JOBS:-6}"
[ "$jobs" -gt 6 ] && jobs=6
scratch="${MUTANT_DIR:-$root/build-mutants}"
src="$scratch/src"
build="$scratch/build"
bin="$scratch/bin"
mkdir -p "$scratch" "$bin"

names=()
if [ -n "${MUTANTS:-}" ]; then
  read -r -a names <<<"$MUTANTS"
else
  for patch in "$root"/tests/fuzz/mutants/*.patch; do names+=("$(basename "$patch" .patch)"); done
fi

# The tree as committed and as changed in the working copy, without build folders.
rm -rf "$src"
mkdir -p "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  grep -zv '^build' | xargs -0 cp --parents -t "$src")
cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLVFF_BUILD_FUZZERS=ON -DFLVFF_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target file_format_fuzzer >/dev/null

for name in "${names[@]}"; do
  patch="$root/tests/fuzz/mutants/$name.patch"
  (cd "$src" && patch -s -p1 <"$patch")
  if cmake --build "$build" -j "$jobs" --target file_format_fuzzer >"$bin/$name.build.log" 2>&1; then
    cp "$build/tests/fuzz/file_format_fuzzer" "$bin/$name"
  else
    rm -f "$bin/$name"
  fi
  (cd "$src" && patch -s -R -p1 <"$patch")
done
# Back to the unchanged tree, so that the next run starts from it.
cmake --build "$build" -j "$jobs" --target file_format_fuzzer >/dev/null

fuzz_one() {
  local name="$1" out="$scratch/run/$1"
  rm -rf "$out"
  mkdir -p "$out/work"
  if [ ! -x "$bin/$name" ]; then
    echo "$name: does not build (see $bin/$name.build.log)" >"$out/result"
    return
  fi
  local start end status=0
  start=$(date +%s)
  "$bin/$name" "$out/work" "$root/tests/fuzz/corpus/file_format" \
    "$root/tests/fuzz/regressions/file_format" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -max_total_time="$seconds" -artifact_prefix="$out/" >"$out/log" 2>&1 || status=$?
  end=$(date +%s)
  if [ "$status" -ne 0 ] && grep -q "flvff fuzz finding\|ERROR: AddressSanitizer\|runtime error" "$out/log"; then
    local what
    what=$(grep -m1 -o "flvff fuzz finding: .*" "$out/log" | cut -c21-140 || true)
    echo "$name: caught after $((end - start)) s: $what" >"$out/result"
  else
    echo "$name: MISSED in $seconds s" >"$out/result"
  fi
}

running=0
for name in "${names[@]}"; do
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

missed=0
for name in "${names[@]}"; do
  cat "$scratch/run/$name/result"
  grep -q ": caught after" "$scratch/run/$name/result" || missed=1
done
exit "$missed"
