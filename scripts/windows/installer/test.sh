#!/usr/bin/env bash
# Tests the installer under wine, in a throw-away wine prefix of its own without a display:
# a silent install, what it puts on disk and in the registry, the installed program answering,
# a silent upgrade over an older version, a move to an all-users install, the uninstaller, and
# Authenticode signing with a throw-away certificate.
#
#   bash scripts/windows/installer/test.sh [BUILD_DIR]
#
# BUILD_DIR (default build-windows) holds the Windows build's quietfile.exe. Ends with the line
# "installer: N passed, N failed" and exits 1 when any check failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
version=$(tr -d ' \r\n' <"$root/VERSION")

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(dirname "$wine")/wineserver

work=$(mktemp -d "${TMPDIR:-/tmp}/quietfile-installer-test.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== installer: building"
old=$(QF_INSTALLER_VERSION=0.9 bash "$here/build.sh" "$build" "$work/old" | tail -1)
unsigned=$(bash "$here/build.sh" "$build" "$work/unsigned" | tail -1)

# A throw-away code-signing certificate; its key never leaves this run's folder.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quietfile Test Signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
signed=$(QF_SIGN_CERT=$work/cert.pem QF_SIGN_KEY=$work/key.pem bash "$here/build.sh" "$build" "$work/signed" | tail -1)

mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >/dev/null 2>&1 || true

# Runs a Windows program; wine returns when it has ended.
run() { "$wine" "$@" >"$work/run.log" 2>&1; }
# The uninstaller hands over to a copy of itself in the temporary folder and returns at once:
# done is when its own file is gone (or after a minute).
uninstall() {  # unix folder, windows folder
  "$wine" "$2\\uninstall.exe" /S >"$work/run.log" 2>&1 || return 1
  for _ in $(seq 120); do
    [ -e "$1/uninstall.exe" ] || return 0
    sleep 0.5
  done
  echo "the uninstaller did not finish"
  return 1
}

passed=0
failed=0
check() {  # description command...
  local what=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
    sed 's/^/    /' "$work/check.log"
  fi
}

users=$WINEPREFIX/drive_c/users/$(whoami)
user_dir=$users/AppData/Local/Programs/Quietfile
user_win='C:\users\'$(whoami)'\AppData\Local\Programs\Quietfile'
all_dir=$WINEPREFIX/drive_c/Program\ Files/Quietfile
all_win='C:\Program Files\Quietfile'
user_menu=$users/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs
all_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
prefs=$users/AppData/Roaming/Quietfile/prefs.json

export_reg() {  # HKCU|HKLM -> path of the export
  local out=$work/$1.reg
  rm -f "$out"
  "$wine" regedit /E "$(winepath_of "$out")" "HKEY_$([ "$1" = HKCU ] && echo CURRENT_USER || echo LOCAL_MACHINE)\\Software" \
    >/dev/null 2>&1
  echo "$out"
}
winepath_of() { echo "Z:${1//\//\\}"; }
registry() {  # HKCU|HKLM check_registry.py arguments...
  local where=$1
  shift
  python3 "$here/check_registry.py" "$(export_reg "$where")" "$@"
}
has_files() {  # folder
  for f in quietfile.exe VERSION uninstall.exe locales/en.json locales/zh-Hans.json; do
    [ -f "$1/$f" ] || { echo "missing $1/$f"; return 1; }
  done
}
gone() { [ ! -e "$1" ] || { echo "still there: $1"; ls -la "$1"; return 1; }; }
answers() {  # windows path of quietfile.exe, expected version
  local out
  out=$("$wine" "$1\\quietfile.exe" --version 2>/dev/null | tr -d '\r')
  [ "$out" = "quietfile $2" ] || { echo "got '$out'"; return 1; }
}
same_prefs() { cmp "$prefs" "$work/prefs.json"; }

# The user's own default program for .jpg, which no step may take over or remove.
"$wine" reg add 'HKCU\Software\Classes\.jpg' /ve /d jpegfile /f >/dev/null 2>&1

echo "== installer: silent install of an older version, then the upgrade"
check "the older installer runs silently" run "$old" /SILENT /NORESTART
mkdir -p "$(dirname "$prefs")"
printf '{"language": "de", "theme": "dark"}\n' >"$prefs"
cp "$prefs" "$work/prefs.json"
# The switches exactly as the updater passes them, so a change on its side is tested here too.
read -ra switches < <(sed -n 's/.*line += L" \(.*\)";.*/\1/p' "$root/updater/platform_windows.cpp")
check "the updater passes switches" test "${#switches[@]}" -gt 0
# wine's process trace shows what the installer starts: the program, only when asked to.
started_program() { grep -q 'CreateProcessInternalW.*quietfile\.exe' "$work/run.log"; }
not_started_program() { ! started_program; }
WINEDEBUG=-all,trace+process check "the updater's switches upgrade silently" run "$unsigned" "${switches[@]}"
check "/RELAUNCH=1 started the program" started_program
check "the program's files are in the per-user folder" has_files "$user_dir"
check "the Start-menu shortcut is there" test -f "$user_menu/Quietfile.lnk"
check "the installed quietfile.exe --version answers" answers "$user_win" "$version"
check "associations, verbs and the uninstall entry name the new version" \
  registry HKCU present "$user_win" "$version" "$here/extensions.txt"
check "the upgrade kept the preferences file" same_prefs
check "no all-users copy was made" gone "$all_dir"

echo "== installer: an all-users install replaces the per-user one"
WINEDEBUG=-all,trace+process check "/ALLUSERS installs silently" run "$unsigned" /SILENT /ALLUSERS
check "without /RELAUNCH=1 the program was not started" not_started_program
check "the program's files are in Program Files" has_files "$all_dir"
check "the shortcut is in the common Start menu" test -f "$all_menu/Quietfile.lnk"
check "the per-user folder is gone" gone "$user_dir"
check "the per-user shortcut is gone" gone "$user_menu/Quietfile.lnk"
check "the per-user registry entries are gone" registry HKCU absent
check "the all-users registry entries are there" registry HKLM present "$all_win" "$version" "$here/extensions.txt"
check "the preferences file is kept" same_prefs

echo "== installer: the uninstaller"
check "the uninstaller runs silently" uninstall "$all_dir" "$all_win"
check "the program's folder is gone" gone "$all_dir"
check "the shortcut is gone" gone "$all_menu/Quietfile.lnk"
check "the all-users registry entries are gone" registry HKLM absent
check "the preferences file is kept" same_prefs
check "a per-user install after it works" run "$unsigned" /SILENT
check "its uninstaller runs silently" uninstall "$user_dir" "$user_win"
check "the per-user folder is gone" gone "$user_dir"
check "the per-user registry entries are gone" registry HKCU absent
check "the preferences file is still kept" same_prefs

echo "== installer: version resource"
# The updater refuses an installer whose ProductVersion text differs from the feed's version.
product_version() {  # installer, expected text
  python3 - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
key = "ProductVersion".encode("utf-16-le") + b"\0\0"
at = data.find(key)
if at < 0:
    sys.exit("no ProductVersion")
at += len(key)
while data[at:at + 2] == b"\0\0":  # padding to the value
    at += 2
end = at
while data[end:end + 2] != b"\0\0":
    end += 2
got = data[at:end].decode("utf-16-le")
sys.exit(0 if got == sys.argv[2] else f"ProductVersion is {got!r}")
EOF
}
check "the installer's ProductVersion is the version" product_version "$unsigned" "$version"
check "the older installer's ProductVersion is its own" product_version "$old" 0.9

echo "== installer: signing"
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1"; }
unverified() { ! osslsigncode verify -CAfile "$work/cert.pem" -in "$1"; }
check "an unsigned build says so in its name" test "$(basename "$unsigned")" = "quietfile-setup-$version-unsigned.exe"
check "a signed build has the plain name" test "$(basename "$signed")" = "quietfile-setup-$version.exe"
check "the unsigned installer has no valid signature" unverified "$unsigned"
check "the signed installer verifies" verify "$signed"
check "the signed installer installs" run "$signed" /SILENT
check "the installed quietfile.exe is signed" verify "$user_dir/quietfile.exe"
check "the uninstaller it wrote is signed" verify "$user_dir/uninstall.exe"

echo "installer: $passed passed, $failed failed"
[ "$failed" = 0 ]
