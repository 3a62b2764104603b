#!/usr/bin/env bash
# 12-megapixel JPEGs with an EXIF orientation of 6, 3 or 7 and a height that is not a whole
# number of MCUs, so the lossless transform cannot turn them exactly. Written by a generator
# built with the photo tests.
# Usage: bench/gen/rotated.sh OUT_DIR   (QF_BENCH_ROTATED sets the count)
set -euo pipefail
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."
gen=${QF_TEST_IMAGE:-build/tests/test_image}
if [ ! -x "$gen" ]; then
  echo "rotated.sh: build the tests first ($gen is missing)" >&2
  exit 1
fi
QF_BENCH_OUT="$out" "$gen" --gtest_also_run_disabled_tests --gtest_filter='BenchPhotos.DISABLED_GenerateRotated' >/dev/null
