#!/usr/bin/env python3
"""Build step: decodes the first image of an icon file into the program's pixel copy.

    window_icon_pixels.py icon.ico out.inc

Writes the 32 by 32 picture's 4,096 bytes of RGBA, rows top to bottom, as the body of a C++
array initialiser. The first image must be a 32 by 32 PNG of 8-bit RGBA.
"""
import os
import struct
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_rgba import decode_png  # noqa: E402


def first_image(ico):
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    if reserved != 0 or kind != 1 or count == 0:
        raise ValueError("not an icon file")
    width, height, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6)
    return (width or 256), (height or 256), ico[offset:offset + size]


def main(source, target):
    with open(source, "rb") as f:
        width, height, png = first_image(f.read())
    decoded_width, decoded_height, rgba = decode_png(png)
    if (width, height, decoded_width, decoded_height) != (32, 32, 32, 32):
        sys.exit(f"{source}: the first image must be 32 by 32, not {decoded_width} by {decoded_height}")
    lines = [", ".join(f"0x{b:02x}" for b in rgba[i:i + 16]) + "," for i in range(0, len(rgba), 16)]
    text = f"// Generated from {os.path.basename(source)} by window_icon_pixels.py: 32 by 32 RGBA.\n" + "\n".join(lines) + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
    with open(target, "w") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
