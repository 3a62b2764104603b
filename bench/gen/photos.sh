#!/usr/bin/env bash
# 12-megapixel JPEGs carrying EXIF (with GPS and a maker note), IPTC and XMP, and 12-megapixel
# PNGs with eXIf and text chunks. Written by a generator built with the photo tests.
# Usage: bench/gen/photos.sh OUT_DIR   (QF_BENCH_JPEGS, QF_BENCH_PNGS set the counts)
set -euo pipefail
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."
gen=${QF_TEST_IMAGE:-build/tests/test_image}
if [ ! -x "$gen" ]; then
  echo "photos.sh: build the tests first ($gen is missing)" >&2
  exit 1
fi
QF_BENCH_OUT="$out" "$gen" --gtest_also_run_disabled_tests --gtest_filter='BenchPhotos.DISABLED_Generate' >/dev/null
