#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Quietfile need.
# Idempotent: apt-get runs only for packages that are missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev git clang-format
  # the Debian package (cpack -G DEB, dpkg-shlibdeps) and its test: the validators of the desktop
  # entry and the AppStream file, the manual's renderer, and a sandbox that hides the source tree
  dpkg-dev file desktop-file-utils appstream groff-base bubblewrap
  # Debian's own checker of the package, which the package test runs
  lintian
  # tests
  libgtest-dev libgmock-dev python3 attr bc time openssl
  # engine
  nlohmann-json3-dev zlib1g-dev
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev libgif-dev libtiff-dev libheif-dev libwebp-dev
  libqpdf-dev libzip-dev
  # the xz and bzip2 layers of compressed TAR archives
  liblzma-dev libbz2-dev
  # updater
  libcurl4-openssl-dev ca-certificates
  # desktop window
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # end-to-end and page tests (the page tests drive Debian's chromium through playwright-core)
  xvfb xauth ffmpeg chromium
  # audio tag tests: an independent writer of APEv2 and ID3 tags
  python3-mutagen
  # older Office file tests: an independent compound-file reader of the clean copies
  python3-olefile
  # video tests: an independent Matroska reader (mkvinfo) and writer (mkvmerge)
  mkvtoolnix
  # OpenDocument tests: LibreOffice, headless, converts the clean copies (text, sheets, slides)
  libreoffice-core-nogui libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  # drawing tests: an independent renderer of SVG, whose pixels of a drawing and of its clean copy
  # are compared
  librsvg2-bin
  # end-to-end window test: session bus, accessibility bus, the Python driver's bindings, XTest
  dbus-daemon at-spi2-core python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 libxtst6
  # the Windows build (scripts/test-windows.sh): the mingw-w64 cross compilers, nasm for the SIMD
  # code of libjpeg-turbo and x265, wine to run the tests, and a compiler cache for repeated runs
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev nasm wine64
  ccache
  # the Windows build's AV1 decoder (dav1d) builds with meson; the installer is made with NSIS and
  # signed with osslsigncode
  meson nsis osslsigncode
  # the only fonts the page tests let the browser use (tests/ui/fonts.js): Latin, Greek and Cyrillic;
  # Japanese; Chinese and Korean; emoji
  fonts-dejavu-core fonts-ipafont-gothic fonts-wqy-microhei fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
else
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page tests need Node.js 18 or later with npm: playwright-core 1.61 (tests/ui/package.json)
# declares node >= 18, and the tests run with `node --test --test-concurrency`, which Node.js has
# had since 18.19. Debian 12's own nodejs (18.20) and npm are installed where no such Node.js is on
# the machine; a newer Node.js already there is left as it is.
NODE_MAJOR=18
node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
if [ "$(node_major)" -ge "$NODE_MAJOR" ] && command -v npm >/dev/null 2>&1; then
  echo "install-deps: Node.js $(node --version) with npm $(npm --version) present"
  exit 0
fi
echo "install-deps: installing Debian's nodejs and npm"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends nodejs npm
[ "$(node_major)" -ge "$NODE_MAJOR" ] && command -v npm >/dev/null 2>&1 || {
  echo "install-deps: Node.js $NODE_MAJOR or later with npm could not be installed" >&2
  exit 1
}
