#!/usr/bin/env python3
"""Writes the Brotli decoder's shared tables as a C++ source file.

The static dictionary, the 121 word transforms and the literal context lookup are the same in
every Brotli implementation. Rather than keeping 120 KiB of data in the repository, the build reads
them from the build machine's Brotli library (libbrotlicommon, loaded with ctypes) and writes them
into the build tree. The script runs on the build machine, so cross builds use it unchanged.

Everything read is checked against the format's own rules before it is written, and every
transform is checked against the library's own transform function, so a library with another
layout fails the build instead of producing a wrong decoder.

Usage: generate_static_data.py OUTPUT.cpp [LIBRARY]
"""

import ctypes
import ctypes.util
import os
import sys

DICTIONARY_SIZE = 122784
MIN_WORD, MAX_WORD = 4, 24
TRANSFORM_COUNT = 121
MAX_AFFIX = 8

# The library's transform kinds: 0 identity, 1..9 omit last n, 10 upper-case first,
# 11 upper-case all, 12..20 omit first n.
KIND_IDENTITY, KIND_UPPER_FIRST, KIND_UPPER_ALL = 0, 10, 11


class Dictionary(ctypes.Structure):
    _fields_ = [
        ("size_bits_by_length", ctypes.c_uint8 * 32),
        ("offsets_by_length", ctypes.c_uint32 * 32),
        ("data_size", ctypes.c_size_t),
        ("data", ctypes.POINTER(ctypes.c_uint8)),
    ]


class Transforms(ctypes.Structure):
    # Only the leading fields, which every library version lays out the same way.
    _fields_ = [
        ("prefix_suffix_size", ctypes.c_uint16),
        ("prefix_suffix", ctypes.POINTER(ctypes.c_uint8)),
        ("prefix_suffix_map", ctypes.POINTER(ctypes.c_uint16)),
        ("num_transforms", ctypes.c_uint32),
        ("transforms", ctypes.POINTER(ctypes.c_uint8)),
    ]


def fail(message):
    sys.exit(f"generate_static_data.py: {message}")


def load_library(explicit):
    candidates = [explicit] if explicit else []
    candidates += ["libbrotlicommon.so.1", ctypes.util.find_library("brotlicommon")]
    for name in candidates:
        if not name:
            continue
        try:
            return ctypes.CDLL(name)
        except OSError:
            pass
    fail("cannot load libbrotlicommon (install the libbrotli-dev package)")


def loaded_file(lib_name):
    """The file the library was loaded from, as the process's memory map names it."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            fields = line.split(maxsplit=5)
            if len(fields) == 6 and os.path.basename(fields[5].strip()).startswith(lib_name):
                return os.path.realpath(fields[5].strip())
    return None


def read_dictionary(lib):
    lib.BrotliGetDictionary.restype = ctypes.POINTER(Dictionary)
    d = lib.BrotliGetDictionary().contents
    if d.data_size != DICTIONARY_SIZE or not d.data:
        fail(f"unexpected dictionary size {d.data_size}")
    bits = list(d.size_bits_by_length)
    offsets = list(d.offsets_by_length)
    expected = 0
    for length in range(32):
        if MIN_WORD <= length <= MAX_WORD:
            if not 1 <= bits[length] <= 15 or offsets[length] != expected:
                fail(f"unexpected dictionary layout at word length {length}")
            expected += length << bits[length]
        elif bits[length] != 0:
            fail(f"unexpected words of length {length}")
    if expected != DICTIONARY_SIZE:
        fail("dictionary word counts do not add up")
    data = bytes(d.data[0:DICTIONARY_SIZE])
    if data[:16] != b"timedownlifeleft":
        fail("the dictionary does not start with its first words")
    return data, offsets[: MAX_WORD + 1], bits[: MAX_WORD + 1]


def upper_case(word):
    """The format's simple upper-casing of a UTF-8 byte sequence, in place, within the word."""
    i = 0
    while i < len(word):
        c = word[i]
        if c < 0xC0:
            if ord("a") <= c <= ord("z"):
                word[i] ^= 32
            step = 1
        elif c < 0xE0:
            if i + 1 < len(word):
                word[i + 1] ^= 32
            step = 2
        else:
            if i + 2 < len(word):
                word[i + 2] ^= 5
            step = 3
        yield step
        i += step


def apply(transform, word):
    prefix, kind, suffix = transform
    body = bytearray(word)
    if 1 <= kind <= 9:
        body = body[: max(0, len(body) - kind)]
    elif 12 <= kind <= 20:
        body = body[kind - 11 :]
    elif kind == KIND_UPPER_FIRST:
        next(upper_case(body), None)
    elif kind == KIND_UPPER_ALL:
        for _ in upper_case(body):
            pass
    elif kind != KIND_IDENTITY:
        fail(f"unknown transform kind {kind}")
    return bytes(prefix) + bytes(body) + bytes(suffix)


