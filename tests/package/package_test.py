#!/usr/bin/env python3
"""The Debian package, made from the build tree with its CPack configuration, as a user gets it.

  contents   what the package holds and nothing else: the client, its web-process extension in
             the private library folder, the desktop entry, the icons at their sizes, the
             AppStream metadata, the copyright file and the changelog; dependencies computed
             from the binaries; lintian without errors; the desktop entry and the metadata
             validate
  runs       unpacked into a throwaway root (dpkg-deb -x), the packaged client starts under Xvfb,
             opens its window (its class is the desktop entry's StartupWMClass) on the workspace
             address, where a loopback server with a throwaway certificate stands in for the
             workspace, and the page finds the bridge's script object and its calls answered
             by the native side; closing the window ends it with 0. Without the extension,
             start-up fails with 101 and a report naming where it looked.

The run happens in a mount namespace of its own (root, util-linux's unshare): the workspace's
name resolves to the loopback address there and the throwaway authority is the one that the
system trusts. (Not a network namespace too: the engine's sandboxed web process would no longer
reach the X server.) The stand-in workspace listens on port 443 of 127.0.0.1.

  package_test.py --build BUILD --x11 E2E_X11 --name NAME --version VERSION --product PRODUCT
                  --bundle-id ID
"""
import argparse
import hashlib
import http.server
import json
import os
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness import Failure, Session, check, check_equal, text  # noqa: E402

WORKSPACE_HOST = "workspace.lumivar.app"
SKIPPED = 77
SCOPE_REFUSAL = text("scopeWindowAndUrl", label="main", url=f"https://{WORKSPACE_HOST}/")


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def make_package(args, out):
    done = run("cpack", "-G", "DEB", "-B", str(out), "--config", str(args.build / "CPackConfig.cmake"))
    check_equal(done.returncode, 0, f"cpack's exit code ({done.stdout[-2000:]} {done.stderr[-2000:]})")
    debs = list(out.glob("*.deb"))
    check_equal([d.name for d in debs], [f"{args.name}_{args.version}_amd64.deb"], "the package's file name")
    return debs[0]


def png_size(path):
    data = path.read_bytes()[:24]
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is a PNG")
    return struct.unpack(">II", data[16:24])


