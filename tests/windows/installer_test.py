#!/usr/bin/env python3
"""The Windows installer under Wine, each suite in a fresh prefix of its own.

  lifecycle         a machine with the runtime (registered per machine): on a Windows older than
                    Windows 10 version 1903 the installer refuses with exit code 5 and installs
                    nothing; then, on Windows 10, silent install, what it wrote, the installed client against the stand-in runtime; a running client
                    stops an upgrade; an upgrade in place to a later version whose files are
                    signed with a throwaway certificate; uninstalling keeps the browsing profile,
                    and /REMOVEPROFILE removes it
  runtime_download  a machine without the runtime: the installer fetches the stand-in bootstrapper,
                    signed by the expected signer, from a loopback server; it installs the stand-in
                    runtime per user, and the installed client runs; offline, refused, a failing
                    bootstrapper, and an unsigned, altered or otherwise signed one end with exit
                    code 3 and leave nothing installed; a refused file is never run

  installer_test.py --wine-run WINE_RUN --build BUILD --installer SETUP.exe --settings SETTINGS
                    --builder build_installer.cmake --runtime EmbeddedBrowserWebView.dll
                    --bootstrapper standin_bootstrapper.exe SUITE
"""
import argparse
import contextlib
import getpass
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness import Xvfb  # noqa: E402
from checks import Checks  # noqa: E402

BUNDLE_ID = "com.orvelle.quandrel"
PRODUCT = "Lumivar"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + BUNDLE_ID
STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
CLIENT = r"Software\Microsoft\EdgeUpdate\Clients" + "\\" + STABLE
CLIENT_STATE = r"Software\Microsoft\EdgeUpdate\ClientState" + "\\" + STABLE
RUNTIME_VERSION = "120.0.6099.71"
WORKSPACE = "https://workspace.lumivar.app/"
EXIT_NO_RUNTIME = 3
EXIT_RUNNING = 4
EXIT_OLD_WINDOWS = 5

check = Checks(show_passes=True)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wine_binary():
    for candidate in ("wine64", "/usr/lib/wine/wine64"):
        found = shutil.which(candidate)
        if found:
            return found
    return "wine"


def wineserver_binary():
    for candidate in ("wineserver", "/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"):
        found = shutil.which(candidate)
        if found:
            return found
    return "wineserver"


class Machine:
    """One Wine prefix as a user's machine: programs, the registry, the user's folders."""

    def __init__(self, args, prefix):
        self.args, self.prefix = args, prefix
        # Wine names the prefix's user after the account that runs it.
        self.user = prefix / "drive_c" / "users" / getpass.getuser()
        self.local = self.user / "AppData" / "Local"
        self.install_dir = self.local / "Programs" / PRODUCT
        self.shortcut = self.user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / (
            PRODUCT + ".lnk")
        self.profile = self.local / BUNDLE_ID

    def env(self, extra=None):
        env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEARCH="win64", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        # The client imports icu.dll, which Windows has and Wine lacks: the build's test double.
        env["WINEPATH"] = windows_path(self.args.build / "wine" / "dlls")
        env.update(extra or {})
        return env

    def start(self, program, *arguments, extra=None):
        # Output goes to files: Wine's background processes may keep a pipe open long after the
        # program has ended.
        out = tempfile.TemporaryFile()
        process = subprocess.Popen([wine_binary(), program, *arguments], env=self.env(extra), stdout=out,
                                   stderr=subprocess.STDOUT)
        process.output = out
        return process

    def run(self, program, *arguments, extra=None, timeout=300):
        process = self.start(program, *arguments, extra=extra)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code = "timeout"
        process.output.seek(0)
        output = process.output.read().decode("utf-8", "replace")
        process.output.close()
        return code, output

    def install(self, installer, *arguments, extra=None):
        code, output = self.run(windows_path(installer), "/S", *arguments, extra=extra)
        print(f"  {installer.name} /S {' '.join(arguments)}: exit code {code}")
        return code

    def wait_for_all(self):
        """Waits until every program of the prefix has ended."""
        subprocess.run([wineserver_binary(), "-w"], env=self.env(), timeout=300, check=False)

    def uninstall(self, *arguments):
        """Runs the uninstaller as the uninstall entry does. It hands its work to a copy of itself
        in the temporary folder and ends without waiting for it: wait until the program folder is
        gone (or a minute has passed)."""
        code, _ = self.run(windows_path(self.install_dir / "uninstall.exe"), "/S", *arguments)
        self.wait_for_all()
        deadline = time.monotonic() + 60
        while self.install_dir.exists() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.wait_for_all()
        return code

    def reg(self, *arguments, view="/reg:64"):
        return self.run("reg", *arguments, view)

    def values(self, key, view="/reg:64"):
        code, output = self.reg("query", key, view=view)
        if code != 0:
            return None
        found = {}
        for line in output.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                found[parts[0]] = parts[2] if len(parts) == 3 else ""
        return found

    def log(self):
        for temp in (self.user / "Temp", self.local / "Temp"):
            path = temp / f"{PRODUCT}-setup.log"
            if path.exists():
                return path.read_text(encoding="utf-8", errors="replace")
        return ""

    def nothing_installed(self, what):
        check(not self.install_dir.exists(), f"{what}: no program folder")
        check(not self.shortcut.exists(), f"{what}: no Start-menu shortcut")
        check(self.values(UNINSTALL_KEY) is None, f"{what}: no uninstall entry")


