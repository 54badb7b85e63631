#!/usr/bin/env python3
"""A signed build differs from the unsigned one only by its signatures.

    signing_test.py --settings FILE --builder FILE --installer UNSIGNED_SETUP

Builds the installer of the same version again, signed with a certificate made for the run, and
strips every signature with `osslsigncode remove-signature`: the program and the uninstaller
must then be the unsigned build's bytes, and the installer's own part before its compressed
payload (the NSIS stub with its headers and resources) too, all but the header's checksum: the
unsigned files carry 0 there, and signing and stripping both write the file's checksum into it
(a field that the signature's digest leaves out). Signing first pads a file whose length is not a
multiple of 8 (the NSIS files) with zeros, which stripping leaves: up to 7 zero bytes at the end
belong to the signature too. The payload itself
differs only in that it carries the signed program and uninstaller. Also checks the checksums
that the installer build writes beside what it made.
"""
import argparse
import hashlib
import subprocess
import sys
import tempfile
from pathlib import Path

NSIS_MAGIC = b"\xef\xbe\xad\xdeNullsoftInst"

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def checksum_field(data):
    """The offsets of the PE header's checksum, 64 bytes into the optional header."""
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return range(pe + 4 + 20 + 64, pe + 4 + 20 + 68)


def first_difference(a, b):
    """The first offset where the files differ, the PE checksum field aside."""
    skip = checksum_field(b)
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y and i not in skip:
            return i
    return None if len(a) == len(b) else min(len(a), len(b))


def stripped(path, work):
    out = work / (path.name + ".stripped")
    done = subprocess.run(["osslsigncode", "remove-signature", "-in", str(path), "-out", str(out)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"osslsigncode remove-signature {path} failed: {done.stdout} {done.stderr}")
    return out.read_bytes()


def signed(path):
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(["osslsigncode", "extract-signature", "-in", str(path), "-out", f"{folder}/signature"],
                              capture_output=True, text=True)
    return done.returncode == 0


def checksums_hold(folder):
    sums = folder / "SHA256SUMS"
    if not sums.exists():
        return False, "no SHA256SUMS"
    lines = sums.read_text().splitlines()
    for line in lines:
        digest, name = line.split("  ", 1)
        if hashlib.sha256((folder / name).read_bytes()).hexdigest() != digest:
            return False, f"{name}'s checksum does not match"
    return bool(lines), ", ".join(line.split("  ", 1)[1] for line in lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--settings", type=Path, required=True)
    parser.add_argument("--builder", type=Path, required=True)
    parser.add_argument("--installer", type=Path, required=True)
    args = parser.parse_args()
    unsigned_setup = args.installer
    unsigned_stage = Path(str(unsigned_setup) + ".stage")

    for folder, names in ((unsigned_setup.parent, {unsigned_setup.name}),
                          (unsigned_stage, {"lumivar.exe", "uninstall.exe", "THIRD-PARTY-NOTICES"})):
        holds, listed = checksums_hold(folder)
        check(holds and set(listed.split(", ")) == names, f"SHA256SUMS in {folder.name} holds for {listed}")

    with tempfile.TemporaryDirectory(prefix="signing-test-") as work:
        work = Path(work)
        key, certificate = work / "key.pem", work / "certificate.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                        "-out", str(certificate), "-days", "2", "-subj", "/CN=Throwaway test signer",
                        "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
        signed_setup = work / "signed" / unsigned_setup.name
        signed_setup.parent.mkdir()
        done = subprocess.run(["cmake", f"-DSETTINGS={args.settings}", f"-DOUTPUT={signed_setup}",
                               f"-DCERTIFICATE={certificate}", f"-DKEY={key}", "-P", str(args.builder)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"building the signed installer failed: {done.stdout} {done.stderr}")
        signed_stage = Path(str(signed_setup) + ".stage")

        for name in ("lumivar.exe", "uninstall.exe"):
            plain = (unsigned_stage / name).read_bytes()
            check(not signed(unsigned_stage / name) and signed(signed_stage / name),
                  f"{name}: unsigned in the unsigned build, signed in the signed one")
            bare = stripped(signed_stage / name, work)
            padding = b"\0" * (-len(plain) % 8)
            if len(bare) == len(plain) + len(padding) and bare.endswith(padding):
                bare = bare[:len(plain)]
            at = first_difference(bare, plain)
            check(at is None, f"{name}: signed, then stripped of its signature, is the unsigned build's bytes "
                  "but for the header's checksum"
                  + ("" if at is None else f" (first difference at offset {at})"))

        check(signed(signed_setup) and not signed(unsigned_setup), "the installer: signed only in the signed build")
        bare, plain = stripped(signed_setup, work), unsigned_setup.read_bytes()
        # The payload's first header: flags, then the magic.
        stub = plain.find(NSIS_MAGIC) - 4
        check(stub > 0 and bare.find(NSIS_MAGIC) - 4 == stub, f"the installer's payload begins at the same offset ({stub})")
        at = first_difference(bare[:stub], plain[:stub])
        check(at is None, "the installer, stripped of its signature, has the unsigned build's bytes up to its "
              "payload, but for the header's checksum"
              + ("" if at is None else f" (first difference at offset {at})"))
        notices = (signed_stage / "THIRD-PARTY-NOTICES").read_bytes() == (unsigned_stage / "THIRD-PARTY-NOTICES").read_bytes()
        check(notices, "THIRD-PARTY-NOTICES is the same in both builds")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
