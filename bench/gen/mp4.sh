#!/usr/bin/env bash
# One ~50 MB MP4: a small movie box (movie header, user data with location, make and software,
# one track with its headers) before a media-data box of pseudo-random bytes, then a top-level
# XMP box and a top-level metadata box after the media. The bytes are really written (no sparse
# file), so a clean copy has to copy all of them.
# Usage: bench/gen/mp4.sh OUT_DIR   (MP4_BENCH_MIB sets the media size, default 48)
set -euo pipefail
out=$1
mib=${MP4_BENCH_MIB:-48}
python3 - "$out/movie.mp4" "$mib" <<'PY'
import random, struct, sys

path, mib = sys.argv[1], int(sys.argv[2])

def box(t, p=b""):
    return struct.pack(">I", 8 + len(p)) + t + p

def run(s):
    s = s.encode()
    return struct.pack(">HH", len(s), 0x55C4) + s

def header(kind, extra):
    # version 0, creation and modification time 2024-05-31, then the box's own fields
    return box(kind, struct.pack(">III", 0, 3_800_000_000, 3_800_000_000) + extra)

mvhd = header(b"mvhd", struct.pack(">IIIH", 600, 3000, 0x10000, 0x100) + bytes(10)
              + struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) + bytes(24) + struct.pack(">I", 2))
udta = box(b"udta", box(b"\xa9xyz", run("+38.6270-090.1994/")) + box(b"\xa9mak", run("Apple"))
           + box(b"\xa9swr", run("17.4")))
tkhd = header(b"tkhd", struct.pack(">IIII", 1, 0, 3000, 0) + bytes(60))
mdhd = header(b"mdhd", struct.pack(">IIHH", 600, 3000, 0x55C4, 0))
trak = box(b"trak", tkhd + box(b"mdia", mdhd + box(b"minf", box(b"stbl", box(b"stco", bytes(8))))))
ftyp = box(b"ftyp", b"isom" + struct.pack(">I", 512) + b"isom" + b"mp41")
moov = box(b"moov", mvhd + udta + trak)
XMP_UUID = bytes.fromhex("BE7ACFCB97A942E89C71999491E3AFAC")
packet = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF><rdf:Description xmp:CreatorTool="Camera 2.1"'
          b' exif:GPSLatitude="38,37.62N" exif:GPSLongitude="90,11.964W"/></rdf:RDF></x:xmpmeta>')
xmp = box(b"uuid", XMP_UUID + packet)
hdlr = box(b"hdlr", bytes(8) + b"mdir" + b"appl" + bytes(9))
item = box(b"\xa9nam", box(b"data", struct.pack(">II", 1, 0) + b"Beach day"))
meta = box(b"meta", bytes(4) + hdlr + box(b"ilst", item))

size = mib << 20
rng = random.Random(20240531)
block = bytearray(rng.randbytes(16 << 20))
with open(path, "wb") as f:
    f.write(ftyp + moov + struct.pack(">I", 8 + size) + b"mdat")
    left, n = size, 0
    while left > 0:
        block[:8] = struct.pack(">Q", n)  # every block differs from the others
        chunk = min(left, len(block))
        f.write(block[:chunk])
        left -= chunk
        n += 1
    f.write(xmp + meta)
PY
