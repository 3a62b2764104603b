#!/usr/bin/env bash
# Runs every libFuzzer target for MINUTES minutes, FUZZ_JOBS of them at a time (default: one per
# core), each seeded from fuzz/corpus/<target>/, and merges the inputs that reached new coverage
# back into that folder. Crash inputs are kept in build-fuzz/long/ and make the script fail.
# Usage: FUZZ_JOBS=5 scripts/fuzz-long.sh MINUTES
set -euo pipefail
cd "$(dirname "$0")/.."
mins=${1:?usage: scripts/fuzz-long.sh MINUTES}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build-fuzz
export out=$build/long secs=$((mins * 60))
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUIETFILE_FUZZ=ON -DQUIETFILE_GUI=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
ninja -C "$build" -j "$jobs" $targets
mkdir -p "$out"

# One target: the long run on a scratch copy of its corpus, then the merge back. Prints one
# summary line (executions, coverage and features at the end of the run).
run_one() {
  local name=$1 bin="$build/fuzzers/$1" corpus="fuzz/corpus/${1#fuzz_}" work status=ok
  work=$(mktemp -d)
  mkdir -p "$corpus"
  cp -r "$corpus"/. "$work"/
  if ! "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$out/$name-" "$work" >"$out/$name.log" 2>&1; then
    status=FAILED
  fi
  # Only inputs that add coverage to what the corpus already reaches are copied into it.
  "$bin" -merge=1 -rss_limit_mb=2048 -timeout=10 "$corpus" "$work" >"$out/$name.merge.log" 2>&1 || status=FAILED
  rm -rf "$work"
  local execs last
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/$name.log" | awk '{print $2}' | tail -1)
  last=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$out/$name.log" | tail -1)
  echo "$name: $status execs=${execs:-?} ${last:-cov: ? ft: ?} corpus=$(ls "$corpus" | wc -l) files"
}
export -f run_one
export build

printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one {}' | tee "$out/summary.txt"
echo "corpus total: $(du -sh --apparent-size fuzz/corpus | cut -f1)"
! grep -q FAILED "$out/summary.txt"
