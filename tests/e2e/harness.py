"""What the end-to-end tests share: a private X server, the programs run in it as a user would
start them, screenshots, stub openers first on PATH, and a loopback web server for remote pages."""

import argparse
import collections
import contextlib
import http.server
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

SCREEN = (1280, 800)


def load_protocol():
    """The protocol's export, which the build writes from oriel/protocol/protocol.json; the test
    command names it in ORIEL_PROTOCOL. None without it, for the tools that run no page scripts
    of the cases (the benchmarks, the installer's test)."""
    path = os.environ.get("ORIEL_PROTOCOL")
    if not path:
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


PROTOCOL = load_protocol()


def protocol():
    """The protocol's export, for cases that need it; exits when the test command gave none."""
    if PROTOCOL is None:
        sys.exit("ORIEL_PROTOCOL names no file: run the cases through ctest")
    return PROTOCOL


def local_address():
    """The internal origin as the GTK backend's pages see it, with the path of its first page."""
    return protocol()["internalOrigin"]["customScheme"]["origin"] + "/"


def text(name, /, **values):
    """A text that pages receive from the shell, from the protocol's export, with each {key} of it
    filled in from values (every one that the text takes)."""
    template = protocol()["texts"][name]
    for key, value in values.items():
        placeholder = "{" + key + "}"
        if placeholder not in template:
            raise KeyError(f"the text {name} takes no {placeholder}")
        template = template.replace(placeholder, str(value))
    if re.search(r"\{[A-Za-z0-9]+\}", template):
        raise KeyError(f"the text {name} needs more values: {template}")
    return template


def text_pieces(name):
    """The literal pieces of a text around its values, in order (one more than the values)."""
    return re.split(r"\{[A-Za-z0-9]+\}", protocol()["texts"][name])


# Each window event's full name, by its name: {"resize": "oriel://resize", ...}; scripts that pages
# run find it as EVENT.
EVENT = {event["name"]: event["fullName"] for event in PROTOCOL["windowEvents"]} if PROTOCOL else {}
PAGE_PROTOCOL = "const EVENT = Object.freeze(%s);\n" % json.dumps(EVENT)


# For the scripts that pages run: waits until done() holds, looking every 20 ms, and fails with
# what (a text, or a function that makes one) once ms milliseconds have gone by.
WAIT_UNTIL = """
const waitUntil = async (done, ms, what) => {
  const start = performance.now();
  while (!done()) {
    if (performance.now() - start > ms) throw new Error(typeof what === 'function' ? what() : what);
    await new Promise((r) => setTimeout(r, 20));
  }
};
"""


