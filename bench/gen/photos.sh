#!/usr/bin/env bash
# 12-megapixel JPEGs carrying EXIF (with GPS and a maker note), IPTC and XMP, and 12-megapixel
# PNGs with eXIf and text chunks. Written by a generator built with the photo tests.
# Usage: bench/gen/photos.sh OUT_DIR   (QF_BENCH_JPEGS, QF_BENCH_PNGS set the counts)
set -euo pipefail
exec bash "$(dirname "$0")/../test-image-gen.sh" BenchPhotos.DISABLED_Generate "$1"
