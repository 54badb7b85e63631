#!/usr/bin/env python3
"""Builds the release artefacts twice from the same commit and compares them byte for byte.

    reproducible.py [--source DIR] [--work DIR] [--commit REV] [--keep]

Each build starts from a clone of the commit (HEAD of --source unless --commit names another),
in a folder of its own with a different name and depth, some minutes after the other, with a
different umask, locale and time zone, and without the compiler cache, so that nothing cached
can hide a difference. Neither build is given SOURCE_DATE_EPOCH: the build takes the commit's
time itself. Each builds only what ships, optimised and without tests: on Windows the client, the
installer (which stages the program and the uninstaller) and their SHA256SUMS; on Linux the
client, its web-process extension and the Debian package with its SHA256SUMS.

Prints each artefact's SHA-256 in both builds and the time each build took (elapsed, and the
processor time of its tools, which on an idle machine with N cores takes about 1/N of that). Exits 0 when every
artefact is the same in both, 1 when one differs (naming the first differing file and offset, and
the first differing member of a .deb; with diffoscope installed, its report too), 2 when a build
fails.
"""
import argparse
import hashlib
import io
import os
import resource
import shutil
import subprocess
import sys
import tarfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Relative to each build folder; {version} and {product} come from the build's cache.
WINDOWS_ARTEFACTS = [
    "host/lumivar.exe",
    "{product}-{version}-x64-setup.exe",
    "{product}-{version}-x64-setup.exe.stage/lumivar.exe",
    "{product}-{version}-x64-setup.exe.stage/uninstall.exe",
    "{product}-{version}-x64-setup.exe.stage/THIRD-PARTY-NOTICES",
    "{product}-{version}-x64-setup.exe.stage/SHA256SUMS",
    "SHA256SUMS",
]
LINUX_ARTEFACTS = [
    "lumivar_{version}_amd64.deb",
    "SHA256SUMS",
]

# The two builds differ in everything that must not matter.
BUILDS = [
    {"folder": "a/src", "umask": 0o022, "env": {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8", "TZ": "UTC"}},
    {"folder": "second-build/checkout/lumivar", "umask": 0o077,
     "env": {"LC_ALL": "C", "LANG": "C", "TZ": "Pacific/Chatham"}},
]


def run(command, cwd, env, log):
    with open(log, "a") as out:
        out.write(f"$ {' '.join(map(str, command))}\n")
        out.flush()
        done = subprocess.run([str(c) for c in command], cwd=cwd, env=env, stdout=out,
                              stderr=subprocess.STDOUT)
    if done.returncode != 0:
        print(f"FAILED: {' '.join(map(str, command))} (see {log})", file=sys.stderr)
        sys.exit(2)


def build(source_repo, commit, root, spec, jobs):
    tree = root / spec["folder"]
    if tree.exists():
        shutil.rmtree(tree)
    tree.parent.mkdir(parents=True, exist_ok=True)
    log = root / (spec["folder"].replace("/", "_") + ".log")
    log.unlink(missing_ok=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("SOURCE_DATE_EPOCH", "CMAKE_CXX_COMPILER_LAUNCHER", "CMAKE_C_COMPILER_LAUNCHER")
           and not k.startswith("LC_")}
    env.update(spec["env"])
    env["CCACHE_DISABLE"] = "1"
    old = os.umask(spec["umask"])
    started = time.monotonic()
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        run(["git", "clone", "--quiet", "--shared", "--no-checkout", source_repo, tree], root, env, log)
        run(["git", "-c", "advice.detachedHead=false", "checkout", "--quiet", commit], tree, env, log)
        common = ["-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DLUMIVAR_TESTS=OFF", "-DLUMIVAR_BENCH=OFF"]
        run(["cmake", "-S", tree, "-B", tree / "build/windows", *common,
             f"-DCMAKE_TOOLCHAIN_FILE={tree / 'cmake/mingw-w64-x86_64.cmake'}"], tree, env, log)
        run(["cmake", "--build", tree / "build/windows", "-j", str(jobs), "--target", "installer"], tree, env, log)
        run(["cmake", "-S", tree, "-B", tree / "build/linux", *common], tree, env, log)
        # Only what the package holds; the package target would build the developer tool too.
        run(["cmake", "--build", tree / "build/linux", "-j", str(jobs), "--target", "lumivar",
             "oriel_web_extension", "lumivar_package_docs"], tree, env, log)
        run(["cpack", "--config", tree / "build/linux/CPackConfig.cmake"], tree / "build/linux", env, log)
    finally:
        os.umask(old)
    now = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (now.ru_utime - used.ru_utime) + (now.ru_stime - used.ru_stime)
    return tree, time.monotonic() - started, cpu


def cache_value(build_dir, name):
    for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    raise SystemExit(f"{name} is not in {build_dir}/CMakeCache.txt")


def first_difference(a: bytes, b: bytes):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b)) if len(a) != len(b) else None


