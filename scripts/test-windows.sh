#!/usr/bin/env bash
# Builds quietfile.exe (engine, command line, self-check, Windows platform layer, the WebView2
# window) and its test programs for 64-bit Windows with mingw-w64, and runs the tests under wine.
#
#   QF_JOBS             parallel jobs (default nproc)
#   QF_WINDOWS_BUILD    build folder (default build-windows)
#   QF_MINGW_CACHE      where the cross-built libraries and the compiler cache are kept
#                       (default /var/cache/quietfile-mingw; see scripts/windows/deps.sh)
#   QF_MINGW_HEIF=0     without HEIF photos (by default libheif, libde265, dav1d and x265 are
#                       cross-built too, so HEIC and AVIF read)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QF_JOBS:-$(nproc)}
build=${QF_WINDOWS_BUILD:-build-windows}
cache=${QF_MINGW_CACHE:-/var/cache/quietfile-mingw}
heif=ON
[ "${QF_MINGW_HEIF:-1}" = 0 ] && heif=OFF

prefix=$(QF_JOBS=$jobs QF_MINGW_CACHE=$cache bash scripts/windows/deps.sh | tail -1)
webview2=$(QF_MINGW_CACHE=$cache bash scripts/windows/webview2-sdk.sh | tail -1)

# A fresh checkout compiles the same files as the last run: the compiler cache beside the
# libraries answers for them.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=$cache/ccache CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=2G
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "test-windows: wine64 is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

# A wine prefix of this run's own, removed with its wineserver at the end; no display is needed.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quietfile-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# No prompts to install wine's Mono or Gecko: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver=$(dirname "$wine")/wineserver
cleanup() {
  WINEPREFIX=$WINEPREFIX "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One wineserver for the whole run, started first: test programs started side by side would
# otherwise race to start and stop their own, and a program that loses that race exits before
# it runs.
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 || true
# Windows for the window's tests without a display: wine's null display driver, which the
# prefix's programs take up once its server has restarted.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
"$wineserver" -k || true
"$wineserver" -w
"$wineserver" -p
# The prefix's own processes (the desktop among them) start here, with no output of ours: started
# by a test program, they would hold its output pipe open after it exits.
"$wine" wineboot --init >/dev/null 2>&1 || true

echo "== windows build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DQF_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DQUIETFILE_GUI=ON -DQF_WEBVIEW2_SDK="$webview2" -DQUIETFILE_HEIF=$heif \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" -DQUIETFILE_HOST_DRIVE=Z: "${launcher[@]}" >/dev/null
ninja -C "$build" -j "$jobs"

echo "== windows tests (wine)"
# A window that cannot open (there is no WebView2 Runtime here) says why on standard error, not
# in a message box nobody would close.
export QUIETFILE_TEST_MODE=1
set +e
# Each test takes seconds; a wine process that never exits costs two minutes, not ten.
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 120) 2>&1 | tee "$build/ctest.log"
status=${PIPESTATUS[0]}
set -e

# The installer: made from this build with NSIS (unsigned, and signed with a throw-away
# certificate), installed, upgraded and removed in a wine prefix of its own. Then the program's
# text on a console and in a pipe.
echo "== windows installer (wine)"
bash scripts/windows/installer/test.sh "$build" || status=1
echo "== windows console (wine)"
bash scripts/windows/test-console.sh "$build" || status=1
exit "$status"
