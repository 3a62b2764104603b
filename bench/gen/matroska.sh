#!/usr/bin/env bash
# Two ~50 MB Matroska files. movie.mkv: an info element with its CRC-32, title, applications and
# date; a named track; a cover attachment and tags with an artist and a location before the
# clusters; 48 clusters of pseudo-random blocks; more tags after them. live.webm, as a browser
# records: a segment and clusters of unknown size, so the walk reads every block header (4 KiB
# blocks) to find the tags after them. The bytes are really written (no sparse file), so a clean
# copy has to copy all of them.
# Usage: bench/gen/matroska.sh OUT_DIR   (MKV_BENCH_MIB sets the media size, default 48)
set -euo pipefail
out=$1
mib=${MKV_BENCH_MIB:-48}
python3 - "$out/movie.mkv" "$mib" <<'PY'
import random, struct, sys, zlib

path, mib = sys.argv[1], int(sys.argv[2])

def idb(i):
    return i.to_bytes((i.bit_length() + 7) // 8, "big")

def el(i, p=b""):
    if isinstance(p, str):
        p = p.encode()
    size = bytes([0x80 | len(p)]) if len(p) < 127 else b"\x01" + len(p).to_bytes(7, "big")
    return idb(i) + size + p

def crc_el(i, p):
    return el(i, el(0xBF, struct.pack("<I", zlib.crc32(p))) + p)

def simple(name, value):
    return el(0x67C8, el(0x45A3, name) + el(0x4487, value))

info = crc_el(0x1549A966, el(0x2AD7B1, b"\x0f\x42\x40") + el(0x7BA9, "Beach day")
              + el(0x4D80, "libebml v1.4.4 + libmatroska v1.7.1") + el(0x5741, "OBS Studio 30.0")
              + el(0x4461, struct.pack(">q", 770_000_000 * 10**9)))
tracks = crc_el(0x1654AE6B, el(0xAE, el(0xD7, b"\x01") + el(0x73C5, b"\x01") + el(0x83, b"\x01")
                               + el(0x86, "V_UNCOMPRESSED") + el(0x536E, "Jane's webcam")))
attachments = el(0x1941A469, el(0x61A7, el(0x466E, "cover.jpg") + el(0x4660, "image/jpeg")
                                 + el(0x465C, bytes(4096)) + el(0x46AE, b"\x01")))
tags = crc_el(0x1254C367, el(0x7373, el(0x63C0) + simple("ARTIST", "Jane Roe")
                             + simple("RECORDING_LOCATION", "+38.6270-090.1994/")))
end_tags = crc_el(0x1254C367, el(0x7373, el(0x63C0) + simple("ENCODER", "OBS Studio 30.0")))

rng = random.Random(20240531)
block = bytearray(rng.randbytes(1 << 20))
with open(path, "wb") as f:
    header = el(0x1A45DFA3, el(0x4286, b"\x01") + el(0x4282, "matroska") + el(0x4287, b"\x04"))
    head = info + tracks + attachments + tags
    cluster_size = len(el(0x1F43B675, el(0xE7, b"\x00") + el(0xA3, bytes(len(block)))))
    body = len(head) + mib * cluster_size + len(end_tags)
    f.write(header + idb(0x18538067) + b"\x01" + body.to_bytes(7, "big") + head)
    for n in range(mib):
        block[4:12] = struct.pack(">Q", n)  # every block differs from the others
        f.write(el(0x1F43B675, el(0xE7, bytes([n & 0x7F])) + el(0xA3, bytes([0x81, 0, 0, 0x80]) + block[4:])))
    f.write(end_tags)

unknown = b"\x01\xff\xff\xff\xff\xff\xff\xff"
with open(path.replace("movie.mkv", "live.webm"), "wb") as f:
    f.write(el(0x1A45DFA3, el(0x4282, "webm")) + idb(0x18538067) + unknown + info + tracks + tags)
    small = bytes(block[:4096])
    for n in range(mib):
        f.write(idb(0x1F43B675) + unknown + el(0xE7, bytes([n & 0x7F])))
        for k in range(256):
            f.write(el(0xA3, bytes([0x81, 0, k & 0x7F, 0x80]) + small))
    f.write(end_tags)
PY