class StandinRuntime:
    """The stand-in runtime's folder: the page it plays and the calls it records."""

    def __init__(self, folder):
        self.libraries = folder / "EBWebView" / "x64"

    def play(self, steps):
        (self.libraries / "page.json").write_text(json.dumps({"steps": steps}))
        (self.libraries / "calls.log").unlink(missing_ok=True)

    def calls(self):
        log = self.libraries / "calls.log"
        if not log.exists():
            return []
        return [json.loads(line) for line in log.read_text(encoding="utf-8").splitlines() if line.strip()]

    def wait_for(self, call, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(c["call"] == call for c in self.calls()):
                return True
            time.sleep(0.5)
        return False


def check_client_runs(machine, runtime, what):
    """The installed client, started the way its shortcut starts it, shows the workspace in the
    stand-in's web view and ends with 0 when its window is closed."""
    runtime.play([{"do": "wm-close"}])
    code, output = machine.run(windows_path(machine.install_dir / "lumivar.exe"), timeout=180)
    calls = runtime.calls()
    check(code == 0, f"{what}: the installed client ends with exit code 0 (got {code}; {output.strip()[-500:]})")
    navigated = [c.get("uri") for c in calls if c["call"] == "Navigate"]
    check(navigated == [WORKSPACE], f"{what}: the installed client navigates to the workspace ({navigated})")
    environment = [c for c in calls if c["call"] == "CreateEnvironment"]
    check(len(environment) == 1 and (environment[0].get("user_data_folder") or "").endswith("\\" + BUNDLE_ID),
          f"{what}: the browsing profile is {BUNDLE_ID} under the local application data ({environment})")


def icon_images(ico):
    data = ico.read_bytes()
    count = int.from_bytes(data[4:6], "little")
    images = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = int.from_bytes(entry[8:12], "little"), int.from_bytes(entry[12:16], "little")
        images.append(data[offset:offset + size])
    return images


def resource_icons(program):
    import pefile  # Debian's python3-pefile
    pe = pefile.PE(str(program))
    found = []
    kinds = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    for kind in kinds:
        if kind.id != pefile.RESOURCE_TYPE["RT_ICON"]:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                found.append(pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size))
    return found


def make_certificate(folder, signer="Throwaway test signer"):
    name = signer.replace(" ", "-")
    key, certificate = folder / f"{name}.key.pem", folder / f"{name}.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out",
                    str(certificate), "-days", "2", "-subj", f"/CN={signer}",
                    "-addext", "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
    return certificate, key


def signed_copy(program, certificate, key, output):
    subprocess.run(["osslsigncode", "sign", "-certs", str(certificate), "-key", str(key), "-h", "sha256",
                    "-in", str(program), "-out", str(output)], check=True, capture_output=True)
    return output


def verify_signature(path, certificate):
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", str(certificate), "-in", str(path)],
                          capture_output=True, text=True)
    return done.returncode == 0 and "Signature verification: ok" in done.stdout


