#!/usr/bin/env python3
"""Shows that the shipped client carries no test code: its link line names none of the test
libraries, and its bytes hold no name of code from them (the symbol table of an unstripped build,
and the type names that run-time type information keeps even in a stripped one). The developer
tool, which links the test support on purpose, is checked alike and must be found to carry it, so
the check is seen to find test code where there is some.

usage: no_test_code.py BUILD_DIR --shipped PROGRAM --tool PROGRAM --test-library FILE_NAME...
"""
import argparse
import pathlib
import re
import sys

# Mangled-name pieces of the test code: the test support's namespace, the recording backend and
# GoogleTest's namespace.
TEST_CODE_NAMES = (b"5oriel7testing", b"5oriel16RecordingBackend", b"N7testing", b"_ZN7testing")


def link_libraries(build_dir, program):
    """The libraries on the program's link line, as the build's Ninja file writes them."""
    ninja = build_dir / "build.ninja"
    if not ninja.is_file():
        raise SystemExit(f"{ninja}: not found (the presets build with Ninja)")
    target = program.resolve().relative_to(build_dir.resolve()).as_posix()
    statement = re.compile(r"^build " + re.escape(target) + r": .*?\n((?:  .*\n)*)", re.MULTILINE)
    match = statement.search(ninja.read_text(encoding="utf-8"))
    if not match:
        raise SystemExit(f"{ninja}: no link statement for {target}")
    for line in match.group(1).splitlines():
        name, _, value = line.strip().partition(" = ")
        if name == "LINK_LIBRARIES":
            return value.split()
    return []


def test_code(build_dir, program, test_libraries):
    """What of the test code the program links or carries, one finding a line."""
    found = []
    for library in link_libraries(build_dir, program):
        if pathlib.PurePosixPath(library).name in test_libraries:
            found.append(f"links {library}")
    data = program.read_bytes()
    for name in TEST_CODE_NAMES:
        if name in data:
            found.append(f"holds the name piece {name.decode()} ({data.count(name)} times)")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", type=pathlib.Path)
    parser.add_argument("--shipped", type=pathlib.Path, required=True)
    parser.add_argument("--tool", type=pathlib.Path, required=True)
    parser.add_argument("--test-library", nargs="+", required=True)
    args = parser.parse_args()
    libraries = set(args.test_library)

    failures = 0
    shipped = test_code(args.build_dir, args.shipped, libraries)
    for finding in shipped:
        print(f"{args.shipped.name}: {finding}")
    if shipped:
        print(f"FAIL: the shipped client {args.shipped.name} carries test code")
        failures += 1
    else:
        print(f"{args.shipped.name}: links and holds nothing of the test code")

    tool = test_code(args.build_dir, args.tool, libraries)
    for finding in tool:
        print(f"{args.tool.name}: {finding}")
    if not any(finding.startswith("links ") for finding in tool) or not any(
            finding.startswith("holds ") for finding in tool):
        print(f"FAIL: the check finds no test code in {args.tool.name}, which links it on purpose")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
