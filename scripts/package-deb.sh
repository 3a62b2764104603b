#!/usr/bin/env bash
# Builds the Debian package build-deb/quietfile_<version>_<arch>.deb: a Release build of its own
# (without the test suites) in build-deb/, then cpack, which computes the package's dependencies
# from the program with dpkg-shlibdeps. Install it with: apt install ./build-deb/quietfile_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIETFILE_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
ninja -C build-deb -j "${JOBS:-$(nproc)}"
rm -f build-deb/quietfile_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/quietfile_*.deb)
echo "package-deb: $deb"
dpkg-deb -f "$deb" Package Version Depends
# Debian's own checks of the package, for the record (the package test fails on their errors).
if command -v lintian >/dev/null 2>&1; then lintian --display-info "$deb" 2>&1 | grep -v '^running with root' || true; fi