def build_installer(args, output, **overrides):
    command = ["cmake", f"-DSETTINGS={args.settings}", f"-DOUTPUT={output}"]
    command += [f"-D{name}={value}" for name, value in overrides.items()]
    done = subprocess.run([*command, "-P", str(args.builder)], capture_output=True, text=True)
    print(done.stdout.strip())
    if done.returncode != 0:
        raise SystemExit(f"building an installer failed: {done.stderr}")
    return output


def settings_value(settings, name):
    return settings.read_text().split(f"set({name} [==[", 1)[1].split("]==]", 1)[0]


def next_version(settings):
    version = settings_value(settings, "VERSION")
    major, minor, patch = version.split(".")
    return version, f"{major}.{minor}.{int(patch) + 1}"


def lifecycle(args, machine, work):
    version, later = next_version(args.settings)
    runtime_folder = work / "runtime" / RUNTIME_VERSION
    (runtime_folder / "EBWebView" / "x64").mkdir(parents=True)
    shutil.copy(args.runtime, runtime_folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
    runtime = StandinRuntime(runtime_folder)
    # Per machine, in the 32-bit view, as the runtime's own installer registers it.
    machine.reg("add", "HKLM\\" + CLIENT, "/v", "pv", "/d", RUNTIME_VERSION, "/f", view="/reg:32")
    machine.reg("add", "HKLM\\" + CLIENT_STATE, "/v", "EBWebView", "/d", windows_path(runtime_folder), "/f",
                view="/reg:32")

    # Wine plays an older Windows when told so; the client could not start there.
    for old_windows, shown in (("win81", "6.3"), ("win7", "6.1")):
        machine.reg("add", r"HKCU\Software\Wine", "/v", "Version", "/d", old_windows, "/f")
        before = machine.log()
        check(machine.install(args.installer) == EXIT_OLD_WINDOWS,
              f"{old_windows}: the installer refuses with exit code {EXIT_OLD_WINDOWS}")
        machine.nothing_installed(old_windows)
        said = machine.log()[len(before):]
        check("needs Windows 10 version 1903 (build 18362) or later" in said and f"Windows {shown}" in said
              and f"exit code {EXIT_OLD_WINDOWS}" in said, f"{old_windows}: the log says why ({said.strip()[-300:]})")
    machine.reg("add", r"HKCU\Software\Wine", "/v", "Version", "/d", "win10", "/f")

    icon = Path(settings_value(args.settings, "ICON"))
    carried = resource_icons(args.installer)
    check(all(image in carried for image in icon_images(icon)), f"the installer carries the product's icon {icon.name}")

    check(machine.install(args.installer) == 0, "silent install with the runtime present ends with 0")
    installed = machine.install_dir / "lumivar.exe"
    program = Path(settings_value(args.settings, "EXE"))
    check(installed.exists() and installed.read_bytes() == program.read_bytes(), "the program is installed as built")
    stage = Path(str(args.installer) + ".stage")
    for name in ("uninstall.exe", "THIRD-PARTY-NOTICES"):
        file = machine.install_dir / name
        check(file.exists() and file.read_bytes() == (stage / name).read_bytes(),
              f"{name} is installed as the build's staging folder holds it")
    check(machine.shortcut.exists(), "the Start-menu shortcut is there")
    check("downloading" not in machine.log() and "is installed" in machine.log(), "no download: the runtime was found")
    entry = machine.values(UNINSTALL_KEY) or {}
    location = "C:\\users\\" + machine.user.name + "\\AppData\\Local\\Programs\\" + PRODUCT
    expected = {
        "DisplayName": PRODUCT,
        "DisplayVersion": version,
        "DisplayIcon": location + "\\lumivar.exe,0",
        "InstallLocation": location,
        "UninstallString": f'"{location}\\uninstall.exe"',
        "QuietUninstallString": f'"{location}\\uninstall.exe" /S',
        "NoModify": "0x1",
        "NoRepair": "0x1",
    }
    check({k: entry.get(k) for k in expected} == expected, f"the uninstall entry's values: {entry}")
    size_kb = int(entry.get("EstimatedSize", "0"), 16) if entry.get("EstimatedSize") else 0
    on_disk = sum(f.stat().st_size for f in machine.install_dir.iterdir()) // 1024 if installed.exists() else -99
    check(abs(size_kb - on_disk) <= 8, f"EstimatedSize {size_kb} KB matches the {on_disk} KB installed")

    check_client_runs(machine, runtime, "after installing")
    check(machine.profile.is_dir(), "the client made its browsing profile")
    (machine.profile / "kept.txt").write_text("the user's data")

    # A later version, every file signed with a throwaway certificate.
    certificate, key = make_certificate(work)
    upgrade = build_installer(args, work / f"{PRODUCT}-{later}-x64-setup.exe", VERSION=later,
                              CERTIFICATE=certificate, KEY=key)
    check(verify_signature(upgrade, certificate), "the signed installer's signature verifies")
    if not settings_value(args.settings, "CERTIFICATE"):
        check(not verify_signature(args.installer, certificate), "the installer built without a certificate is unsigned")

    # A running client: a silent upgrade changes nothing and says so.
    runtime.play([])
    client = machine.start(windows_path(installed))
    check(runtime.wait_for("Navigate"), "the client is running")
    before = installed.read_bytes()
    check(machine.install(upgrade) == EXIT_RUNNING, f"a silent upgrade while the client runs ends with {EXIT_RUNNING}")
    check(installed.read_bytes() == before and machine.values(UNINSTALL_KEY).get("DisplayVersion") == version,
          "the running client's installation is unchanged")
    check(f"is running" in machine.log() and f"exit code {EXIT_RUNNING}" in machine.log(), "the log says why")
    uninstall_code, _ = machine.run(windows_path(machine.install_dir / "uninstall.exe"), "/S",
                                    "_?=" + location)
    check(uninstall_code == EXIT_RUNNING and installed.exists(),
          f"uninstalling while the client runs ends with {EXIT_RUNNING} and removes nothing")
    machine.run("taskkill", "/im", "lumivar.exe")
    try:
        code = client.wait(timeout=60)
    except subprocess.TimeoutExpired:
        client.kill()
        code = "timeout"
    check(code == 0, f"the client, asked to close, ends with 0 (got {code})")

    check(machine.install(upgrade) == 0, "the upgrade ends with 0")
    entry = machine.values(UNINSTALL_KEY) or {}
    check(entry.get("DisplayVersion") == later and entry.get("InstallLocation") == location,
          f"the one uninstall entry names the later version in the same place: {entry}")
    check(sorted(p.name for p in machine.install_dir.iterdir()) == ["THIRD-PARTY-NOTICES", "lumivar.exe", "uninstall.exe"],
          f"the same files, replaced in place: {sorted(p.name for p in machine.install_dir.iterdir())}")
    check(verify_signature(installed, certificate), "the upgraded program is signed")
    check(verify_signature(machine.install_dir / "uninstall.exe", certificate), "the upgraded uninstaller is signed")
    check_client_runs(machine, runtime, "after the upgrade")

    # Uninstalling, as the system's list of programs does it.
    code = machine.uninstall()
    check(code == 0, f"the quiet uninstall string ends with 0 (got {code})")
    check(not machine.install_dir.exists(), "no program files are left")
    check(not machine.shortcut.exists(), "the Start-menu shortcut is gone")
    check(machine.values(UNINSTALL_KEY) is None, "the uninstall entry is gone")
    check((machine.profile / "kept.txt").exists(), "the browsing profile is kept")

    check(machine.install(args.installer) == 0, "installing again ends with 0")
    machine.uninstall("/REMOVEPROFILE")
    check(not machine.install_dir.exists(), "uninstalling with /REMOVEPROFILE removes the program")
    left = sorted(str(p.relative_to(machine.profile)) for p in machine.profile.rglob("*")) if machine.profile.exists() else []
    check(not machine.profile.exists(), f"uninstalling with /REMOVEPROFILE removes the browsing profile (left: {left})")


@contextlib.contextmanager
def bootstrapper_server(bootstrapper):
    """A loopback server for the stand-in bootstrapper: bound at once (its address goes into the
    installer), listening only once start() is called, answering 404 while refusing is set, and
    handling a bounded number of requests."""
    state = {"requests": [], "refusing": False, "body": Path(bootstrapper).read_bytes()}

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            state["requests"].append(self.path)
            if state["refusing"] or self.path != "/MicrosoftEdgeWebview2Setup.exe":
                self.send_error(404)
                return
            body = state["body"]
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler, bind_and_activate=False)
    server.server_bind()
    server.timeout = 0.5
    stop = threading.Event()

    def serve():
        for _ in range(2000):  # at most 1,000 s, at most 2,000 requests
            if stop.is_set():
                return
            server.handle_request()

    thread = threading.Thread(target=serve, daemon=True)

    def start():
        server.server_activate()
        thread.start()

    state["start"] = start
    state["url"] = f"http://127.0.0.1:{server.server_address[1]}/MicrosoftEdgeWebview2Setup.exe"
    try:
        yield state
    finally:
        stop.set()
        if thread.is_alive():
            thread.join(5)
        server.server_close()