def contents(args, deb, root):
    listing = run("dpkg-deb", "-c", str(deb)).stdout.splitlines()
    files = sorted(line.split()[-1].lstrip(".") for line in listing if not line.startswith("d"))
    app = args.bundle_id
    expected = sorted([
        f"/usr/bin/{args.name}",
        f"/usr/lib/{args.name}/oriel-webkit/oriel-web-extension.so",
        f"/usr/share/applications/{app}.desktop",
        f"/usr/share/metainfo/{app}.metainfo.xml",
        f"/usr/share/icons/hicolor/32x32/apps/{app}.png",
        f"/usr/share/icons/hicolor/128x128/apps/{app}.png",
        f"/usr/share/icons/hicolor/256x256/apps/{app}.png",
        f"/usr/share/doc/{args.name}/copyright",
        f"/usr/share/doc/{args.name}/THIRD-PARTY-NOTICES",
        f"/usr/share/doc/{args.name}/changelog.gz",
        f"/usr/share/man/man1/{args.name}.1.gz",
    ])
    check_equal(files, expected, "the package's files")
    owners = {" ".join(line.split()[1:2]) for line in listing}
    check_equal(owners, {"root/root"}, "owners of the package's files")
    modes = {line.split()[0] for line in listing}
    check_equal(modes, {"drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x"}, "modes of the package's files")
    sums = deb.parent / "SHA256SUMS"
    check(sums.exists() and sums.read_text() == f"{hashlib.sha256(deb.read_bytes()).hexdigest()}  {deb.name}\n",
          f"SHA256SUMS beside the package names it with its checksum")

    doc = root / f"usr/share/doc/{args.name}"
    done = run(sys.executable, str(Path(__file__).with_name("notices_check.py")), "--program", str(root / f"usr/bin/{args.name}"),
               "--notices", str(doc / "THIRD-PARTY-NOTICES"), "--map", str(args.build / "host" / f"{args.name}.map"),
               "--build", str(args.build), "--source", str(Path(__file__).resolve().parents[2]))
    check_equal(done.returncode, 0, f"the notices name what the client carries: {done.stdout}")
    copyright = (doc / "copyright").read_text()
    check("nlohmann-json3-dev" in copyright and "THIRD-PARTY-NOTICES" in copyright,
          "the copyright file names the compiled-in code and the notices")

    fields = {name: run("dpkg-deb", "-f", str(deb), name).stdout.strip()
              for name in ("Package", "Version", "Architecture", "Depends", "Recommends", "Maintainer",
                           "Description")}
    check_equal((fields["Package"], fields["Version"], fields["Architecture"]), (args.name, args.version, "amd64"),
                "package, version and architecture")
    depends = fields["Depends"]
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libc6", "libstdc++6"):
        check(library in depends, f"the dependencies computed from the binaries name {library}: {depends}")
    recommends = fields["Recommends"]
    for wanted in ("hunspell-en-us", "gstreamer1.0-libav", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad"):
        check(wanted in recommends, f"the package recommends {wanted}: {recommends}")

    for size in (32, 128, 256):
        icon = root / f"usr/share/icons/hicolor/{size}x{size}/apps/{app}.png"
        check_equal(png_size(icon), (size, size), f"the {size} pixel icon's size")
    for binary in (root / f"usr/bin/{args.name}", root / f"usr/lib/{args.name}/oriel-webkit/oriel-web-extension.so"):
        described = run("file", "-b", str(binary)).stdout
        check("stripped" in described and "not stripped" not in described, f"{binary.name} is stripped: {described}")

    desktop = root / f"usr/share/applications/{app}.desktop"
    done = run("desktop-file-validate", str(desktop))
    check(done.returncode == 0 and not done.stdout.strip(), f"desktop-file-validate: {done.stdout}{done.stderr}")
    entry = dict(line.split("=", 1) for line in desktop.read_text().splitlines() if "=" in line)
    check_equal((entry.get("Name"), entry.get("Exec"), entry.get("Icon")), (args.product, args.name, app),
                "the desktop entry's name, command and icon")
    done = run("appstreamcli", "validate", "--no-net", "--explain", str(root / f"usr/share/metainfo/{app}.metainfo.xml"))
    check_equal(done.returncode, 0, f"appstreamcli validate's exit code ({done.stdout}{done.stderr})")

    done = run("lintian", "--no-cfg", "--fail-on", "error", str(deb), timeout=600)
    print("lintian:\n" + done.stdout)
    errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
    check(done.returncode == 0 and not errors, f"lintian reports errors: {errors} {done.stderr[-1000:]}")
    return entry["StartupWMClass"]


def stand_in_workspace(work):
    """In this process's own mount namespace: the workspace's name resolves to the loopback
    address and a throwaway authority is the system's only trusted one. Returns the server's
    certificate and key."""
    key, certificate = work / "key.pem", work / "certificate.pem"
    done = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
               str(certificate), "-days", "2", "-subj", f"/CN={WORKSPACE_HOST}",
               "-addext", f"subjectAltName=DNS:{WORKSPACE_HOST}",
               "-addext", "basicConstraints=critical,CA:TRUE")
    check_equal(done.returncode, 0, f"openssl's exit code ({done.stderr})")
    hosts = work / "hosts"
    hosts.write_text(f"127.0.0.1 localhost {WORKSPACE_HOST}\n::1 localhost\n")
    # Nothing of the mounts below may reach the machine's own namespace.
    check_equal(run("mount", "--make-rprivate", "/").returncode, 0, "a private mount namespace")
    for source, target in ((hosts, "/etc/hosts"), (certificate, "/etc/ssl/certs/ca-certificates.crt")):
        done = run("mount", "--bind", str(source), target)
        check_equal(done.returncode, 0, f"bind-mounting {target} ({done.stderr})")
    return certificate, key


