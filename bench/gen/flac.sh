#!/usr/bin/env bash
# One ~50 MB FLAC: stream information, a comment block with an artist and a place, a cover
# picture, an application block and padding before 48 MiB of pseudo-random bytes standing for
# the audio frames (they start with a frame's sync code; nothing decodes them). The bytes are
# really written (no sparse file), so a clean copy has to copy all of them: run.sh's scrub/cp
# column is the figure to watch (the clean copy streams the frames by range, as cp copies).
# Usage: bench/gen/flac.sh OUT_DIR   (FLAC_BENCH_MIB sets the audio size, default 48)
set -euo pipefail
out=$1
mib=${FLAC_BENCH_MIB:-48}
python3 - "$out/album.flac" "$mib" <<'PY'
import random, struct, sys

path, mib = sys.argv[1], int(sys.argv[2])

def block(kind, body, last=False):
    return bytes([kind | (0x80 if last else 0)]) + len(body).to_bytes(3, "big") + body

info = struct.pack(">HH", 4096, 4096) + bytes(6) + ((44100 << 44) | (1 << 41) | (15 << 36)).to_bytes(8, "big") + bytes(16)
comments = [b"ARTIST=Bench Artist", b"LOCATION=Harbour Street 4", b"TITLE=Long take"]
vc = struct.pack("<I", 9) + b"reference" + struct.pack("<I", len(comments))
for c in comments:
    vc += struct.pack("<I", len(c)) + c
jpeg = b"\xff\xd8\xff\xd9"
pic = struct.pack(">I", 3) + struct.pack(">I", 10) + b"image/jpeg" + struct.pack(">I", 0) + bytes(16) + struct.pack(">I", len(jpeg)) + jpeg

size = mib << 20
rng = random.Random(20260501)
chunk = bytearray(rng.randbytes(16 << 20))
with open(path, "wb") as f:
    f.write(b"fLaC" + block(0, info) + block(4, vc) + block(6, pic) + block(2, b"qfap" + bytes(60)) + block(1, bytes(8192), True))
    left, n = size, 0
    while left > 0:
        chunk[:8] = b"\xff\xf8" + struct.pack(">HI", 0, n)  # every chunk differs from the others
        part = min(left, len(chunk))
        f.write(chunk[:part])
        left -= part
        n += 1
PY
