#!/usr/bin/env python3
"""Writes THIRD-PARTY-NOTICES for one linked program from what the program really contains.

    notices.py --map PROGRAM.map --build BUILD_DIR --source SOURCE_DIR --program NAME
               --output THIRD-PARTY-NOTICES [--ignore PACKAGE]... [--copyright IN OUT]

What the program contains, all read from the build that made it:
  - every object file and archive member the linker took from outside the source and build
    trees (the linker's map, -Wl,-Map): startup code, the C++ runtime, libgcc, winpthreads, ...;
  - the headers, from outside the trees, that the program's own objects were compiled from (the
    build's dependency log, `ninja -t deps`), of every package that installs no shared library:
    code of header-only libraries is compiled in, while the headers of a shared library declare
    code that stays in the library's own package;
  - data that a generated source of the build copied from another package's files, which the
    source names in a line "// Made from: PATH" at its top (the Brotli dictionary, for one).
Each file is traced to the Debian package that installed it (dpkg -S), and the notice of each
package is its copyright file, /usr/share/doc/PACKAGE/copyright, followed once by the texts of
the common licences those files refer to. Packages named with --ignore (the system's interface
headers, which hold declarations and no code) are left out.

With --copyright, the Debian copyright file IN is written to OUT with the packages named in its
header paragraph. The output depends only on the inputs: packages and files are sorted.
"""
import argparse
import os
import re
import subprocess
import sys
import textwrap
from pathlib import Path

COMMON_LICENSES = Path("/usr/share/common-licenses")


def map_inputs(map_text):
    """The files the linker took: (static object files and archives whose members it took,
    shared libraries it linked against)."""
    static, shared = set(), set()
    # "Archive member included ...": each member taken starts a line, unindented.
    for line in map_text.splitlines():
        match = re.match(r"^(\S+\.a)\(([^)]+)\)", line)
        if match:
            static.add(("archive", match.group(1), match.group(2)))
    for line in map_text.splitlines():
        match = re.match(r"^LOAD (\S+)$", line)
        if not match:
            continue
        path = match.group(1)
        if re.search(r"\.so(\.[0-9]+)*$", path) or path.endswith((".dll", ".dll.a")):
            shared.add(path)
        elif path.endswith((".o", ".obj")):
            static.add(("object", path, None))
    return static, shared


def inside(path, folders):
    return any(path == f or f in path.parents for f in folders)


def real(path, build):
    return Path(os.path.realpath(Path(build, path)))


OWNERS = {}


def aliases(path):
    """A file's path, and the path under which dpkg may know it on a merged /usr."""
    path = str(path)
    for merged in ("/usr/lib/", "/usr/bin/", "/usr/sbin/"):
        if path.startswith(merged):
            return [path, path[len("/usr"):]]
    return [path]


def look_up_owners(paths):
    """Finds the Debian package of each file with one query (dpkg-query -S takes many paths)."""
    wanted = sorted({a for p in paths for a in aliases(p)} - set(OWNERS))
    if not wanted:
        return
    done = subprocess.run(["dpkg-query", "-S", *wanted], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if line.startswith("diversion by") or ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        OWNERS[path] = packages.split(",")[0].split(":")[0].strip()
    for path in wanted:
        OWNERS.setdefault(path, None)


def owner(path):
    """The Debian package that installed a file, or None."""
    look_up_owners([path])
    return next((OWNERS[a] for a in aliases(path) if OWNERS[a]), None)


def has_shared_library(package, cache={}):
    """Whether a package installs a shared library: its headers are then that library's interface,
    whose code stays in the library, whether or not this program links it."""
    if package not in cache:
        done = subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True)
        cache[package] = any(re.search(r"\.so(\.[0-9]+)*$|\.dll(\.a)?$", line) for line in done.stdout.splitlines())
    return cache[package]


def own_objects(static, build):
    """The build's own objects in the link, as paths relative to the build tree, matched against
    the dependency log's names (an archive member is named by its file name alone)."""
    objects, members = set(), set()
    for kind, path, member in static:
        if kind == "object":
            objects.add(os.path.normpath(path))
        else:
            library = Path(path).name
            if library.startswith("lib") and library.endswith(".a"):
                target = library[3:-2]
                members.add((f"CMakeFiles/{target}.dir/", member))
    return objects, members


def compiled_from(build, static):
    """The files that the program's own objects were compiled from: (sources, headers)."""
    done = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"notices: ninja -t deps failed in {build}: {done.stderr.strip()}")
    objects, members = own_objects(static, build)
    sources, headers, current, first = set(), set(), None, False
    for line in done.stdout.splitlines():
        if line and not line[0].isspace():
            name = line.split(":", 1)[0]
            norm = os.path.normpath(name)
            current = norm in objects or any(d in norm and norm.endswith("/" + m) for d, m in members)
            first = True
        elif line.strip() and current:
            (sources if first else headers).add(line.strip())
            first = False
    return sources, headers


