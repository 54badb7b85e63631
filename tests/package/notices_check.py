#!/usr/bin/env python3
"""Checks that a shipped program's THIRD-PARTY-NOTICES names everything of others it carries.

    notices_check.py --program FILE --notices FILE --map FILE --build DIR --source DIR

Fails (exit 1) when the program carries a library's code that the notices do not name, found
two ways independently of how the notices were made: each archive the linker took members from
(its map), outside the source and build trees, must have its Debian package named; and each
library whose own text is found in the program's bytes (the table below) must be named. The check
is also shown to fail on notices that name nothing, so a check that can no longer fail is noticed.
"""
import argparse
import os
import re
import subprocess
import sys
from pathlib import Path

# Text that only a library's own code puts into a program, and the package the notices must name
# (a prefix, as the compiler's packages carry its version and thread model in their names).
FINGERPRINTS = [
    ("nlohmann's JSON", rb"\[json\.exception\.", "nlohmann-json3-dev"),
    ("the MinGW-w64 runtime", rb"Mingw-w64 runtime failure", "mingw-w64-x86-64-dev"),
    ("winpthreads", rb"pthread_[a-z_]+ ?\(|_pthread_key_", "mingw-w64-x86-64-dev"),
    ("the GNU C++ library", rb"terminate called after throwing an instance of", "g++-mingw-w64-x86-64"),
    ("Brotli's dictionary", rb"timedownlifeleftbackcodedatashowonlysitecity", "libbrotli1"),
]


def named_packages(notices):
    """The packages in the notices' list, before the first notice: lines "  PACKAGE VERSION: files"."""
    listing = notices.split("\n" + "=" * 78, 1)[0]
    return {m.group(1) for m in re.finditer(r"^  ([a-z0-9][a-z0-9.+-]+) \S+: ", listing, re.M)}


def owner(path):
    done = subprocess.run(["dpkg-query", "-S", str(path)], capture_output=True, text=True)
    return done.stdout.split(":", 1)[0].split(",")[0].strip() if done.returncode == 0 else None


def linked_archives(map_text, build, trees):
    archives = set()
    for line in map_text.splitlines():
        match = re.match(r"^(\S+\.a)\(([^)]+)\)", line)
        if match:
            path = Path(os.path.realpath(Path(build, match.group(1))))
            if not any(t == path or t in path.parents for t in trees):
                archives.add(path)
    return archives


def missing(program, notices, map_text, build, trees):
    named = named_packages(notices)
    problems = []
    for archive in sorted(linked_archives(map_text, build, trees)):
        package = owner(archive)
        if package is None:
            problems.append(f"{archive} is linked in and no package owns it")
        elif package not in named:
            problems.append(f"{archive.name} ({package}) is linked in and not named")
    for what, pattern, package in FINGERPRINTS:
        if re.search(pattern, program) and not any(n.startswith(package) for n in named):
            problems.append(f"the program carries {what}'s code and {package} is not named")
    return problems


def main():
    parser = argparse.ArgumentParser()
    for name in ("program", "notices", "map", "build", "source"):
        parser.add_argument(f"--{name}", type=Path, required=True)
    args = parser.parse_args()
    program = args.program.read_bytes()
    notices = args.notices.read_text()
    map_text = args.map.read_text(errors="replace")
    trees = [args.build.resolve(), args.source.resolve()]

    named = sorted(named_packages(notices))
    if not named:
        print(f"FAILED: {args.notices} names no package")
        return 1
    # The check must be able to fail: notices that name nothing must not pass.
    if not missing(program, "", map_text, args.build, trees):
        print("FAILED: the check sees no library in the program, so it could not fail")
        return 1
    problems = missing(program, notices, map_text, args.build, trees)
    for problem in problems:
        print(f"FAILED: {problem}")
    if problems:
        return 1
    print(f"the notices name every library {args.program.name} carries: {', '.join(named)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
