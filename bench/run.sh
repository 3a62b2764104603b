#!/usr/bin/env bash
# Times `quietfile inspect` and `quietfile scrub` over generated folders of files.
# Every bench/gen/<name>.sh makes one folder of inputs: it is called as
#   bench/gen/<name>.sh OUT_DIR
# and fills OUT_DIR. Usage: bench/run.sh [name...]   (default: every generator)
# Beside each scrub, `cp -r` of the same folder into a fresh folder on the same file system is
# timed the same way (cp_s), and scrub/cp is the ratio of the two: the figure to compare across
# machines and runs. Set BENCH_RUNS (default 3). Needs a build at build/quietfile.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${QUIETFILE_BIN:-build/quietfile}
runs=${BENCH_RUNS:-3}
out=bench/out
mkdir -p "$out"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for g in bench/gen/*.sh; do names+=("$(basename "$g" .sh)"); done
fi

time_cmd() {  # prints "seconds peak_kib" of the fastest of $runs runs
  local best="" mem=""
  for _ in $(seq "$runs"); do
    local t0 t1 stats
    stats=$(mktemp)
    t0=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$stats" "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    local s; s=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc)" = 1 ]; then best=$s; mem=$(tail -1 "$stats"); fi
    rm -f "$stats"
  done
  echo "$best $mem"
}

printf '%-14s %6s %10s %12s %10s %12s %10s %10s %10s\n' input files MB inspect_s files/s scrub_s cp_s scrub/cp \
  peak_MiB
for name in "${names[@]}"; do
  dir="$out/$name"
  if [ ! -f "$dir/.done" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    bash "bench/gen/$name.sh" "$dir"
    touch "$dir/.done"
  fi
  files=$(find "$dir" -type f ! -name '.*' ! -name '* (scrubbed*' | wc -l)
  mb=$(du -sm --exclude='* (scrubbed*' "$dir" | cut -f1)
  read -r ti mi < <(time_cmd "$bin" inspect --json "$dir")
  scrub_dir="$out/$name.scrubbed"
  rm -rf "$scrub_dir"; mkdir -p "$scrub_dir"
  read -r ts ms < <(time_cmd bash -c "rm -rf '$scrub_dir'/*; '$bin' scrub --json --out-dir '$scrub_dir' '$dir'")
  cp_dir="$out/$name.cp"
  read -r tc _ < <(time_cmd bash -c "rm -rf '$cp_dir'; cp -r '$dir' '$cp_dir'")
  rm -rf "$cp_dir"
  peak=$(( (mi > ms ? mi : ms) / 1024 ))
  rate=$(echo "scale=1; $files / $ti" | bc)
  ratio=$(echo "scale=2; $ts / $tc" | bc)
  printf '%-14s %6d %10d %12.3f %10s %12.3f %10.3f %10s %10d\n' "$name" "$files" "$mb" "$ti" "$rate" "$ts" "$tc" \
    "$ratio" "$peak"
done
