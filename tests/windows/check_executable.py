#!/usr/bin/env python3
"""Checks the built Windows client, lumivar.exe, as Windows sees it without running it.

    check_executable.py lumivar.exe --source REPOSITORY

Needs python3-pefile. Every finding is printed; the exit code is 1 when there is one.
"""
import argparse
import os
import re
import struct
import sys
import unittest

import pefile

MANIFEST = ('<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"><dependency>'
            '<dependentAssembly><assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" '
            'version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>'
            '</dependentAssembly></dependency></assembly>')

# What Windows itself provides; nothing else may be imported (icu.dll is the system's ICU).
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll",
    "oleaut32.dll", "shell32.dll", "shlwapi.dll", "advapi32.dll", "dwmapi.dll", "uxtheme.dll",
    "bcrypt.dll", "ntdll.dll", "version.dll", "msvcrt.dll", "ws2_32.dll", "icu.dll",
}

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033
ICO_ORDER = [32, 16, 24, 48, 64, 256]

ARGS = None


def setting(name):
    with open(ARGS.identity) as f:
        match = re.search(r'inline constexpr const char\* k%s = "([^"]*)";' % name, f.read())
    return match.group(1)


def icon_file_images():
    with open(os.path.join(ARGS.source, "host", "icons", "icon.ico"), "rb") as f:
        ico = f.read()
    _, _, count = struct.unpack_from("<HHH", ico, 0)
    images = []
    for i in range(count):
        width, height, colours, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        images.append((width, height, colours, planes, bits, ico[offset:offset + size]))
    return images


