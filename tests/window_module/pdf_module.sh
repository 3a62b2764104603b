#!/bin/bash
# The PDF code is a module the program opens on its first PDF: neither the program nor the window
# module needs qpdf, --help, --version and a photo never load it, a PDF does and reads as it
# always did (worded in the user's language by the program's own catalogue), and without the
# module a PDF fails with a message that says so while every other file still works.
set -u
bin=$1
source=$2
window=${3:-}
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# (qpdf's TLS stack is left out here: the sanitizer build's program reaches it through libcurl.)
pdf_libs='libqpdf|libquietfile-pdf'

for elf in "$bin" $window; do
    needed=$(readelf -d "$elf" | grep NEEDED)
    if echo "$needed" | grep -qiE 'qpdf|gnutls'; then fail "$(basename "$elf") needs the PDF library:
$needed"; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 1x1 PNG, a PDF with three information entries, and a file that only claims to be a PDF.
printf '%s' 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==' |
    base64 -d >"$work/dot.png"
cat >"$work/doc.pdf" <<'PDF'
%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj
4 0 obj << /Author (Jane Example) /Producer (Handwriter 1.0) /Title (Minutes) >> endobj
trailer << /Root 1 0 R /Info 4 0 R >>
%%EOF
PDF
printf 'not a pdf at all\n' >"$work/broken.pdf"

# What the dynamic loader loaded (at start and through dlopen) for one run, PDF libraries only.
loaded() {
    rm -f "$work"/ld.*
    LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >"$work/out" 2>&1
    local rc=$?
    cat "$work"/ld.* 2>/dev/null | grep -E 'file=' | grep -oE "($pdf_libs)[^ ]*" | sort -u
    return $rc
}

for args in "--help" "--version" "inspect --json $work/dot.png"; do
    # shellcheck disable=SC2086
    libs=$(loaded "$bin" $args) || fail "'quietfile $args' failed: $(cat "$work/out")"
    [ -z "$libs" ] || fail "'quietfile $args' loaded the PDF code: $libs"
done

libs=$(loaded "$bin" inspect --json "$work/doc.pdf") || fail "inspect of a PDF failed: $(cat "$work/out")"
[[ "$libs" == *libquietfile-pdf* && "$libs" == *libqpdf* ]] || fail "inspect of a PDF did not load the module: '$libs'"
/usr/bin/python3 - "$work/out" <<'PY' || fail "the PDF's findings: $(cat "$work/out")"
import json, sys
r = json.load(open(sys.argv[1]))
got = [(f["group"], f["key"], f["value"]) for f in r[0]["fields"]]
assert r[0]["ok"] and got == [("Identity", "Author", "Jane Example"),
                              ("Device", "Producer (software)", "Handwriter 1.0"),
                              ("Other", "Title", "Minutes")], got
PY

# Labels and failures in German, taken from the program's German catalogue.
out=$("$bin" inspect --lang de "$work/doc.pdf" "$work/broken.pdf" 2>&1)
/usr/bin/python3 - "$source/locales/de.json" "$out" <<'PY' || fail "the PDF in German: $out"
import json, sys
de = json.load(open(sys.argv[1]))
out = sys.argv[2]
assert f'{de["Author"]}: Jane Example' in out
assert f'{de["Producer (software)"]}: Handwriter 1.0' in out
failure = de["Quietfile couldn't open this PDF ({e})."].split("{e}")[0]
assert f"broken.pdf: {failure}" in out, failure
PY

# The clean copy comes through the module too.
mkdir "$work/clean"
"$bin" scrub --out-dir "$work/clean" "$work/doc.pdf" >"$work/out" 2>&1 || fail "scrub of a PDF: $(cat "$work/out")"
copy=$(ls "$work/clean"/*.pdf 2>/dev/null | head -1)
if [ -n "$copy" ]; then
    after=$("$bin" inspect --json "$copy")
    [[ "$after" == *'"ok": true'* && "$after" != *"Jane Example"* && "$after" != *Handwriter* ]] ||
        fail "the clean copy still carries its author or producer: $after"
else
    fail "scrub wrote no copy: $(cat "$work/out")"
fi

# A program without its PDF module: it starts, reads the photo, and says why the PDF fails.
mkdir "$work/alone"
cp "$bin" "$work/alone/quietfile"
"$work/alone/quietfile" --help >/dev/null 2>&1 || fail "--help without the PDF module"
out=$("$work/alone/quietfile" inspect --json "$work/dot.png" "$work/doc.pdf" 2>&1)
/usr/bin/python3 - "$out" <<'PY' || fail "inspect without the PDF module: $out"
import json, sys
photo, pdf = json.loads(sys.argv[1])
assert photo["ok"], photo
assert not pdf["ok"] and "libquietfile-pdf.so" in pdf["message"], pdf
PY

[ "$failed" -eq 0 ] && echo "PDF module: all checks passed"
exit "$failed"
