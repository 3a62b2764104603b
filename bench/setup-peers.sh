#!/usr/bin/env bash
# Installs what bench/run.sh sets beside Quietfile: the peers it compares against (exiftool and
# mat2) and hyperfine for the start-up times. For benchmarking only; builds and CI need none of
# them. Idempotent: apt-get runs only for packages that are missing.
set -euo pipefail

PACKAGES=(libimage-exiftool-perl mat2 hyperfine)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-peers: everything is installed"
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
