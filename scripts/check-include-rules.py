#!/usr/bin/env python3
"""Checks every quoted #include of the repository's C, C++ and Objective-C++ sources against
include-rules.txt: prints each include that reaches a folder its source may not include, and each
source outside every folder the rules name. Build files (CMakeLists.txt, *.cmake) may name a
private folder of the rules only where their own folder may include it, so that no target reaches
a private header by putting its folder on an include path. Fails when there is any break.

usage: check-include-rules.py [REPOSITORY_ROOT]   (default: the repository this script is in)
"""
import pathlib
import posixpath
import re
import subprocess
import sys

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inc", ".mm"}
BUILD_SUFFIXES = {".cmake"}
BUILD_NAMES = {"CMakeLists.txt"}
SKIPPED_FOLDERS = {".git", "build", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read_rules(path):
    """(search folders, skipped folders, private folders, {folder or file: set of folders it may
    include}), all relative to the root."""
    search, skipped, private, rules = [], [], [], {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        folder, colon, allowed = line.partition(":")
        if not colon:
            raise SystemExit(f"{path.name}:{number}: expected 'FOLDER: ALLOWED...'")
        if folder.strip() == "search":
            search = allowed.split()
        elif folder.strip() == "skip":
            skipped = allowed.split()
        elif folder.strip() == "private":
            private = allowed.split()
        else:
            rules[folder.strip().rstrip("/")] = set(allowed.split())
    return search, skipped, private, rules


def sources(root):
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], capture_output=True, check=True).stdout
        paths = [root / name for name in listed.decode().split("\0") if name]
        if not paths:
            raise ValueError
    except (OSError, subprocess.CalledProcessError, ValueError):
        paths = [p for p in root.rglob("*") if not SKIPPED_FOLDERS & set(p.relative_to(root).parts)]
    return sorted(p for p in paths if is_source(p) or is_build_file(p))


def is_source(path):
    return path.suffix in SOURCE_SUFFIXES and path.is_file()


def is_build_file(path):
    return (path.name in BUILD_NAMES or path.suffix in BUILD_SUFFIXES) and path.is_file()


def owner(relative, rules):
    """The file itself when the rules name it, else the longest folder of the rules that holds
    it, or None."""
    if relative in rules:
        return relative
    best = None
    for folder in rules:
        if relative.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def names_of(folder, build_file, root):
    """The texts by which a build file can name a folder: from the root, or from its own
    folder."""
    here = build_file.parent.relative_to(root).as_posix()
    relative = posixpath.relpath(folder, here if here != "." else ".")
    return {folder, relative} if relative != "." else {folder}


def naming(folder, build_file, root):
    names = "|".join(re.escape(name) for name in sorted(names_of(folder, build_file, root), key=len, reverse=True))
    return re.compile(r'(^|[/{}\s"])(' + names + r')([/\s)}"]|$)')


def build_file_breaks(path, relative, home, private, rules, root):
    """Each line of a build file that names a private folder its own folder may not include."""
    closed = [folder for folder in private if home != folder and not (home and folder in rules[home])]
    if not closed:
        return
    patterns = [(folder, naming(folder, path, root)) for folder in closed]
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        code = line.split("#", 1)[0]
        for folder, pattern in patterns:
            if pattern.search(code):
                yield f"{relative}:{number}: names {folder}, whose headers are private"


def violations(root):
    search, skipped, private, rules = read_rules(root / "include-rules.txt")
    for path in sources(root):
        relative = path.relative_to(root).as_posix()
        if any(relative.startswith(folder + "/") for folder in skipped):
            continue
        home = owner(relative, rules)
        if is_build_file(path):
            yield from build_file_breaks(path, relative, home, private, rules, root)
            continue
        if home is None:
            yield f"{relative}: in no folder that include-rules.txt names"
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            for base in [path.parent] + [root / folder for folder in search]:
                target = (base / name).resolve()
                if target.is_file():
                    break
            else:
                continue  # generated by the build
            if not target.is_relative_to(root):
                continue
            reached = owner(target.relative_to(root).as_posix(), rules)
            if reached != home and reached not in rules[home]:
                line = text.count("\n", 0, match.start()) + 1
                yield f"{relative}:{line}: {home} may not include {name} (in {reached})"


def main():
    if len(sys.argv) > 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1] if len(sys.argv) == 2 else pathlib.Path(__file__).parent.parent).resolve()
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} break(s) of include-rules.txt")
        return 1
    print("every include keeps to include-rules.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