def runtime_download(args, machine, work):
    runtime_parent = work / "installed-runtime"
    bootstrapper_log = work / "bootstrapper.log"
    standin = {
        "LUMIVAR_STANDIN_BOOTSTRAPPER_LOG": windows_path(bootstrapper_log),
        "LUMIVAR_STANDIN_RUNTIME": windows_path(args.runtime),
        "LUMIVAR_STANDIN_RUNTIME_FOLDER": windows_path(runtime_parent),
    }

    def bootstrapper_runs():
        return bootstrapper_log.read_text(encoding="utf-8").splitlines() if bootstrapper_log.exists() else []

    # The installer runs only a bootstrapper signed by the signer it was built to expect. Wine's
    # check verifies the signature over the file's digest, but does not require the certificate's
    # chain to end at a trusted root: these cases show that the digest and the signer's name are
    # checked; that the root is trusted is left to Windows.
    signer = "Throwaway test signer"
    certificate, key = make_certificate(work, signer)
    signed = signed_copy(args.bootstrapper, certificate, key, work / "signed.exe")
    altered = bytearray(signed.read_bytes())
    altered[0x400] ^= 0xFF  # in the program's code, covered by the signature
    other_certificate, other_key = make_certificate(work, "Another signer")
    refused = [
        ("unsigned", Path(args.bootstrapper).read_bytes(), "did not verify"),
        ("altered after signing", bytes(altered), "did not verify"),
        ("signed by another signer", signed_copy(args.bootstrapper, other_certificate, other_key,
                                                 work / "other.exe").read_bytes(), '"Another signer"'),
    ]

    with bootstrapper_server(signed) as server:
        installer = build_installer(args, work / f"{PRODUCT}-setup-loopback.exe", BOOTSTRAPPER_URL=server["url"],
                                    BOOTSTRAPPER_SIGNER=signer)

        # Offline: the address is bound but nothing listens there yet.
        check(machine.install(installer, extra=standin) == EXIT_NO_RUNTIME,
              f"offline: exit code {EXIT_NO_RUNTIME}")
        machine.nothing_installed("offline")
        check("the download failed" in machine.log() and f"exit code {EXIT_NO_RUNTIME}" in machine.log(),
              "offline: the log names the failed download")
        check(bootstrapper_runs() == [], "offline: no bootstrapper ran")

        server["start"]()
        # A runtime recorded as 0.0.0.0 is none; the server refuses the download.
        machine.reg("add", "HKCU\\" + CLIENT, "/v", "pv", "/d", "0.0.0.0", "/f", view="/reg:32")
        server["refusing"] = True
        check(machine.install(installer, extra=standin) == EXIT_NO_RUNTIME,
              f"download refused (pv 0.0.0.0): exit code {EXIT_NO_RUNTIME}")
        machine.nothing_installed("download refused")
        check(server["requests"] == ["/MicrosoftEdgeWebview2Setup.exe"], f"one request: {server['requests']}")
        check(bootstrapper_runs() == [], "download refused: no bootstrapper ran")
        server["refusing"] = False

        # An empty version is none either; the bootstrapper runs and fails.
        machine.reg("add", "HKCU\\" + CLIENT, "/v", "pv", "/d", "", "/f", view="/reg:32")
        check(machine.install(installer, extra=dict(standin, LUMIVAR_STANDIN_BOOTSTRAPPER_FAIL="1")) == EXIT_NO_RUNTIME,
              f"failing bootstrapper (empty pv): exit code {EXIT_NO_RUNTIME}")
        machine.nothing_installed("failing bootstrapper")
        check(len(bootstrapper_runs()) == 1 and "left no runtime" in machine.log(),
              "failing bootstrapper: it ran once, and the log says no runtime was left")
        left = [p for temp in (machine.user / "Temp", machine.local / "Temp") if temp.exists()
                for p in temp.rglob("MicrosoftEdgeWebview2Setup.exe")]
        check(not left, f"no downloaded file is left behind: {left}")

        machine.reg("delete", "HKCU\\" + CLIENT, "/f", view="/reg:32")
        bootstrapper_log.unlink(missing_ok=True)
        for what, body, cause in refused:
            server["body"] = body
            before = machine.log()
            check(machine.install(installer, extra=standin) == EXIT_NO_RUNTIME,
                  f"{what}: exit code {EXIT_NO_RUNTIME}")
            machine.nothing_installed(what)
            check(bootstrapper_runs() == [], f"{what}: the bootstrapper never ran")
            said = machine.log()[len(before):]
            check("refused and not run" in said and cause in said and f"exit code {EXIT_NO_RUNTIME}" in said,
                  f"{what}: the log names the cause ({said.strip()[-300:]})")
            left = [p for temp in (machine.user / "Temp", machine.local / "Temp") if temp.exists()
                    for p in temp.rglob("MicrosoftEdgeWebview2Setup.exe")]
            check(not left, f"{what}: the refused file is deleted: {left}")
        server["body"] = signed.read_bytes()
        check(machine.install(installer, extra=standin) == 0, "with the bootstrapper served: exit code 0")
        runs = bootstrapper_runs()
        check(len(runs) == 1 and runs[0].split()[-2:] == ["/silent", "/install"],
              f"the bootstrapper ran once with /silent /install: {runs}")
        pv = machine.values("HKCU\\" + CLIENT, view="/reg:32") or {}
        check(pv.get("pv") == RUNTIME_VERSION, f"the runtime is registered per user: {pv}")
        check((machine.install_dir / "lumivar.exe").exists() and machine.values(UNINSTALL_KEY),
              "the client is installed")
        check_client_runs(machine, StandinRuntime(runtime_parent / RUNTIME_VERSION), "with the downloaded runtime")


