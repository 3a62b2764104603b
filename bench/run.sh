#!/usr/bin/env bash
# Times `quietfile inspect` and `quietfile scrub` over generated folders of files, with peers
# timed beside them in the same run, and the start-up of the command line.
# Every bench/gen/<name>.sh makes one folder of inputs: it is called as
#   bench/gen/<name>.sh OUT_DIR
# and fills OUT_DIR. Usage: bench/run.sh [name...]   (default: every generator)
#
# Beside each folder's runs, and on the same folder:
#   cp_s      `cp -r` of the folder into a fresh folder on the same file system (always);
#   exif_r_s  `exiftool -r -j DIR`, the peer of the reveal, one process on one core;
#   exif_c_s  `exiftool -all= -o OUT/ DIR`, the peer of the clean copies, one core;
#   mat2_s    `mat2` on a copy of the folder (it writes beside its inputs), lossy re-encodes;
# the peers only when installed (bench/setup-peers.sh installs them), "-" otherwise. The ratios
# (quietfile's time over the peer's: below 1 is faster) are the figures to compare across
# machines and runs; seconds alone say little on a shared machine.
# BENCH_JOBS="1 2 4 8" adds a line per job count with the scrub's time and its speed-up over
# -j 1. The start-up table times `--help`, `--version` and `inspect` of one small PNG with
# hyperfine when it is installed, beside /bin/true for the cost of starting any process.
# Set BENCH_RUNS (default 3): each figure is the fastest of that many runs. Needs a build at
# build/quietfile (QUIETFILE_BIN to time another one).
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
have() { command -v "$1" >/dev/null 2>&1; }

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

ratio() {  # a / b with two decimals, "-" when b is missing
  if [ "$2" = "-" ]; then echo "-"; else echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'; fi
}
secs() { if [ "$1" = "-" ]; then echo "-"; else printf '%.3f' "$1"; fi; }

echo "quietfile: $bin ($("$bin" --version 2>/dev/null || echo '?')), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %5s %6s %9s %9s %7s %9s %9s %7s %9s %7s %7s %8s %8s\n' input files MB inspect_s exif_r_s \
  r/exif scrub_s exif_c_s c/exif mat2_s c/mat2 cp_s scrub/cp peak_MiB
job_lines=()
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
  rm -rf "$scrub_dir"
  cp_dir="$out/$name.cp"
  read -r tc _ < <(time_cmd bash -c "rm -rf '$cp_dir'; cp -r '$dir' '$cp_dir'")
  rm -rf "$cp_dir"

  ter="-" tec="-" tm="-"
  if have exiftool; then
    read -r ter _ < <(time_cmd exiftool -q -r -j "$dir")
    exif_dir="$out/$name.exiftool"
    read -r tec _ < <(time_cmd bash -c "rm -rf '$exif_dir'; mkdir -p '$exif_dir'; exiftool -q -all= -o '$exif_dir/' '$dir'")
    rm -rf "$exif_dir"
  fi
  if have mat2; then
    mat_dir="$out/$name.mat2"
    rm -rf "$mat_dir"; cp -r "$dir" "$mat_dir"; rm -f "$mat_dir/.done"
    read -r tm _ < <(time_cmd bash -c "rm -f '$mat_dir'/*.cleaned.*; mat2 '$mat_dir'/*")
    rm -rf "$mat_dir"
  fi

  peak=$(( (mi > ms ? mi : ms) / 1024 ))
  printf '%-12s %5d %6d %9.3f %9s %7s %9.3f %9s %7s %9s %7s %7.3f %8s %8d\n' "$name" "$files" "$mb" "$ti" \
    "$(secs "$ter")" "$(ratio "$ti" "$ter")" "$ts" "$(secs "$tec")" "$(ratio "$ts" "$tec")" "$(secs "$tm")" \
    "$(ratio "$ts" "$tm")" "$tc" "$(ratio "$ts" "$tc")" "$peak"

  if [ -n "${BENCH_JOBS:-}" ]; then
    base=""
    for j in $BENCH_JOBS; do
      jobs_dir="$out/$name.jobs"
      rm -rf "$jobs_dir"; mkdir -p "$jobs_dir"
      read -r tj _ < <(time_cmd bash -c "rm -rf '$jobs_dir'/*; '$bin' scrub --json -j $j --out-dir '$jobs_dir' '$dir'")
      rm -rf "$jobs_dir"
      [ -n "$base" ] || base=$tj
      job_lines+=("$(printf '%-12s -j %-3s scrub_s %8.3f  speed-up %5s' "$name" "$j" "$tj" "$(ratio "$base" "$tj")")")
    done
  fi
done
for l in ${job_lines[@]+"${job_lines[@]}"}; do echo "$l"; done

if have hyperfine; then
  small="$out/startup/small.png"
  if [ ! -f "$small" ]; then
    mkdir -p "$out/startup"
    # A 16×16 PNG with an author in a text chunk: small enough that start-up is all there is.
    python3 - "$small" <<'PY'
import struct, sys, zlib
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
rows = b"".join(b"\0" + bytes([x * 16 % 256, y * 16 % 256, 128][c] for x in range(16) for c in range(3))
                for y in range(16))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
       + chunk(b"tEXt", b"Author\0Bench Person") + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY
  fi
  cmds=("/bin/true" "$bin --help" "$bin --version" "$bin inspect --json $small")
  json=$(mktemp)
  hyperfine -N --warmup 5 --runs 60 --export-json "$json" "${cmds[@]}" >/dev/null 2>&1 || true
  echo
  printf '%-48s %9s %9s %9s\n' start-up mean_ms min_ms median_ms
  python3 - "$json" <<'EOF'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f'{r["command"][-48:]:<48} {r["mean"]*1e3:9.1f} {r["min"]*1e3:9.1f} {r["median"]*1e3:9.1f}')
EOF
  rm -f "$json"
fi
