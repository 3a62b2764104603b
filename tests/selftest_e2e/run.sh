#!/bin/bash
# The real binary's --selfcheck: one summary line and exit status 0, also beside --debug, with
# no display, no preferences folder made, a damaged preferences file left as it is, and no file
# written outside the self-check's own folder.
set -u
bin=$(realpath "$1")
expected='selftest OK — image GPS/identity stripped, docx author blanked, comments+tracked-changes removed, mp3 ID3 stripped, mp4 GPS blanked losslessly, pdf producer blanked, flac tags stripped, wav broadcast chunks stripped, opus comments stripped, aiff text chunks stripped, mkv tags voided losslessly, avi camera chunks junked losslessly, svg editor traces and metadata removed, odt properties, changes, comments and printer removed, epub people, dates and tools removed, identifier kept, doc summary author blanked in place, zip members cleaned, comments+times+extra fields removed, tar members cleaned, owners+times reset, 13 locales load'

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failed=0
fail() { echo "FAIL [$case]: $*"; failed=1; }

# Every file and folder under $1 except tmp/, with size, mode, mtime and content hash.
snapshot() {
    (cd "$1" && find . -path ./tmp -prune -o -printf '%p %y %m %s %T@\n' | sort
     cd "$1" && find . -path ./tmp -prune -o -type f -print0 | sort -z | xargs -0r md5sum)
}

# run_case NAME [VAR=VALUE...] -- ARGS...; "@" in a value stands for the case's folder.
run_case() {
    case=$1
    shift
    local t=$root/$case
    local envs=()
    while [ "$1" != "--" ]; do envs+=("${1//@/$t}"); shift; done
    shift
    mkdir -p "$t/tmp" "$t/home" "$t/cwd"
    # A damaged preferences file wherever this case's settings folder would be.
    for d in "$t/appdata/Quietfile" "$t/xdg/Quietfile"; do
        mkdir -p "$d" && printf '{"language": "de", "appearance": ' >"$d/prefs.json"
    done
    local before
    before=$(snapshot "$t")

    (cd "$t/cwd" && env -i PATH="$PATH" LANG=C TMPDIR="$t/tmp" HOME="$t/home" "${envs[@]}" \
        "$bin" "$@" >"$root/$case.out" 2>"$root/$case.err")
    local status=$?

    [ "$status" -eq 0 ] || fail "exit status $status"
    [ "$(cat "$root/$case.out")" = "$expected" ] || fail "output: $(cat "$root/$case.out")"
    [ "$(wc -l <"$root/$case.out")" -eq 1 ] || fail "not exactly one line"
    [ ! -s "$root/$case.err" ] || fail "standard error: $(head -c 400 "$root/$case.err")"
    [ "$(snapshot "$t")" = "$before" ] || fail "files changed outside the temporary folder:
$(diff <(echo "$before") <(snapshot "$t"))"
    [ ! -e "$t/home/.config" ] || fail "a settings folder appeared in the home folder"
    local made
    made=$(ls -A "$t/tmp")
    [[ "$made" =~ ^quietfile-selftest-[A-Za-z0-9]{6}$ ]] || fail "temporary folder: '$made'"
}

run_case appdata APPDATA=@/appdata XDG_CONFIG_HOME=@/xdg -- --selfcheck
run_case debug-first APPDATA=@/appdata -- --debug --selfcheck
run_case xdg-debug-last XDG_CONFIG_HOME=@/xdg -- --selfcheck --debug
run_case home-only -- --selfcheck

[ "$failed" -eq 0 ] && echo "selfcheck end-to-end: 4 cases passed"
exit "$failed"