def png_chunks(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, out = 8, []
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        out.append((kind, png[at + 8:at + 8 + length]))
        at += 12 + length
    return out


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = ARGS.executable
        with open(cls.path, "rb") as f:
            cls.data = f.read()
        cls.pe = pefile.PE(data=cls.data)
        cls.resources = {}
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for ident in kind.directory.entries:
                for language in ident.directory.entries:
                    rva, size = language.data.struct.OffsetToData, language.data.struct.Size
                    cls.resources[(kind.id, ident.id, language.id)] = cls.pe.get_data(rva, size)

    def resource(self, kind, ident):
        return self.resources[(kind, ident, ENGLISH_US)]

    def test_image_header(self):
        pe = self.pe
        self.assertEqual(pe.FILE_HEADER.Machine, 0x8664)  # x86-64
        self.assertEqual(pe.OPTIONAL_HEADER.Magic, 0x20B)  # PE32+
        self.assertTrue(pe.FILE_HEADER.Characteristics & 0x0020, "large-address aware")
        self.assertTrue(pe.FILE_HEADER.Characteristics & 0x0002, "executable image")
        self.assertFalse(pe.FILE_HEADER.Characteristics & 0x2000, "not a DLL")
        self.assertEqual(pe.OPTIONAL_HEADER.Subsystem, 2)  # Windows GUI
        for field in ("OperatingSystem", "Subsystem"):
            self.assertEqual(getattr(pe.OPTIONAL_HEADER, f"Major{field}Version"), 6, field)
            self.assertEqual(getattr(pe.OPTIONAL_HEADER, f"Minor{field}Version"), 0, field)
        # High-entropy VA, dynamic base, NX compatible, terminal-server aware; nothing else.
        self.assertEqual(pe.OPTIONAL_HEADER.DllCharacteristics, 0x0020 | 0x0040 | 0x0100 | 0x8000)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, 0)
        security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
        self.assertEqual((security.VirtualAddress, security.Size), (0, 0), "no signature")

    def test_imports_only_system_libraries(self):
        dlls = {entry.dll.decode().lower(): entry for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        others = sorted(d for d in dlls if d not in SYSTEM_DLLS and not d.startswith("api-ms-win-crt-"))
        self.assertEqual(others, [], "libraries that are not part of Windows")
        self.assertIn("icu.dll", dlls)
        with open(os.path.join(ARGS.source, "host", "windows", "icu.def")) as f:
            declared = set(re.findall(r"^\s+(u\w+)\s*$", f.read(), re.M))
        used = {i.name.decode() for i in dlls["icu.dll"].imports}
        self.assertEqual(used - declared, set())
        self.assertTrue(all(i.name is not None for e in dlls.values() for i in e.imports), "imports by name only")

    def test_exactly_the_expected_resources(self):
        expected = {(RT_ICON, i, ENGLISH_US) for i in range(1, 7)}
        expected |= {(RT_GROUP_ICON, 32512, ENGLISH_US), (RT_VERSION, 1, ENGLISH_US), (RT_MANIFEST, 1, ENGLISH_US)}
        self.assertEqual(set(self.resources), expected)
        self.assertEqual(len(self.resource(RT_VERSION, 1)), 420)
        self.assertEqual(len(self.resource(RT_GROUP_ICON, 32512)), 90)
        self.assertEqual(len(self.resource(RT_MANIFEST, 1)), len(MANIFEST))

    def test_version_block(self):
        self.pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual(fixed.Signature, 0xFEEF04BD)
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00030006, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00030006, 0))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
        self.assertEqual((fixed.FileOS, fixed.FileType, fixed.FileSubtype), (0x40004, 1, 0))
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))

        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables += info.StringTable
            elif info.Key == b"VarFileInfo":
                translations += [var.entry for var in info.Var]
        self.assertEqual(len(tables), 1)
        self.assertEqual(tables[0].LangID, b"000004b0")
        strings = [(k.decode(), v.decode()) for k, v in tables[0].entries.items()]
        description = setting("Description")
        self.assertEqual(strings, [("FileDescription", description), ("ProductVersion", "3.6.0"),
                                   ("ProductName", "Lumivar"), ("FileVersion", "3.6.0")])
        self.assertIn("Oriel", description)
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_icon_group_follows_the_icon_file(self):
        group = self.resource(RT_GROUP_ICON, 32512)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        images = icon_file_images()
        self.assertEqual([w or 256 for w, *_ in images], ICO_ORDER, "the icon file's order")
        for index, (width, height, colours, planes, bits, png) in enumerate(images):
            entry = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            side = ICO_ORDER[index] % 256
            self.assertEqual(entry, (side, side, 0, 0, 1, 32, len(png), index + 1), f"entry {index + 1}")
            self.assertEqual(self.resource(RT_ICON, index + 1), png, f"icon {index + 1}")

    def test_icon_images_are_plain_rgba_pngs(self):
        for ident, size in zip(range(1, 7), ICO_ORDER):
            chunks = png_chunks(self.resource(RT_ICON, ident))
            self.assertEqual([kind for kind, _ in chunks], [b"IHDR", b"IDAT", b"IEND"], f"icon {ident}")
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
            self.assertEqual((width, height, depth, colour, interlace), (size, size, 8, 6, 0), f"icon {ident}")

    def test_manifest_text(self):
        self.assertEqual(self.resource(RT_MANIFEST, 1).decode("utf-8"), MANIFEST)

    def test_pixel_copy_is_the_first_image_decoded(self):
        sys.dont_write_bytecode = True  # nothing written into the source tree
        sys.path.insert(0, os.path.join(ARGS.source, "host", "icons"))
        from png_rgba import decode_png
        width, height, rgba = decode_png(self.resource(RT_ICON, 1))
        self.assertEqual((width, height, len(rgba)), (32, 32, 4096))
        rdata = [s for s in self.pe.sections if s.Name.rstrip(b"\0") == b".rdata"]
        self.assertEqual(len(rdata), 1)
        self.assertIn(rgba, rdata[0].get_data(), "the 4,096 pixel bytes in .rdata")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("executable")
    parser.add_argument("--source", required=True, help="the repository's top folder")
    parser.add_argument("--identity", required=True, help="the build's generated identity header")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
