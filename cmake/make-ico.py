#!/usr/bin/env python3
"""Joins PNG pictures into one Windows icon file, each stored as PNG (Windows Vista and later read
those), largest first.

    make-ico.py OUT.ico IN.png [IN.png ...]
"""
import struct
import sys


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make-ico: {name} is not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"make-ico: {name} is {width}x{height}; an icon holds at most 256x256")
    return width, height


def main(out, inputs):
    pictures = []
    for name in inputs:
        with open(name, "rb") as f:
            data = f.read()
        pictures.append((png_size(data, name), data))
    pictures.sort(key=lambda p: -p[0][0])
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    directory, images = b"", b""
    for (width, height), data in pictures:
        # 256 is written as 0; 32 bits per pixel, one plane.
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + directory + images)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
