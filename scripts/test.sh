#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: a normal build, a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
[ -x scripts/setup-test-tools.sh ] && bash scripts/setup-test-tools.sh

echo "== fuzz targets"
bash scripts/run-fuzzers.sh "${QUIETFILE_FUZZ_SECONDS:-15}"

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DQUIETFILE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 600 -LE nosan)

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
