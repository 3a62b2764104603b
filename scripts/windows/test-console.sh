#!/usr/bin/env bash
# Checks that quietfile.exe's text outside ASCII reaches a Windows console as characters and a
# pipe as UTF-8 bytes. wine gives a program a console when it runs on a terminal, so the console
# runs are made inside `script`'s pseudo-terminal, whose transcript is what the console showed.
#
#   bash scripts/windows/test-console.sh [BUILD_DIR]
#
# Uses the caller's WINEPREFIX (scripts/test-windows.sh sets a throw-away one). Ends with the
# line "console: N passed, N failed" and exits 1 when any check failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
command -v script >/dev/null || { echo "console: script (util-linux) is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quietfile-console.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/dossier été" "$work/vide ü"
printf x >"$work/dossier été/写真 ё.xyz"
win() { echo "Z:${1//\//\\}"; }
exe=$(win "$build/quietfile.exe")

# The console's transcript as plain text: wine's console moves the cursor instead of writing
# spaces and hides it around each write.
plain() {
  python3 -c '
import re, sys
t = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
t = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), t)
t = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", t).replace("\r", "")
sys.stdout.write(t)' "$1"
}

passed=0
failed=0
# name, the arguments as one shell text, the line expected, "console" or "pipe"
check() {
  local what=$1 args=$2 want=$3 how=$4 got
  if [ "$how" = console ]; then
    script -qfec "'$wine' '$exe' $args" "$work/tty.txt" </dev/null >/dev/null 2>&1 || true
    got=$(plain "$work/tty.txt")
  else
    got=$(eval "'$wine' '$exe' $args" 2>&1 </dev/null | tr -d '\r' || true)
  fi
  if [[ $got == *"$want"* && $got != *$'\xef\xbf\xbd'* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s\n  expected: %s\n  got: %s\n' "$what" "$want" "$got"
  fi
}

file="'$(win "$work/dossier été/写真 ё.xyz")'"
empty="'$(win "$work/vide ü")'"
check "standard output on a console" "inspect $file" "写真 ё.xyz: Quietfile can't read metadata from this type yet." console
check "standard error on a console" "inspect $empty" "vide ü: no supported files in this folder" console
check "standard output into a pipe" "inspect $file" "写真 ё.xyz: Quietfile can't read metadata from this type yet." pipe
check "standard error into a pipe" "inspect $empty" "vide ü: no supported files in this folder" pipe

echo "console: $passed passed, $failed failed"
[ "$failed" = 0 ]
