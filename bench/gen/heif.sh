#!/usr/bin/env bash
# 12-megapixel HEIC photos carrying an Exif item (with GPS), an XMP item and an ICC profile.
# Written by a generator built with the photo tests.
# Usage: bench/gen/heif.sh OUT_DIR   (QF_BENCH_HEIFS sets the count)
set -euo pipefail
exec bash "$(dirname "$0")/../test-image-gen.sh" BenchHeif.DISABLED_Generate "$1"
