#!/usr/bin/env bash
# The camera folder of the speed goals: 40 JPEG photos of 4000×3000 with EXIF (GPS, maker note),
# IPTC and XMP, a quarter of them turned by their EXIF orientation. The same generator as
# photos.sh, without its PNGs. Usage: bench/gen/jpeg-photos.sh OUT_DIR (QF_BENCH_JPEGS: the count)
set -euo pipefail
QF_BENCH_JPEGS=${QF_BENCH_JPEGS:-40} QF_BENCH_PNGS=0 exec bash "$(dirname "$0")/photos.sh" "$1"