SUITES = {"lifecycle": lifecycle, "runtime_download": runtime_download}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--installer", type=Path, required=True)
    parser.add_argument("--settings", type=Path, required=True)
    parser.add_argument("--builder", type=Path, required=True)
    parser.add_argument("--runtime", type=Path, required=True)
    parser.add_argument("--bootstrapper", type=Path, required=True)
    parser.add_argument("--inner", action="store_true")
    parser.add_argument("suite", choices=sorted(SUITES))
    args = parser.parse_args()
    args.build = args.build.resolve()
    prefix = args.build / "wine" / f"installer_{args.suite}" / "prefix"

    if not args.inner:
        # A fresh prefix, and a Wine server and an X display of the suite's own; the prefix is
        # removed afterwards (it is large, and every run makes a new one).
        env = dict(os.environ, LUMIVAR_WINE_PREFIX=str(prefix))
        made = subprocess.run([args.wine_run, "--fresh-prefix", str(args.build)], env=env)
        if made.returncode != 0:
            sys.exit("could not make a Wine prefix")
        try:
            # An X server on a display number of its own choosing: suites that run side by side
            # never pick the same one.
            with Xvfb() as xvfb:
                done = subprocess.run([sys.executable, __file__, *sys.argv[1:], "--inner"],
                                      env=dict(env, DISPLAY=xvfb.display), timeout=1200)
        finally:
            subprocess.run([args.wine_run, "--stop-server", str(args.build)], env=env, check=False)
            shutil.rmtree(prefix.parent, ignore_errors=True)
        sys.exit(done.returncode)

    machine = Machine(args, prefix)
    # A fresh prefix plays Windows 7; the client, and so its installer, needs Windows 10 (1903).
    machine.reg("add", r"HKCU\Software\Wine", "/v", "Version", "/d", "win10", "/f")
    with tempfile.TemporaryDirectory(prefix=f"installer-{args.suite}-") as work:
        try:
            SUITES[args.suite](args, machine, Path(work))
        finally:
            print("setup log:\n" + machine.log())
            machine.wait_for_all()
    check.finish()


if __name__ == "__main__":
    main()
