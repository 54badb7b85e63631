#!/usr/bin/env python3
"""Regenerates every icon file in this folder from logo.svg.

    host/icons/make-icons.py

Rasterises with rsvg-convert (Debian's librsvg2-bin, needed only to run this script; the build
uses the committed files) and writes each PNG itself: 8-bit RGBA, not interlaced, with only the
IHDR, IDAT and IEND chunks, so that the files are small and the same on every machine.

Writes 32x32.png, 128x128.png, 128x128@2x.png (256 pixels), icon.ico (32, 16, 24, 48, 64 and
256 pixels, in that order, each a PNG) and icon.icns.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)
from png_rgba import decode_png, encode_png  # noqa: E402

ICO_SIZES = [32, 16, 24, 48, 64, 256]
# icns element types with PNG data: 16, 32, 32 (16@2x), 64 (32@2x), 128, 256, 256 (128@2x),
# 512, 512 (256@2x).
ICNS_TYPES = [(b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"ic12", 64), (b"ic07", 128),
              (b"ic08", 256), (b"ic13", 256), (b"ic09", 512), (b"ic14", 512)]


def rasterise(svg, size):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "icon.png")
        subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size),
                        "--keep-aspect-ratio", "--output", out, svg], check=True)
        with open(out, "rb") as f:
            width, height, rgba = decode_png(f.read())
    if (width, height) != (size, size):
        sys.exit(f"rsvg-convert made {width}x{height} instead of {size}x{size}")
    return encode_png(size, size, rgba)


def ico(images):
    """An icon directory of PNG images, in the given order (256 is stored as 0)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def icns(elements):
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in elements)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    svg = os.path.join(HERE, "logo.svg")
    cache = {}

    def png(size):
        if size not in cache:
            cache[size] = rasterise(svg, size)
        return cache[size]

    files = {
        "32x32.png": png(32),
        "128x128.png": png(128),
        "128x128@2x.png": png(256),
        "icon.ico": ico([(size, png(size)) for size in ICO_SIZES]),
        "icon.icns": icns([(kind, png(size)) for kind, size in ICNS_TYPES]),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
