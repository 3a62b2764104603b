#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a normal build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
if [ -f scripts/setup-test-tools.sh ]; then bash scripts/setup-test-tools.sh; fi

echo "== fuzz targets"
bash scripts/run-fuzzers.sh "${QUIETFILE_FUZZ_SECONDS:-15}"

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DQUIETFILE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600 -LE nosan)

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"
log=build/ctest-summary.log
set +e
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600) 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
# The summary line of the last run ends the output.
grep -E '[0-9]+% tests passed' "$log" | tail -1
exit "$status"
