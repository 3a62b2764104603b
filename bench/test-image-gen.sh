#!/usr/bin/env bash
# Runs one of the generators built with the photo tests (a disabled test that writes its files
# to QF_BENCH_OUT). Called by bench/gen/*.sh: bench/test-image-gen.sh TEST OUT_DIR
set -euo pipefail
test_name=$1
out=$(cd "$2" && pwd)
cd "$(dirname "$0")/.."
gen=${QF_TEST_IMAGE:-build/tests/test_image}
if [ ! -x "$gen" ]; then
  echo "bench: build the tests first ($gen is missing)" >&2
  exit 1
fi
QF_BENCH_OUT="$out" "$gen" --gtest_also_run_disabled_tests --gtest_filter="$test_name" >/dev/null
