#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time on its seeds.
# Usage: scripts/run-fuzzers.sh [seconds-per-target]   (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-15}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUIETFILE_FUZZ=ON -DQUIETFILE_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" -j "${QUIETFILE_JOBS:-$(nproc)}" $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
status=0
for bin in "$build"/fuzzers/fuzz_*; do
  name=$(basename "$bin"); seeds="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "fuzz: $name for ${secs}s"
  if ! "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
       -artifact_prefix="$build/" "$work" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -40 "$build/$name.log"; status=1
  fi
  rm -rf "$work"
done
exit $status