def read_transforms(lib, dictionary, offsets, bits):
    lib.BrotliGetTransforms.restype = ctypes.POINTER(Transforms)
    handle = lib.BrotliGetTransforms()
    t = handle.contents
    if t.num_transforms != TRANSFORM_COUNT:
        fail(f"unexpected number of transforms {t.num_transforms}")
    pool = bytes(t.prefix_suffix[0 : t.prefix_suffix_size])

    def affix(index):
        start = t.prefix_suffix_map[index]
        length = pool[start]
        text = pool[start + 1 : start + 1 + length]
        if len(text) != length or length > MAX_AFFIX:
            fail("malformed transform prefix or suffix")
        return text

    raw = t.transforms
    transforms = []
    for i in range(TRANSFORM_COUNT):
        prefix_id, kind, suffix_id = raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]
        if kind > 20:
            fail(f"transform {i} has unknown kind {kind}")
        transforms.append((affix(prefix_id), kind, affix(suffix_id)))

    # Check the reading above against the library's own transform function, on dictionary words
    # of every length and on words with multi-byte characters where upper-casing is subtle.
    lib.BrotliTransformDictionaryWord.restype = ctypes.c_int
    lib.BrotliTransformDictionaryWord.argtypes = [
        ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    samples = [dictionary[offsets[n] + 7 * n : offsets[n] + 8 * n] for n in range(MIN_WORD, MAX_WORD + 1)]
    samples += [b"\xc3\xa9t\xc3\xa9", b"ab\xe2\x82\xac", b"\xe2\x82\xacabc", b"x\xc3", b"\xf0\x9f\x98\x80zz"]
    for i, transform in enumerate(transforms):
        for word in samples:
            out = ctypes.create_string_buffer(64)
            n = lib.BrotliTransformDictionaryWord(out, word, len(word), handle, i)
            if out.raw[:n] != apply(transform, word):
                fail(f"transform {i} does not match the library on {word!r}")
    return transforms


def read_context_lookup(lib):
    table = bytes((ctypes.c_uint8 * 2048).in_dll(lib, "_kBrotliContextLookupTable"))

    def signed_class(b):
        limits = [(0, 0), (15, 1), (63, 2), (127, 3), (191, 4), (239, 5), (254, 6), (255, 7)]
        return next(cls for top, cls in limits if b <= top)

    expect = {
        0: [b & 0x3F for b in range(256)],
        256: [0] * 256,
        512: [b >> 2 for b in range(256)],
        768: [0] * 256,
        1536: [signed_class(b) << 3 for b in range(256)],
        1792: [signed_class(b) for b in range(256)],
    }
    for start, values in expect.items():
        if list(table[start : start + 256]) != values:
            fail("unexpected context lookup table layout")
    utf8 = table[1024:1536]
    if max(utf8[:256]) > 63 or max(utf8[256:]) > 3 or utf8[ord("a")] == utf8[ord(" ")]:
        fail("unexpected UTF-8 context lookup")
    return table


def c_bytes(data, per_line=24):
    lines = []
    for i in range(0, len(data), per_line):
        lines.append("    " + ",".join(str(b) for b in data[i : i + per_line]) + ",")
    return "\n".join(lines)


def c_chars(text):
    return "{" + ",".join(str(b if b < 128 else b - 256) for b in text) + "}"


def main():
    if len(sys.argv) not in (2, 3):
        fail("usage: generate_static_data.py OUTPUT.cpp [LIBRARY]")
    output = sys.argv[1]
    lib = load_library(sys.argv[2] if len(sys.argv) == 3 else None)
    dictionary, offsets, bits = read_dictionary(lib)
    transforms = read_transforms(lib, dictionary, offsets, bits)
    context = read_context_lookup(lib)

    entries = []
    for prefix, kind, suffix in transforms:
        if kind == KIND_IDENTITY:
            change, amount = "identity", 0
        elif kind <= 9:
            change, amount = "omit_last", kind
        elif kind == KIND_UPPER_FIRST:
            change, amount = "uppercase_first", 0
        elif kind == KIND_UPPER_ALL:
            change, amount = "uppercase_all", 0
        else:
            change, amount = "omit_first", kind - 11
        entries.append(
            f"    {{{len(prefix)}, {len(suffix)}, WordChange::{change}, {amount}, "
            f"{c_chars(prefix)}, {c_chars(suffix)}}},")

    # The line "Made from:" names the file the data was copied from, for the third-party notices.
    origin = loaded_file("libbrotlicommon")
    made_from = f"// Made from: {origin}\n" if origin else ""
    text = f"""// Generated by generate_static_data.py from the build machine's Brotli library. Do not edit.
{made_from}#include "brotli/static_data.hpp"

namespace oriel::brotli::data {{

const std::uint8_t kDictionary[kDictionarySize] = {{
{c_bytes(dictionary)}
}};

const std::uint32_t kWordOffsets[kMaxWordLength + 1] = {{{", ".join(map(str, offsets))}}};

const std::uint8_t kWordIndexBits[kMaxWordLength + 1] = {{{", ".join(map(str, bits))}}};

const Transform kTransforms[kTransformCount] = {{
{chr(10).join(entries)}
}};

const std::uint8_t kContextLookup[4 * 512] = {{
{c_bytes(context)}
}};

}}  // namespace oriel::brotli::data
"""
    directory = os.path.dirname(output)
    if directory:
        os.makedirs(directory, exist_ok=True)
    temporary = output + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
