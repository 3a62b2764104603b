#!/usr/bin/env bash
# A folder of many small files of every supported extension with arbitrary content, plus
# hidden files and clean copies that the walk must skip: measures the walk and the driver.
set -euo pipefail
out=$1
for i in $(seq 1 400); do
  for ext in jpg png pdf docx mp4 mp3 xyz; do
    head -c 2048 /dev/urandom > "$out/file-$i.$ext"
  done
done
mkdir -p "$out/.hidden" "$out/sub"
touch "$out/.hidden/a.jpg" "$out/x (scrubbed).jpg"
