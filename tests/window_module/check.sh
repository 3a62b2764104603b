#!/bin/bash
# The built program: no GUI library among its NEEDED entries, none loaded (nor the window module)
# by --help, --version or inspect, and the window path reaching the module beside it (or, in a
# build without the window, saying there is none).
set -u
bin=$1
mode=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
gui='gtk|webkit|gdk|javascriptcore|libquietfile-window'

needed=$(readelf -d "$bin" | grep NEEDED)
if echo "$needed" | grep -qiE "$gui"; then fail "the program needs GUI libraries:
$needed"; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'plain text\n' >"$work/notes.txt"
# The dynamic loader names every object it loads, at start and through dlopen alike.
for args in "--help" "--version" "inspect --json $work/notes.txt"; do
    # shellcheck disable=SC2086
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$bin" $args >/dev/null 2>&1
    loaded=$(cat "$work"/ld.* 2>/dev/null | grep -E 'file=' | grep -iE "$gui")
    rm -f "$work"/ld.*
    [ -z "$loaded" ] || fail "'quietfile $args' loaded GUI libraries:
$loaded"
done

# Without a display the window path fails at once; what it says shows how far it got.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" XDG_CACHE_HOME="$work/cache" "$bin" 2>&1)
rc=$?
if [ "$mode" = gui ]; then
    [ $rc -eq 1 ] && [[ "$out" == *"no graphical display"* ]] ||
        fail "the window module beside the program was not loaded (status $rc): $out"
else
    [ $rc -eq 1 ] && [[ "$out" == *"no desktop window"* ]] || fail "the windowless build said (status $rc): $out"
fi
[ "$failed" -eq 0 ] && echo "window module: all checks passed"
exit "$failed"
