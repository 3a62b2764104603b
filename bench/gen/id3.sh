#!/usr/bin/env bash
# A folder of MP3 and AAC files with ID3 tags: many small tagged files in every tag version,
# some with an ID3v1 trailer or a footer, some with APEv2 and Lyrics3 blocks after the audio,
# and a few large ones (a big embedded picture and tens of MiB of audio; one of about 50 MB
# with every kind of block, to time the clean copy beside `cp`) to measure the probe limit and
# the streaming copy.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import os, random, struct, sys

out = sys.argv[1]
rng = random.Random(6)

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def frame(fid, body, version):
    if version == 2:
        return fid[:3] + len(body).to_bytes(3, "big") + body
    size = syncsafe(len(body)) if version >= 4 else struct.pack(">I", len(body))
    return fid + size + b"\0\0" + body

def text(fid, value, version, encoding=3):
    if encoding == 1:
        raw = b"\xff\xfe" + value.encode("utf-16-le") + b"\0\0"
    elif encoding == 0:
        raw = value.encode("latin-1", "replace") + b"\0"
    else:
        raw = value.encode("utf-8") + b"\0"
    return frame(fid, bytes([encoding]) + raw, version)

V22 = {b"TPE1": b"TP1", b"TIT2": b"TT2", b"TALB": b"TAL", b"TSSE": b"TSS", b"TCON": b"TCO", b"TYER": b"TYE",
       b"COMM": b"COM", b"APIC": b"PIC"}

def tag(version, n_frames, picture=0, flags=0, padding=0):
    frames = b""
    ids = [b"TPE1", b"TIT2", b"TALB", b"TSSE", b"TCON", b"TYER"]
    for i in range(n_frames):
        fid = ids[i % len(ids)]
        if version == 2:
            fid = V22[fid]
        frames += text(fid, f"value {i} {rng.random():.6f}", version, encoding=(1 if version == 3 and i % 2 else 3 if version == 4 else 0))
    frames += frame(V22[b"COMM"] if version == 2 else b"COMM", b"\3eng\0a comment\0", version)
    if version != 2:
        frames += frame(b"PRIV", b"WM/Provider\0\1\2\3", version)
    if picture:
        frames += frame(V22[b"APIC"] if version == 2 else b"APIC", b"\0image/jpeg\0\3\0" + os.urandom(picture), version)
    frames += b"\0" * padding
    head = b"ID3" + bytes([version, 0, flags]) + syncsafe(len(frames))
    footer = (b"3DI" + head[3:]) if flags & 0x10 else b""
    return head + frames + footer

def audio(n):
    # MPEG audio frame headers over noise: the bytes are copied, never decoded.
    block = b"\xff\xfb\x90\x00" + os.urandom(413)
    reps = n // len(block) + 1
    return (block * reps)[:n]

def v1():
    return (b"TAG" + b"Old title".ljust(30, b"\0") + b"Old artist".ljust(30, b"\0")).ljust(127, b"\0") + b"\xff"

def ape(items, header=True):
    body = b""
    for key, value, flags in items:
        body += struct.pack("<II", len(value), flags) + key + b"\0" + value
    size = len(body) + 32
    has_header = 0x80000000 if header else 0
    def end(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, len(items), flags) + b"\0" * 8
    return (end(has_header | 0x20000000) if header else b"") + body + end(has_header)

def lyrics3(fields):
    body = b"LYRICSBEGIN" + b"IND0000210"
    for fid, text in fields:
        body += fid + b"%05d" % len(text) + text
    return body + b"%06d" % len(body) + b"LYRICS200"

def ape_items(picture=0):
    items = [(b"Artist", b"Bench Artist", 0), (b"Title", b"Bench Title", 0), (b"Album", b"Bench Album", 0),
             (b"REPLAYGAIN_TRACK_GAIN", b"-6.54 dB", 0), (b"REPLAYGAIN_TRACK_PEAK", b"0.988", 0)]
    if picture:
        items.append((b"Cover Art (Front)", b"front.jpg\0" + os.urandom(picture), 2))
    return items

LYRICS = [(b"EAR", b"Bench Artist"), (b"ETT", b"Bench Title"), (b"LYR", b"[00:01]la la la\r\n" * 20)]

small_audio = audio(200 * 1024)
for i in range(300):
    version = (2, 3, 4)[i % 3]
    ext = ".aac" if i % 5 == 0 else ".mp3"
    flags = 0x10 if version == 4 and i % 4 == 0 else 0
    data = tag(version, 6 + i % 10, picture=(30 * 1024 if i % 7 == 0 else 0), flags=flags, padding=512)
    data += small_audio
    if i % 3 == 1:
        data += ape(ape_items(), header=i % 2 == 0)
    if i % 4 == 1:
        data += lyrics3(LYRICS)
    if i % 2:
        data += v1()
    with open(os.path.join(out, f"song-{i:03d}{ext}"), "wb") as f:
        f.write(data)

# A few large files: a tag larger than the probe, then 40 MiB of audio.
big_audio = audio(40 * 1024 * 1024)
for i, version in enumerate((2, 3, 4, 3)):
    with open(os.path.join(out, f"large-{i}.mp3"), "wb") as f:
        f.write(tag(version, 12, picture=3 * 1024 * 1024))
        f.write(big_audio)
        f.write(v1())

# About 50 MB: a small ID3v2 tag, the audio, then APEv2 with a cover, Lyrics3 v2 and ID3v1.
with open(os.path.join(out, "large-blocks.mp3"), "wb") as f:
    f.write(tag(4, 8))
    f.write(audio(50 * 1024 * 1024))
    f.write(ape(ape_items(picture=200 * 1024)))
    f.write(lyrics3(LYRICS))
    f.write(v1())
PY