def free_port():
    """A loopback port on which nothing listens (for now)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


class Xvfb:
    """An X server of its own, on a display number that it picks itself."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class Session:
    """One test's world: an X server and a home of its own, as on a fresh desktop account."""

    def __init__(self, tools):
        self.tools = tools
        self.home = tempfile.TemporaryDirectory(prefix="lumivar-e2e-")
        self.processes = []

    def __enter__(self):
        self.xvfb = Xvfb().__enter__()
        for sub in ("data", "cache", "config", "runtime"):
            os.makedirs(os.path.join(self.home.name, sub), mode=0o700, exist_ok=True)
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.xvfb.__exit__(*exc)
        self._end_helpers()
        self.home.cleanup()

    def _end_helpers(self):
        """Ends what the programs left behind in sessions of their own: the session bus that GLib
        starts when there is none, and the accessibility bus. They carry this session's HOME."""
        marker = ("HOME=" + self.home.name).encode() + b"\0"
        for attempt in range(20):
            found = []
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) == os.getpid():
                    continue
                try:
                    with open(f"/proc/{entry}/environ", "rb") as environ:
                        if marker in environ.read():
                            found.append(int(entry))
                except OSError:
                    pass
            if not found:
                return
            for pid in found:
                with contextlib.suppress(OSError):
                    os.kill(pid, signal.SIGTERM if attempt < 10 else signal.SIGKILL)
            time.sleep(0.1)

    @property
    def data_home(self):
        return os.path.join(self.home.name, "data")

    def environment(self, extra=None):
        home = self.home.name
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.xvfb.display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        }
        env.update(extra or {})
        return env

    def start(self, argv, env=None):
        process = subprocess.Popen(argv, env=self.environment(env), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, start_new_session=True)
        self.processes.append(process)
        return Running(process)

    def write(self, name, text):
        path = os.path.join(self.home.name, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    def dev_open(self, address, script=None, *options, env=None):
        """Opens address with the developer tool; script, if any, runs in the page once it has
        loaded (as the body of an async function, with waitUntil and EVENT at hand) and its result
        is printed as the last line."""
        argv = [self.tools.dev, "open", address]
        if script is not None:
            argv += ["--eval", self.write("script.js", PAGE_PROTOCOL + WAIT_UNTIL + script)]
        return self.start(argv + list(options), env)

    def evaluate(self, address, script, *options, env=None, timeout=120):
        """Runs the script in the page at address and returns its JSON result."""
        run = self.dev_open(address, script, *options, env=env)
        code = run.wait(timeout)
        check_equal(code, 0, f"exit code of lumivar-dev open (stderr: {run.stderr[-2000:]})")
        lines = [line for line in run.stdout.split("\n") if line.strip()]
        check(lines, "lumivar-dev open printed no result")
        return json.loads(lines[-1]), run

    def x11(self, *args):
        return subprocess.run([self.tools.x11, *args], env=self.environment(), capture_output=True, text=True).returncode

    def windows(self):
        """The mapped top-level windows, each as (x, y, width, height, title)."""
        listed = subprocess.run([self.tools.x11, "windows"], env=self.environment(), capture_output=True, text=True)
        check_equal(listed.returncode, 0, "listing the windows")
        out = []
        for line in listed.stdout.splitlines():
            x, y, width, height, *title = line.split(" ", 4)
            out.append((int(x), int(y), int(width), int(height), title[0] if title else ""))
        return out

    def screenshot(self):
        """The screen as (width, height, rgb bytes)."""
        png = subprocess.run(["import", "-display", self.xvfb.display, "-window", "root", "png:-"],
                             capture_output=True, check=True).stdout
        rgb = subprocess.run(["convert", "png:-", "-depth", "8", "rgb:-"], input=png, capture_output=True,
                             check=True).stdout
        return SCREEN[0], SCREEN[1], rgb, png


class Running:
    """A program started in a session; its output is collected as it runs."""

    def __init__(self, process):
        self.process = process
        self.stdout = ""
        self.stderr = ""
        self._lock = threading.Lock()
        self._threads = [threading.Thread(target=self._pump, args=(process.stdout, "stdout"), daemon=True),
                         threading.Thread(target=self._pump, args=(process.stderr, "stderr"), daemon=True)]
        for thread in self._threads:
            thread.start()

    def _pump(self, stream, name):
        for line in stream:
            with self._lock:
                setattr(self, name, getattr(self, name) + line)

    def wait(self, timeout):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            for thread in self._threads:
                thread.join(5)
            raise Failure(f"still running after {timeout} s; stdout: {self.stdout[-2000:]} stderr: {self.stderr[-2000:]}")
        for thread in self._threads:
            thread.join(5)
        return code

    def wait_for_output(self, text, timeout):
        """Waits until the program has printed text, on either stream."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if text in self.stdout or text in self.stderr:
                    return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise Failure(f"never printed {text!r}; stdout: {self.stdout[-2000:]} stderr: {self.stderr[-2000:]}")

    def running(self):
        return self.process.poll() is None


STUB_OPENER = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["E2E_STUB_OPENER_LOG"], "a", encoding="utf-8", errors="surrogateescape") as log:
    log.write(json.dumps([os.path.basename(sys.argv[0])] + sys.argv[1:]) + "\\n")
"""


def stub_openers(session, programs=("xdg-open", "firefox")):
    """Programs of those names, first on PATH, that only record how they were started; the stub
    named first is also the desktop's default application for http, https and mailto addresses.
    Returns (the environment that puts them in place, a function reading the recorded starts as
    lists [program, arguments...])."""
    bin_dir = os.path.join(session.home.name, "stub-bin")
    os.makedirs(bin_dir, exist_ok=True)
    log = os.path.join(session.home.name, "stub-opener.log")
    for program in programs:
        path = os.path.join(bin_dir, program)
        with open(path, "w", encoding="utf-8") as out:
            out.write(STUB_OPENER)
        os.chmod(path, 0o755)
    applications = os.path.join(session.data_home, "applications")
    os.makedirs(applications, exist_ok=True)
    schemes = ("http", "https", "mailto")
    with open(os.path.join(applications, "stub-opener.desktop"), "w", encoding="utf-8") as out:
        out.write("[Desktop Entry]\nType=Application\nName=Stub opener\n"
                  f"Exec={os.path.join(bin_dir, programs[0])} %u\n"
                  "MimeType=" + "".join(f"x-scheme-handler/{scheme};" for scheme in schemes) + "\n")
    with open(os.path.join(session.home.name, "config", "mimeapps.list"), "w", encoding="utf-8") as out:
        out.write("[Default Applications]\n" +
                  "".join(f"x-scheme-handler/{scheme}=stub-opener.desktop\n" for scheme in schemes))

    def started():
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8", errors="surrogateescape") as recorded:
            return [json.loads(line) for line in recorded if line.strip()]

    env = {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"), "E2E_STUB_OPENER_LOG": log}
    return env, started


def last_json(run):
    """The last line that a program printed, read as JSON (lines end only at line feeds)."""
    lines = [line for line in run.stdout.split("\n") if line.strip()]
    check(lines, "no result was printed")
    return json.loads(lines[-1])


def colour_counts(rgb):
    """How many pixels of the raw RGB screen have each colour."""
    return collections.Counter(zip(rgb[0::3], rgb[1::3], rgb[2::3]))


def pixels_near(counts, colour, tolerance=2):
    """Pixels whose every channel lies within tolerance of the colour's."""
    return sum(n for c, n in counts.items() if all(abs(a - b) <= tolerance for a, b in zip(c, colour)))


@contextlib.contextmanager
def web_server(pages, port=0, tls=None):
    """A loopback HTTP server answering GET for the given pages: {path: html}, or
    {path: (html, {header: value})} for a page with headers of its own (a body of bytes is sent as it is) (a Content-Type among them
    replaces text/html), or {path: function} for an answer that the function writes itself with
    the request's handler; on the given port (0: one that is free), and over TLS with
    tls = (certificate file, key file)."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            page = pages.get(self.path.split("?")[0])
            if page is None:
                self.send_error(404)
                return
            if callable(page):
                page(self)
                return
            body, headers = page if isinstance(page, tuple) else (page, {})
            data = body if isinstance(body, bytes) else body.encode("utf-8")
            self.send_response(200)
            if "Content-Type" not in headers:
                self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"{'https' if tls else 'http'}://127.0.0.1:{server.server_address[1]}"
    finally:
        server.shutdown()
        server.server_close()


def main(cases, description):
    """The command line of a file of cases: --list names them; otherwise one case runs in a session
    of its own."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(cases))
        return 0
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--dev", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--x11", required=True)
    parser.add_argument("--drag", required=True)
    parser.add_argument("case", choices=sorted(cases))
    tools = parser.parse_args()
    with Session(tools) as session:
        try:
            cases[tools.case](session)
        except Failure as failure:
            print(f"FAILED {tools.case}: {failure}", file=sys.stderr)
            return 1
    print(f"passed {tools.case}")
    return 0
