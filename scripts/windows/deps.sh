#!/usr/bin/env bash
# Cross-builds the Windows build's libraries from Debian 12's own source packages (versions in
# versions.txt), static, into a prefix outside the checkout, and prints that prefix's path as its
# last line. The prefix is named by a hash of the pinned versions, this script and the toolchain
# file, so a second run with nothing changed only prints the path.
#
#   QF_MINGW_CACHE  folder holding the prefixes (default /var/cache/quietfile-mingw)
#   QF_JOBS         parallel compile jobs (default nproc)
#   QF_MINGW_HEIF   0: leave out libde265, dav1d, x265 and libheif, for a build with QUIETFILE_HEIF=OFF
#                   (default 1: HEIC and AVIF photos read on Windows as they do on Linux)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${QF_MINGW_CACHE:-/var/cache/quietfile-mingw}
jobs=${QF_JOBS:-$(nproc)}
triple=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64-x86_64.cmake

heif=${QF_MINGW_HEIF:-1}
key=$( (cat "$here/versions.txt" "$here/deps.sh" "$toolchain" "$root/cmake/mingw-w64-static.cmake"; echo "heif=$heif") |
  sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  echo "windows deps: cached in $prefix" >&2
  echo "$prefix"
  exit 0
fi

work=$cache/work-$key
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/etc" "$work/src" "$prefix/lib/pkgconfig" \
  "$prefix/include"
start=$(date +%s)
log() { echo "windows deps [$(($(date +%s) - start))s]: $*" >&2; }

# Source lists of the same archive as the system's, in a private apt state: the system's apt
# configuration is not touched.
cat >"$work/apt/etc/src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/etc"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -q)
log "fetching source lists"
apt-get "${apt_opts[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }

# Downloads one pinned source package and unpacks it with Debian's patches applied; prints the
# source folder.
fetch() {  # source-package
  local pkg=$1 ver
  ver=$(awk -v p="$pkg" '$1 == p { print $2 }' "$here/versions.txt")
  [ -n "$ver" ] || { echo "windows deps: $pkg has no pinned version" >&2; exit 1; }
  mkdir -p "$work/src/$pkg"
  (cd "$work/src/$pkg" && apt-get "${apt_opts[@]}" source --download-only "$pkg=$ver" >/dev/null 2>"$work/fetch-$pkg.log") ||
    { cat "$work/fetch-$pkg.log" >&2; exit 1; }
  (cd "$work/src/$pkg" && dpkg-source --no-check -x ./*.dsc tree >/dev/null)
  echo "$work/src/$pkg/tree"
}

# Configures, builds and installs one CMake project into the prefix; its output goes to a log
# shown only when it fails.
cmake_dep() {  # name source-dir cmake-args...
  local name=$1 src=$2; shift 2
  local b=$work/build-$name
  log "building $name"
  if ! { cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQF_MINGW_PREFIX="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
      -DBUILD_TESTING=OFF "$@" && ninja -C "$b" -j "$jobs" && ninja -C "$b" install; } >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log" >&2
    exit 1
  fi
}

# zlib is Debian's libz-mingw-w64-dev; the libraries that look for it through pkg-config find it
# by this file.
cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=/usr/$triple
includedir=\${prefix}/include
libdir=\${prefix}/lib
Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF

# The sources first, one at a time; then three chains of builds side by side (a chain's builds
# need the ones before them), so that one library's configure step, which uses a single core,
# overlaps another's compiling.
json_src=$(fetch nlohmann-json3)
jpeg_src=$(fetch libjpeg-turbo)
png_src=$(fetch libpng1.6)
gif_src=$(fetch giflib)
zip_src=$(fetch libzip)
tiff_src=$(fetch tiff)
webp_src=$(fetch libwebp)
qpdf_src=$(fetch qpdf)
curl_src=$(fetch curl)
xz_src=$(fetch xz-utils)
bzip2_src=$(fetch bzip2)
if [ "$heif" = 1 ]; then
  de265_src=$(fetch libde265)
  dav1d_src=$(fetch dav1d)
  x265_src=$(fetch x265)
  heif_src=$(fetch libheif)
fi

images_and_pdf() {
  cmake_dep jpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_SIMD=ON
  cmake_dep tiff "$tiff_src" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Djpeg=ON -Dzlib=ON
  # qpdf: the library only, with its own crypto. Its CMake names Windows' advapi32 with a capital
  # letter, which a case-sensitive file system does not find.
  sed -i 's/Advapi32/advapi32/g' "$qpdf_src/CMakeLists.txt"
  sed -i -E '/^add_subdirectory\((qpdf|libtests|examples|zlib-flate|manual|fuzz)\)/d' "$qpdf_src/CMakeLists.txt"
  cmake_dep qpdf "$qpdf_src" -DBUILD_STATIC_LIBS=ON -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON \
    -DBUILD_DOC=OFF -DINSTALL_MANUAL=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_CMAKE_PACKAGE=OFF
}

the_rest() {
  # curl: HTTPS through Windows' Schannel, nothing else.
  cmake_dep curl "$curl_src" -DBUILD_CURL_EXE=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DCURL_STATICLIB|' "$prefix/lib/pkgconfig/libcurl.pc"

  cmake_dep zip "$zip_src" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  # The static library's users must not declare its functions as DLL imports.
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DZIP_STATIC|' "$prefix/lib/pkgconfig/libzip.pc"

  cmake_dep png "$png_src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

  # libwebp: the decoder, the demuxer and (for the tests' fixtures) the encoder and muxer; none
  # of its programs.
  cmake_dep webp "$webp_src" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON

  # giflib has no CMake project: its library is eight C files.
  log "building giflib"
  (
    cd "$gif_src"
    for f in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
      $triple-gcc-posix -O2 -c "$f.c" -o "$work/gif-$f.o"
    done
    $triple-ar rcs "$prefix/lib/libgif.a" "$work"/gif-*.o
    install -m 644 gif_lib.h "$prefix/include/gif_lib.h"
  ) >"$work/gif.log" 2>&1 || { cat "$work/gif.log" >&2; exit 1; }

  # liblzma and libbz2, the xz and bzip2 layers of compressed TAR archives. xz's CMake project
  # builds the library (its programs are not installed); bzip2's library is seven C files.
  cmake_dep lzma "$xz_src" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
  log "building bzip2"
  (
    cd "$bzip2_src"
    for f in blocksort huffman crctable randtable compress decompress bzlib; do
      $triple-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 -c "$f.c" -o "$work/bz2-$f.o"
    done
    $triple-ar rcs "$prefix/lib/libbz2.a" "$work"/bz2-*.o
    install -m 644 bzlib.h "$prefix/include/bzlib.h"
  ) >"$work/bzip2.log" 2>&1 || { cat "$work/bzip2.log" >&2; exit 1; }

  cmake_dep json "$json_src" -DJSON_BuildTests=OFF -DJSON_Install=ON
  # GoogleTest from Debian's own source copy.
  cmake_dep gtest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# dav1d builds with meson only; the cross file names the same compilers as the toolchain file.
meson_dep() {  # name source-dir meson-args...
  local name=$1 src=$2; shift 2
  local b=$work/build-$name
  cat >"$work/meson-cross-$name.txt" <<EOF
[binaries]
c = '$triple-gcc-posix'
cpp = '$triple-g++-posix'
ar = '$triple-gcc-ar-posix'
strip = '$triple-strip'
windres = '$triple-windres'
pkg-config = 'pkg-config'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  log "building $name"
  if ! { meson setup "$b" "$src" --cross-file "$work/meson-cross-$name.txt" --prefix "$prefix" --libdir lib \
      --buildtype release --default-library static "$@" && ninja -C "$b" -j "$jobs" && ninja -C "$b" install; } \
      >"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log" >&2
    exit 1
  fi
}

# HEIF: libde265 decodes HEVC, dav1d decodes AV1 (AVIF), x265 encodes (8-bit only); libheif
# without plugins or AV1 encoders.
heif_libraries() {
  cmake_dep de265 "$de265_src" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
  meson_dep dav1d "$dav1d_src" -Denable_tools=false -Denable_tests=false -Denable_examples=false \
    -Denable_docs=false -Dlogging=false
  cmake_dep x265 "$x265_src/source" -DENABLE_SHARED=OFF -DENABLE_CLI=OFF -DENABLE_ASSEMBLY=ON -DENABLE_HDR10_PLUS=OFF
  # x265's .pc lists the Linux runtime library gcc_s, which mingw has not.
  sed -i 's/ -lgcc_s//g; s/-lgcc_s //g' "$prefix/lib/pkgconfig/x265.pc"
  cmake_dep heif "$heif_src" -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_LIBDE265=ON -DWITH_X265=ON \
    -DWITH_LIBDE265_PLUGIN=OFF -DWITH_X265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_AOM_ENCODER=OFF \
    -DWITH_AOM_DECODER=OFF -DWITH_SvtEnc=OFF -DWITH_RAV1E=OFF -DWITH_GDK_PIXBUF=OFF -DWITH_FUZZERS=OFF
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DLIBHEIF_STATIC_BUILD -DLIBDE265_STATIC_BUILD|' "$prefix/lib/pkgconfig/libheif.pc"
}

pids=()
images_and_pdf &
pids+=($!)
the_rest &
pids+=($!)
if [ "$heif" = 1 ]; then
  heif_libraries &
  pids+=($!)
fi
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || { echo "windows deps: a build failed (logs in $work)" >&2; exit 1; }

touch "$prefix/.complete"
rm -rf "$work"
log "done"
echo "$prefix"
