#!/usr/bin/env bash
# Makes the Windows installer from a Windows build with NSIS:
#
#   bash scripts/windows/installer/build.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR (default build-windows) holds quietfile.exe and, when the build has a window,
# WebView2Loader.dll; OUT_DIR (default BUILD_DIR) receives quietfile-setup-<version>.exe. Prints
# the installer's path as its last line.
#
#   QF_SIGN_CERT, QF_SIGN_KEY  a PEM certificate (chain) and its PEM private key: quietfile.exe,
#                              the uninstaller and the installer are signed with them (Authenticode).
#                              Without them the installer is named quietfile-setup-<version>-unsigned.exe.
#   QF_SIGN_TIMESTAMP          a time-stamping server's address for the signatures (none by default)
#   QF_INSTALLER_VERSION       the version to stamp instead of the VERSION file's (tests use it to make
#                              an older installer)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
out=${2:-$build}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=${QF_INSTALLER_VERSION:-$(tr -d ' \r\n' <"$root/VERSION")}
[[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || { echo "installer: bad version '$version'" >&2; exit 1; }
# The version resource wants four numbers; the product version text stays as the updater reads it.
version4=$version
while [ "$(tr -cd . <<<"$version4" | wc -c)" -lt 3 ]; do version4=$version4.0; done

[ -f "$build/quietfile.exe" ] || { echo "installer: $build/quietfile.exe is missing" >&2; exit 1; }
command -v makensis >/dev/null || { echo "installer: makensis is missing (scripts/install-deps.sh installs nsis)" >&2; exit 1; }

gen=$(mktemp -d "${TMPDIR:-/tmp}/quietfile-installer.XXXXXX")
trap 'rm -rf "$gen"' EXIT
mkdir -p "$gen/src"

signed=0
if [ -n "${QF_SIGN_CERT:-}" ] || [ -n "${QF_SIGN_KEY:-}" ]; then
  [ -f "${QF_SIGN_CERT:-}" ] && [ -f "${QF_SIGN_KEY:-}" ] ||
    { echo "installer: QF_SIGN_CERT and QF_SIGN_KEY must both name files" >&2; exit 1; }
  signed=1
  # One signing command for the program, the uninstaller (from inside makensis) and the installer.
  cat >"$gen/sign.sh" <<EOF
#!/usr/bin/env bash
set -euo pipefail
osslsigncode sign -certs "$QF_SIGN_CERT" -key "$QF_SIGN_KEY" -h sha256 -n "Quietfile" \\
  ${QF_SIGN_TIMESTAMP:+-ts "$QF_SIGN_TIMESTAMP"} -in "\$1" -out "\$1.signed" >/dev/null
mv -f "\$1.signed" "\$1"
EOF
  chmod +x "$gen/sign.sh"
fi

cp "$build/quietfile.exe" "$gen/src/"
# The program reads its version from the VERSION file beside it.
printf '%s\n' "$version" >"$gen/src/VERSION"
[ -f "$build/WebView2Loader.dll" ] && cp "$build/WebView2Loader.dll" "$gen/src/"
[ "$signed" = 1 ] && "$gen/sign.sh" "$gen/src/quietfile.exe"

# The installer's own texts come from the program's translation files, so they are translated
# where every other text is.
python3 - "$root/locales" "$gen/strings.nsh" <<'EOF'
import json, sys, pathlib
locales, target = pathlib.Path(sys.argv[1]), sys.argv[2]
nsis = {"en": "ENGLISH", "es": "SPANISH", "fr": "FRENCH", "de": "GERMAN", "it": "ITALIAN",
        "pt-BR": "PORTUGUESEBR", "nl": "DUTCH", "pl": "POLISH", "ru": "RUSSIAN", "tr": "TURKISH",
        "ja": "JAPANESE", "zh-Hans": "SIMPCHINESE", "ko": "KOREAN"}
keys = {
    "MODE_TITLE": "Who should be able to use Quietfile?",
    "MODE_USER": "Only me (no administrator rights needed)",
    "MODE_ALL": "Everyone on this computer (needs administrator rights)",
    "VERB_TEXT": "Clean with Quietfile",
    "WEBVIEW2_MISSING": "Quietfile needs the Microsoft Edge WebView2 Runtime to show its window, and this "
                        "computer doesn't have it yet. Get it free from Microsoft at {url}",
}
def quote(text):
    text = text.replace("${WEBVIEW2_URL}", "\0")
    text = text.replace("$", "$$").replace('"', '$\\"').replace("\n", "$\\n").replace("\0", "${WEBVIEW2_URL}")
    return '"' + text + '"'
lines = []
for code, lang in nsis.items():
    catalogue = json.loads((locales / f"{code}.json").read_text(encoding="utf-8"))
    for name, key in keys.items():
        value = catalogue.get(key) or key
        lines.append(f"LangString {name} ${{LANG_{lang}}} {quote(value.replace('{url}', '${WEBVIEW2_URL}'))}")
pathlib.Path(target).write_text("\n".join(lines) + "\n", encoding="utf-8")
EOF

{
  echo '!macro EXTENSIONS MACRO'
  grep -v '^#' "$here/extensions.txt" | sed '/^$/d' | while read -r ext; do echo "  !insertmacro \${MACRO} \"$ext\""; done
  echo '!macroend'
} >"$gen/extensions.nsh"

name=quietfile-setup-$version
[ "$signed" = 1 ] || name=$name-unsigned
target=$out/$name.exe
defines=(-DVERSION="$version" -DVERSION4="$version4" -DSRC="$gen/src" -DLOCALES="$root/locales" -DGEN="$gen"
  -DOUTFILE="$target")
[ "$signed" = 1 ] && defines+=(-DSIGN="$gen/sign.sh")
rm -f "$target"
makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" "$here/quietfile.nsi" >"$gen/makensis.log" 2>&1 ||
  { cat "$gen/makensis.log" >&2; exit 1; }
[ "$signed" = 1 ] && "$gen/sign.sh" "$target"
echo "$target"
