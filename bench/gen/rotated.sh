#!/usr/bin/env bash
# 12-megapixel JPEGs with an EXIF orientation of 6, 3 or 7 and a height that is not a whole
# number of MCUs, so the lossless transform cannot turn them exactly. Written by a generator
# built with the photo tests.
# Usage: bench/gen/rotated.sh OUT_DIR   (QF_BENCH_ROTATED sets the count)
set -euo pipefail
exec bash "$(dirname "$0")/../test-image-gen.sh" BenchPhotos.DISABLED_GenerateRotated "$1"
