#!/usr/bin/env bash
# 12-megapixel HEIC photos carrying an Exif item (with GPS), an XMP item and an ICC profile.
# Written by a generator built with the photo tests.
# Usage: bench/gen/heif.sh OUT_DIR   (QF_BENCH_HEIFS sets the count)
set -euo pipefail
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/../.."
gen=${QF_TEST_IMAGE:-build/tests/test_image}
if [ ! -x "$gen" ]; then
  echo "heif.sh: build the tests first ($gen is missing)" >&2
  exit 1
fi
QF_BENCH_OUT="$out" "$gen" --gtest_also_run_disabled_tests --gtest_filter='BenchHeif.DISABLED_Generate' >/dev/null
