#!/usr/bin/env python3
"""Build step: sets the PE header checksum of an executable to 0.

    zero_checksum.py program.exe

The GNU linker always computes a checksum; the client's image carries none (it is not a driver
and is not signed), so the field is cleared after linking.
"""
import struct
import sys

path = sys.argv[1]
with open(path, "r+b") as f:
    head = f.read(0x40)
    if head[:2] != b"MZ":
        sys.exit(f"{path}: not an executable")
    (pe_offset,) = struct.unpack_from("<I", head, 0x3C)
    f.seek(pe_offset)
    if f.read(4) != b"PE\0\0":
        sys.exit(f"{path}: no PE header")
    # The checksum field is 64 bytes into the optional header, which follows the 20-byte file header.
    f.seek(pe_offset + 4 + 20 + 64)
    f.write(struct.pack("<I", 0))
