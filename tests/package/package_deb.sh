#!/bin/bash
# The Debian package of a finished build: made with cpack from the build folder (no second build),
# unpacked with dpkg -x into a throw-away root, checked for its fields, its dependencies and its
# files, and run from there (with the source tree out of reach where bubblewrap can hide it) and
# from a copy of its prefix in another place.
set -u
build=$(realpath "$1")
source=$(realpath "$2")
app_id=$3
version=$(tr -d ' \t\r\n' <"$source/VERSION")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# --- the package
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
debs=("$work"/out/quietfile_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls -l "$work/out"; echo "FAIL: no single .deb"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quietfile ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), VERSION says $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^.+\ \<[^@\ ]+@[^@\ ]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# Computed from the binary by dpkg-shlibdeps: the window's and the engine's libraries with versions;
# libheif and libzip, opened only when a file needs them, are named by the build; qpdf comes from
# the PDF module.
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libheif1 libzip4 libqpdf29; do
    [[ ",$depends" =~ ,\ ?$lib(\ \(|,|$) ]] || fail "Depends lacks $lib"
done
[[ "$depends" =~ \(\>=\ [0-9] ]] || fail "Depends carries no versions"
# The update check's HTTPS needs the system's certificate authorities.
[[ ",$depends," =~ ,\ ?ca-certificates, ]] || fail "Depends lacks ca-certificates"
[ "$(echo "$depends" | tr ',' '\n' | wc -l)" -ge 8 ] || fail "too few dependencies for the engine's libraries"

root=$work/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }

# The window is a module the program loads only to open the window; GNUInstallDirs decides its
# library folder, so its place is taken from the package.
window_module=$(cd "$root" && find usr/lib -name libquietfile-window.so -path '*/quietfile/*' | head -1)
[ -n "$window_module" ] || fail "the package has no window module under usr/lib/*/quietfile/"
# The PDF code is a module too, opened on the first PDF, in the same folder.
pdf_module=$(cd "$root" && find usr/lib -name libquietfile-pdf.so -path '*/quietfile/*' | head -1)
[ "$(dirname "$pdf_module")" = "$(dirname "$window_module")" ] ||
    fail "the PDF module is not beside the window module: '$pdf_module'"
# Exactly these files, nothing of the build or the tests.
expected=$(
    {
        echo usr/bin/quietfile
        echo "$window_module"
        echo "$pdf_module"
        echo usr/share/quietfile/VERSION
        for f in "$source"/locales/*.json; do echo "usr/share/quietfile/locales/$(basename "$f")"; done
        echo "usr/share/applications/$app_id.desktop"
        echo "usr/share/metainfo/$app_id.metainfo.xml"
        echo "usr/share/mime/packages/$app_id.xml"
        echo usr/share/icons/hicolor/scalable/apps/quietfile.svg
        for s in 48 128 256; do echo "usr/share/icons/hicolor/${s}x$s/apps/quietfile.png"; done
        echo usr/share/man/man1/quietfile.1.gz
        echo usr/share/doc/quietfile/copyright
        echo usr/share/doc/quietfile/changelog.gz
    } | sort
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "files differ from the expected layout:
$(diff <(echo "$expected") <(echo "$actual"))"
[ -x "$root/usr/bin/quietfile" ] || fail "usr/bin/quietfile is not executable"
if file "$root/usr/bin/quietfile" | grep -q "not stripped"; then fail "the program is not stripped"; fi
# The command line loads no GUI library: those are the window module's alone.
needed=$(readelf -d "$root/usr/bin/quietfile" | grep NEEDED)
if echo "$needed" | grep -qiE 'gtk|webkit|gdk|javascriptcore|soup'; then fail "the program itself needs GUI libraries:
$needed"; fi
if echo "$needed" | grep -qiE 'qpdf|gnutls'; then fail "the program itself needs the PDF library:
$needed"; fi
if [ -n "$window_module" ]; then
    readelf -d "$root/$window_module" | grep NEEDED | grep -q 'libgtk-3' || fail "the window module does not link GTK"
fi

# --- desktop entry, metainfo, icons, manual
desktop=$root/usr/share/applications/$app_id.desktop
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
echo "desktop-file-validate:"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
echo "appstreamcli validate --no-net:"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qx 'Exec=quietfile %F' "$desktop" || fail "Exec is not 'quietfile %F'"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$root/usr/share/icons/hicolor/256x256/apps/$icon.png" ] || fail "the entry's icon '$icon' is not installed"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "metainfo launchable"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo lacks the release $version"
for s in 48 128 256; do
    png=$root/usr/share/icons/hicolor/${s}x$s/apps/quietfile.png
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${s}x$s" ] || fail "the ${s}px icon is $dims"
done
warnings=$(gzip -dc "$root/usr/share/man/man1/quietfile.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "the manual renders with warnings: $warnings"

# --- Debian's checks: lintian's errors fail, and so do the warnings this package once had (the
# description's line length) and the hardening it must carry. Everything it says is shown.
if command -v lintian >/dev/null 2>&1; then
    lintian_out=$(lintian --display-info --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root')
    echo "lintian:"
    echo "${lintian_out:-  (nothing)}"
    if echo "$lintian_out" | grep -qE '^E: '; then fail "lintian reports errors"; fi
    if echo "$lintian_out" | grep -qE ' (hardening-no-[a-z-]+|extended-description-line-too-long)( |$)'; then
        fail "lintian: hardening or description warnings"
    fi
else
    fail "lintian is missing (scripts/install-deps.sh installs it)"
fi
gzip -dc "$root/usr/share/doc/quietfile/changelog.gz" | head -1 | grep -qF "quietfile ($version)" ||
    fail "the changelog's first entry is not version $version"
grep -q "^Copyright: .*$(field Maintainer | sed 's/ <.*//')" "$root/usr/share/doc/quietfile/copyright" ||
    fail "the copyright file does not name the maker"

# --- fonts: every language the program offers has a font fontconfig finds, and the scripts that
# an ordinary Debian desktop may lack (Japanese, Chinese, Korean) come from a package this one
# depends on or recommends.
relations="$depends, $(field Recommends)"
for f in "$source"/locales/*.json; do
    code=$(basename "$f" .json)
    case "$code" in
        zh-Hans) fc=zh-cn ;;
        pt-BR) fc=pt ;;
        *) fc=$code ;;
    esac
    files=$(fc-list ":lang=$fc" file | sed 's/: *$//')
    if [ -z "$files" ]; then
        fail "no font for $code (fontconfig :lang=$fc)"
        continue
    fi
    case "$code" in
        ja | zh-Hans | ko)
            owners=$(echo "$files" | xargs -d '\n' dpkg -S 2>/dev/null | cut -d: -f1 | tr ', ' '\n\n' | sort -u)
            brought=""
            for o in $owners; do
                [[ "$relations" =~ (^|[,|]\ ?)$o(\ |,|$) ]] && brought="$brought $o"
            done
            [ -n "$brought" ] && echo "fonts for $code from:$brought" ||
                fail "the fonts for $code ($(echo $owners)) are not among the package's Depends or Recommends"
            ;;
    esac
done

# --- the installed program, from where dpkg put it and from a copy of its prefix elsewhere
pdf=$work/report.pdf
printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
    '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj' \
    '4 0 obj << /Author (Jane Example) /Producer (Example Writer) >> endobj' \
    'trailer << /Root 1 0 R /Info 4 0 R >>' '%%EOF' >"$pdf"

moved=$work/elsewhere/opt/qf
mkdir -p "$(dirname "$moved")"
cp -a "$root/usr" "$moved"
# Data only the copied prefix has: answers that carry it came from there, not from the source tree.
echo "$version+moved" >"$moved/share/quietfile/VERSION"
/usr/bin/python3 - "$moved/share/quietfile/locales/de.json" <<'PY' || fail "could not mark the copied catalogue"
import json, sys
p = sys.argv[1]
d = json.load(open(p, encoding="utf-8"))
d["That file isn't there anymore."] = "MARK: copied prefix"
json.dump(d, open(p, "w", encoding="utf-8"), ensure_ascii=False)
PY

sealed=(env -i PATH=/usr/bin:/bin LANG=C HOME="$work/home" TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config")
mkdir -p "$work/home" "$work/tmp"
# Where dpkg put it, the program runs with the source and build trees hidden, so it can only have
# its data from its prefix. The copy runs beside the visible source tree: its marked data shows
# that the prefix's data is preferred to the tree the program was built from.
hide=()
if bwrap --bind / / --tmpfs "$source" true 2>/dev/null; then
    hide=(bwrap --bind / / --tmpfs "$source" --tmpfs "$build" --)
    echo "$root/usr runs with $source and $build hidden (bubblewrap)"
else
    echo "bubblewrap cannot hide the source tree here; only the copied prefix's marked data is checked"
fi

for prefix in "$root/usr" "$moved"; do
    bin=$prefix/bin/quietfile
    wrap=("${hide[@]}")
    want=$version
    if [ "$prefix" = "$moved" ]; then
        wrap=()
        want="$version+moved"
    fi
    run() { (cd "$work/tmp" && "${wrap[@]}" "${sealed[@]}" "$@"); }
    out=$(run "$bin" --version 2>&1)
    [ "$out" = "quietfile $want" ] || fail "$bin --version: '$out'"
    out=$(run "$bin" --selfcheck 2>&1)
    [ $? -eq 0 ] && [[ "$out" == "selftest OK"*"13 locales load" ]] || fail "$bin --selfcheck: $out"
    out=$(run "$bin" inspect --json "$pdf" 2>&1)
    /usr/bin/python3 -c '
import json, sys
r = json.loads(sys.argv[1])
assert len(r) == 1 and r[0]["ok"] and r[0]["sensitiveCount"] > 0, r
assert any(f["value"] == "Jane Example" for f in r[0]["fields"]), r
' "$out" || fail "$bin inspect --json: $out"
    # Without a display, only a loaded window module can answer that there is none; a module
    # that was not found would say so instead. GTK makes its cache folder even then, so this run
    # has a home of its own.
    mkdir -p "$work/window-home"
    out=$(run env HOME="$work/window-home" "$bin" 2>&1)
    [ $? -eq 1 ] && [[ "$out" == *"no graphical display"* ]] || fail "$bin did not load its window module: $out"
    out=$(run "$bin" inspect --lang de "$work/missing.jpg" 2>&1)
    if [ "$prefix" = "$moved" ]; then
        [ "$out" = "missing.jpg: MARK: copied prefix" ] || fail "the copied prefix's catalogue was not used: '$out'"
    else
        [ "$out" != "missing.jpg: That file isn't there anymore." ] && [[ "$out" == missing.jpg:* ]] ||
            fail "no German catalogue from the installed prefix: '$out'"
    fi
done
[ -z "$(ls -A "$work/home")" ] || fail "the program wrote into the home folder: $(ls -A "$work/home")"

[ "$failed" -eq 0 ] && echo "package: all checks passed"
exit "$failed"