def made_from(source):
    """The files a generated source copied its data from: its lines "// Made from: PATH"."""
    try:
        with open(source, errors="replace") as f:
            head = [next(f, "") for _ in range(8)]
    except OSError:
        return []
    return [m.group(1) for m in (re.match(r"^// Made from: (\S+)$", l.rstrip("\n")) for l in head) if m]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", required=True, type=Path)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--program", required=True)
    parser.add_argument("--output", required=True, type=Path)
    parser.add_argument("--ignore", action="append", default=[])
    parser.add_argument("--copyright", nargs=2, type=Path)
    args = parser.parse_args()

    build, source = args.build.resolve(), args.source.resolve()
    trees = [build, source]
    static, shared = map_inputs(args.map.read_text(errors="replace"))

    sources, headers = compiled_from(build, static)
    look_up_owners([real(path, build) for _, path, _ in static] + [real(p, build) for p in shared]
                   + [real(h, build) for h in headers])

    # package -> files that brought it in
    contained = {}
    unowned = []

    def package_of(file):
        """The package that installed a file from outside the source and build trees; a file
        that no package installed is noted as unowned. None for both."""
        if inside(file, trees):
            return None
        package = owner(file)
        if package is None:
            unowned.append(str(file))
        return package

    for kind, path, member in sorted(static, key=lambda x: (x[1], x[2] or "")):
        file = real(path, build)
        if package := package_of(file):
            contained.setdefault(package, set()).add(file.name)
    linked_dynamically = {owner(real(p, build)) for p in shared} - {None}
    # Data that a generated source copied from another package's files is part of the program.
    for compiled in sorted(sources):
        if inside(real(compiled, build), [build]):
            for origin in made_from(real(compiled, build)):
                package = owner(Path(origin))
                if package is None:
                    unowned.append(origin)
                else:
                    contained.setdefault(package, set()).add(f"{Path(origin).name} (data)")
    for header in sorted(headers):
        package = package_of(real(header, build))
        if package and package not in linked_dynamically and not has_shared_library(package):
            contained.setdefault(package, set()).add("headers")
    if unowned:
        sys.exit("notices: no Debian package installed these files, so their licence is unknown:\n  "
                 + "\n  ".join(sorted(set(unowned))))
    for package in args.ignore:
        contained.pop(package, None)

    # Packages with the same copyright file share one notice.
    notices = {}
    for package in sorted(contained):
        path = Path("/usr/share/doc") / package / "copyright"
        if not path.is_file():
            sys.exit(f"notices: {package} has no copyright file at {path}")
        text = path.read_text(errors="replace")
        notices.setdefault(text, []).append(package)

    versions = {}
    for package in contained:
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
        versions[package] = done.stdout.strip()

    out = [f"Third-party software in {args.program}",
           "",
           f"{args.program} contains code of the following software, each under its own",
           "licence, whose notices and licence texts follow. Each is named by the Debian package",
           "that provided it to the build, with the files the program took from it.",
           ""]
    for packages in sorted(notices.values()):
        for package in packages:
            out.append(f"  {package} {versions[package]}: {', '.join(sorted(contained[package]))}")
    referenced = set()
    for text, packages in sorted(notices.items(), key=lambda item: item[1]):
        out += ["", "=" * 78, f"{', '.join(packages)}", "=" * 78, "", text.rstrip("\n")]
        referenced |= set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9][A-Za-z0-9.+-]*[A-Za-z0-9+])", text))
    shown = set()
    for name in sorted(referenced):
        path = COMMON_LICENSES / name
        if path.is_file() and path.resolve() not in shown:
            shown.add(path.resolve())
            out += ["", "=" * 78, f"{path}", "=" * 78, "", path.read_text(errors="replace").rstrip("\n")]
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text("\n".join(out) + "\n")

    if args.copyright:
        template, target = args.copyright
        text = template.read_text()
        sentence = (f"The client also carries code of other software, compiled or linked in: "
                    f"{', '.join(sorted(contained))}; their notices and licence texts are in "
                    "THIRD-PARTY-NOTICES beside this file.")
        lines = textwrap.wrap(sentence, width=78, initial_indent=" ", subsequent_indent=" ",
                              break_on_hyphens=False)
        header, rest = text.split("\n\n", 1)
        header = header.rstrip("\n") + "\n" + "\n".join(lines)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(header + "\n\n" + rest)
    return 0


if __name__ == "__main__":
    sys.exit(main())
