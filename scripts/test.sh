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

# Runs ctest in a build folder, keeping its log; never stops the script.
run_ctest() {  # build-dir label-args...
  local dir=$1; shift
  set +e
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "$@") 2>&1 | tee "$dir/ctest.log"
  local rc=${PIPESTATUS[0]}
  set -e
  return "$rc"
}

echo "== sanitizer build"
# -O1 keeps the instrumented build quick to compile and its tests quick to run.
cmake -S . -B build-asan -G Ninja -DQUIETFILE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" >/dev/null
ninja -C build-asan -j "$jobs"
asan_status=0
run_ctest build-asan -LE nosan || asan_status=$?

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$jobs"
status=0
run_ctest build || status=$?

# The Windows build of the engine and the command line, its tests under wine. Its libraries are
# cross-built once and kept in /var/cache/quietfile-mingw.
windows_status=0
bash scripts/test-windows.sh || windows_status=$?

# The summary lines end the output: the sanitizer run's, the Windows run's, then the normal run's.
echo "sanitizer build: $(grep -E '[0-9]+% tests passed' build-asan/ctest.log | tail -1)"
echo "windows build (wine): $(grep -E '[0-9]+% tests passed' build-windows/ctest.log 2>/dev/null | tail -1)"
grep -E '[0-9]+% tests passed' build/ctest.log | tail -1
if [ "$asan_status" -ne 0 ] || [ "$status" -ne 0 ] || [ "$windows_status" -ne 0 ]; then exit 1; fi
