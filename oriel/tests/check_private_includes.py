#!/usr/bin/env python3
"""Fails when a file outside the core reaches a header private to the core.

Oriel's layers: the application API (oriel/include), the backend port (oriel/port) and the core's
private headers (oriel/core), which only the core's own target sees. Besides the core itself, its
white-box suites may include private headers: the unit tests (oriel/tests), the fuzzers (fuzz),
the benchmarks (bench), and the sources of the test-support library (oriel/testing/*.cpp, whose
headers stay clean). Everything else (backends, the application, its tools and tests) may not,
neither by an #include nor by adding the core's folder to its include path.

usage: check_private_includes.py REPOSITORY_ROOT
"""
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".mm"}
CMAKE_NAMES = {"CMakeLists.txt"}
SKIPPED_FOLDERS = {".git", "build", "node_modules"}

# Folders (and files) whose sources may include private headers.
ALLOWED = (
    "oriel/core/",
    "oriel/tests/",
    "fuzz/",
    "bench/",
    "oriel/testing/page_scripts.cpp",
    "oriel/testing/session.cpp",
    "oriel/testing/CMakeLists.txt",
    "oriel/CMakeLists.txt",
    # The build-time generator writes the perfect-hash layout that the core's lookup reads, and
    # compiles the core's own hashing source for it.
    "oriel/tools/asset_table_gen.cpp",
    "oriel/tools/CMakeLists.txt",
)

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
CORE_FOLDER = re.compile(r"(^|[/{}\s])(oriel/core|\.\./core|\.\./\.\./core)([/\s)}]|$)")


def allowed(relative: str) -> bool:
    return any(relative == entry or (entry.endswith("/") and relative.startswith(entry)) for entry in ALLOWED)


def files(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if any(part in SKIPPED_FOLDERS for part in path.relative_to(root).parts):
            continue
        if path.is_file():
            yield path


def violations(root: pathlib.Path):
    core = (root / "oriel" / "core").resolve()
    for path in files(root):
        relative = path.relative_to(root).as_posix()
        if allowed(relative):
            continue
        if path.suffix in SOURCE_SUFFIXES:
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                name = match.group(1)
                beside = (path.parent / name).resolve()
                target = beside if beside.exists() else (core / name).resolve()
                if target.exists() and target.is_relative_to(core):
                    line = text.count("\n", 0, match.start()) + 1
                    yield f"{relative}:{line}: includes the core's private header {name}"
        elif path.name in CMAKE_NAMES or path.suffix == ".cmake":
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                code = line.split("#", 1)[0]
                if CORE_FOLDER.search(code):
                    yield f"{relative}:{number}: puts the core's private folder on an include path"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = list(violations(pathlib.Path(sys.argv[1]).resolve()))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} reach(es) into the core's private headers", file=sys.stderr)
        return 1
    print("no file outside the core includes a private header of the core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