class Workspace:
    """The workspace page on https://workspace.lumivar.app/ (port 443 of the loopback address):
    it reports what it finds of the bridge to /report. A bounded request loop."""

    PAGE = """<!doctype html><title>stand-in workspace</title><script>
      (async () => {
        const report = { bridge: typeof window.__ORIEL__, core: typeof (window.__ORIEL__ || {}).core };
        try {
          report.greet = await window.__ORIEL__.core.invoke('greet', { name: 'packaged' });
        } catch (e) {
          report.refusal = String(e);
        }
        await fetch('/report', { method: 'POST', body: JSON.stringify(report) });
      })();
    </script><p>stand-in workspace</p>"""

    def __init__(self, certificate, key):
        self.reports = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = outer.PAGE.encode() if self.path == "/" else b"not here"
                self.send_response(200 if self.path == "/" else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = min(int(self.headers.get("Content-Length", "0")), 65536)
                outer.reports.append(self.rfile.read(length).decode("utf-8", "replace"))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(certificate), str(key))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.server.timeout = 0.5
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        for _ in range(1000):  # at most 500 s, at most 1,000 requests
            if self.stop.is_set():
                return
            try:
                self.server.handle_request()
            except (ssl.SSLError, OSError):
                pass

    def close(self):
        self.stop.set()
        self.thread.join(5)
        self.server.server_close()


def runs(args, root, wm_class):
    work = Path(tempfile.mkdtemp(prefix="package-run-"))
    try:
        certificate, key = stand_in_workspace(work)
        workspace = Workspace(certificate, key)
        client = str(root / "usr" / "bin" / args.name)
        try:
            with Session(args) as session:
                running = session.start([client])
                check_equal(session.x11("wait", args.product, "90"), 0, "the packaged client's window appears")
                deadline = time.monotonic() + 90
                while not workspace.reports and time.monotonic() < deadline and running.running():
                    time.sleep(0.2)
                exited = running.process.poll()
                check(workspace.reports, f"the workspace page reported (client {'ended with ' + str(exited) if exited is not None else 'still running'}; "
                                         f"stderr: {running.stderr[-1500:]})")
                report = json.loads(workspace.reports[0])
                check_equal((report.get("bridge"), report.get("core")), ("object", "object"),
                            "the bridge's script object in the workspace page")
                check_equal(report.get("refusal"), SCOPE_REFUSAL,
                            "the native side answers the page's call (refusing it: the workspace has no bridge access)")
                classes = run("xprop", "-display", session.xvfb.display, "-name", args.product, "WM_CLASS").stdout
                check(f'"{wm_class}"' in classes, f"the window's class {classes.strip()} includes StartupWMClass {wm_class}")
                check_equal(session.x11("close", args.product), 0, "close request sent")
                check_equal(running.wait(60), 0, f"exit code after closing (stderr: {running.stderr[-1500:]})")

            extension = root / "usr" / "lib" / args.name / "oriel-webkit" / "oriel-web-extension.so"
            extension.rename(work / extension.name)
            with Session(args) as session:
                running = session.start([client])
                check_equal(running.wait(60), 101, "exit code without the extension")
                check("error while running the Lumivar application: " in running.stderr
                      and "oriel-web-extension.so" in running.stderr and str(extension.parent) in running.stderr,
                      f"the report names the extension and where it was looked for: {running.stderr[-1500:]}")
        finally:
            workspace.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--x11", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--bundle-id", required=True)
    parser.add_argument("--run-in", type=Path, help="(internal) the unpacked root, inside the namespaces")
    args = parser.parse_args()

    try:
        if args.run_in:
            runs(args, args.run_in, os.environ["PACKAGE_TEST_WM_CLASS"])
        else:
            with tempfile.TemporaryDirectory(prefix="package-test-") as work:
                work = Path(work)
                deb = make_package(args, work / "out")
                root = work / "root"
                check_equal(run("dpkg-deb", "-x", str(deb), str(root)).returncode, 0, "dpkg-deb -x")
                wm_class = contents(args, deb, root)
                if os.geteuid() != 0:
                    print("the contents passed; the packaged client's run needs root (a mount namespace): skipped")
                    return SKIPPED
                done = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable, __file__, *sys.argv[1:],
                                       "--run-in", str(root)], env=dict(os.environ, PACKAGE_TEST_WM_CLASS=wm_class),
                                      timeout=600)
                check_equal(done.returncode, 0, "the packaged client's runs")
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