def ar_members(data: bytes):
    """The members of an ar archive (a .deb): name -> (header, content)."""
    members, at = {}, 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        members[name] = (header, data[at + 60:at + 60 + size])
        at += 60 + size + (size & 1)
    return members


def tar_differences(a: bytes, b: bytes):
    lines = []
    with tarfile.open(fileobj=io.BytesIO(a)) as ta, tarfile.open(fileobj=io.BytesIO(b)) as tb:
        ma, mb = ta.getmembers(), tb.getmembers()
        if [m.name for m in ma] != [m.name for m in mb]:
            lines.append(f"    member lists differ: {[m.name for m in ma]} / {[m.name for m in mb]}")
        for x, y in zip(ma, mb):
            attrs = lambda m: (m.name, oct(m.mode), m.uid, m.gid, m.uname, m.gname, m.mtime, m.size, m.linkname)
            if attrs(x) != attrs(y):
                lines.append(f"    {x.name}: {attrs(x)} / {attrs(y)}")
            elif x.isfile():
                ca, cb = ta.extractfile(x).read(), tb.extractfile(y).read()
                at = first_difference(ca, cb)
                if at is not None:
                    lines.append(f"    {x.name}: contents differ first at offset {at}")
    return lines


def explain(name, a: bytes, b: bytes):
    at = first_difference(a, b)
    print(f"  {name}: differs first at offset {at} (0x{at:x}); sizes {len(a)} and {len(b)}")
    if name.endswith(".deb"):
        ma, mb = ar_members(a), ar_members(b)
        for member in sorted(set(ma) | set(mb)):
            if member not in ma or member not in mb:
                print(f"    ar member {member} is in one package only")
                continue
            (ha, ca), (hb, cb) = ma[member], mb[member]
            if ha != hb:
                print(f"    ar member {member}: headers differ: {ha!r} / {hb!r}")
            if ca != cb:
                print(f"    ar member {member}: contents differ first at offset {first_difference(ca, cb)}")
                if ".tar" in member:
                    for line in tar_differences(ca, cb):
                        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", type=Path, default=HERE.parent.parent)
    parser.add_argument("--work", type=Path, default=None)
    parser.add_argument("--commit", default="HEAD")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--keep", action="store_true", help="keep both build folders")
    args = parser.parse_args()

    source = args.source.resolve()
    commit = subprocess.run(["git", "-C", source, "rev-parse", "--verify", args.commit + "^{commit}"],
                            capture_output=True, text=True, check=True).stdout.strip()
    root = (args.work or source / "build" / "reproducible").resolve()
    root.mkdir(parents=True, exist_ok=True)
    dirty = subprocess.run(["git", "-C", source, "status", "--porcelain", "--untracked-files=no"],
                           capture_output=True, text=True).stdout.strip()
    print(f"commit {commit}" + (" (the working tree's changes are not part of it)" if dirty else ""))

    trees = []
    for spec in BUILDS:
        tree, seconds, cpu = build(source, commit, root, spec, args.jobs)
        print(f"build in {tree}: {seconds / 60:.1f} min, {cpu / 60:.1f} min of processor time "
              f"(umask {spec['umask']:03o}, {spec['env']})", flush=True)
        trees.append(tree)

    different = []
    for subdir, names in (("build/windows", WINDOWS_ARTEFACTS), ("build/linux", LINUX_ARTEFACTS)):
        values = {"version": cache_value(trees[0] / subdir, "CMAKE_PROJECT_VERSION"),
                  "product": "Lumivar"}
        for pattern in names:
            name = f"{subdir}/{pattern.format(**values)}"
            a, b = (t / name for t in trees)
            if not a.exists() or not b.exists():
                print(f"  {name}: missing in {'the first' if not a.exists() else 'the second'} build")
                different.append(name)
                continue
            da, db = a.read_bytes(), b.read_bytes()
            ha, hb = hashlib.sha256(da).hexdigest(), hashlib.sha256(db).hexdigest()
            print(f"{ha}  {hb}  {name}")
            if da != db:
                explain(name, da, db)
                different.append(name)
                if shutil.which("diffoscope"):
                    subprocess.run(["diffoscope", "--text", str(root / (Path(name).name + ".diffoscope.txt")),
                                    str(a), str(b)])
                    print(f"    diffoscope's report: {root / (Path(name).name + '.diffoscope.txt')}")

    if different:
        print(f"NOT REPRODUCIBLE: {', '.join(different)} (build folders kept in {root})")
        return 1
    print("reproducible: every artefact is the same in both builds")
    if not args.keep:
        for tree in trees:
            shutil.rmtree(tree, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
