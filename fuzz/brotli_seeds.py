#!/usr/bin/env python3
"""Writes a small seed corpus for brotli_fuzz: encoder output over varied content, qualities and
window sizes, made with the system's libbrotlienc. Nothing of it is kept in the repository.

Usage: brotli_seeds.py DIRECTORY
"""

import ctypes
import os
import random
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: brotli_seeds.py DIRECTORY")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    enc = ctypes.CDLL("libbrotlienc.so.1")
    enc.BrotliEncoderCompress.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_size_t,
                                          ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p]
    rng = random.Random(1)
    words = ("the of and to in is that for it as was with be by on not this are from at which but have "
             "window river morning light station garden question history language").split()
    texts = [
        b"",
        b"a",
        " ".join(rng.choice(words) for _ in range(400)).encode(),
        " ".join(rng.choice(words).capitalize() for _ in range(60)).encode() + b". The end.",
        bytes(rng.randrange(256) for _ in range(700)),
        b"abcabcabd" * 200,
        b"\0" * 5000,
        "<p class=\"x\">caf\u00e9 \u20ac \U0001F600</p>\n".encode() * 40,
        b"<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\" /></head><body>Hello</body></html>",
    ]
    n = 0
    for text in texts:
        for quality in (0, 1, 2, 4, 5, 7, 9, 10, 11):
            for lgwin in (10, 16, 22, 24):
                for mode in (0, 1):
                    size = ctypes.c_size_t(len(text) + 1024)
                    buf = ctypes.create_string_buffer(size.value)
                    if not enc.BrotliEncoderCompress(quality, lgwin, mode, len(text), text, ctypes.byref(size), buf):
                        sys.exit("encoder failed")
                    with open(os.path.join(out, f"seed-{n:04d}"), "wb") as f:
                        f.write(buf.raw[: size.value])
                    n += 1
    print(f"{n} seeds in {out}")


if __name__ == "__main__":
    main()
