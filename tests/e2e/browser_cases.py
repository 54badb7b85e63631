"""End-to-end cases of what the Linux client adds to the engine's defaults so that a person gets
what a browser gives them, as on Windows: the browser's keys and the find bar, permission
questions, the error page, and a start under Wayland. Real keys and clicks come through the X11
tool; pages are served from 127.0.0.1. Each case is one ctest test:

    python3 browser_cases.py --dev LUMIVAR_DEV --client LUMIVAR --x11 E2E_X11 --drag E2E_DRAG CASE
"""

import contextlib
import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Failure, check, check_equal, free_port, last_json, local_address, main,  # noqa: E402
                     web_server)

LOCAL = local_address()

CASES = {}
TITLE = "Lumivar"


def case(function):
    CASES[function.__name__] = function
    return function


# A workspace-like page: it says on the console when it has loaded (and how often in this tab),
# what keys reach it, and where the selection is; with ?handle it handles every key itself.
PAGE = """<!doctype html>
<html><head><title>workspace</title></head>
<body style="margin:0;font:16px sans-serif">
<a id="next" href="%(next)s" style="display:block;height:200px;background:#def">next</a>
<p><span id="n1">needle</span> one, <span id="n2">needle</span> two, <span id="n3">needle</span> three</p>
<script>
  const name = location.pathname.slice(1).replace('.html', '');
  const loads = Number(sessionStorage.getItem(name) || 0) + 1;
  sessionStorage.setItem(name, loads);
  console.log('E2E-PAGE ' + name + ' ' + loads);
  const handle = location.search.includes('handle');
  addEventListener('keydown', (e) => {
    const combo = (e.ctrlKey ? 'ctrl+' : '') + (e.altKey ? 'alt+' : '') + (e.shiftKey ? 'shift+' : '') + e.key;
    console.log('E2E-KEYDOWN ' + combo);
    if (handle) e.preventDefault();
  });
  document.addEventListener('selectionchange', () => {
    const s = getSelection();
    if (s.rangeCount && !s.isCollapsed) {
      console.log('E2E-SELECTION ' + s.toString() + ' in ' + s.anchorNode.parentElement.id);
    }
  });
</script>
</body></html>
"""


def pages(query=""):
    return {"/a.html": PAGE % {"next": "/b.html" + query}, "/b.html": PAGE % {"next": "/a.html" + query}}


def count(run, text):
    return (run.stdout + run.stderr).count(text)


def wait_for_count(run, text, n, timeout=30, what=None):
    deadline = time.monotonic() + timeout
    while count(run, text) < n:
        if time.monotonic() > deadline:
            raise Failure(f"{what or text!r} seen {count(run, text)} times, not {n}; stderr: {run.stderr[-2500:]}")
        time.sleep(0.1)


def window_appears(s, title, seconds):
    return s.x11("wait", title, str(seconds)) == 0


def press(s, *combos, title=TITLE):
    check_equal(s.x11("key", title, *combos), 0, f"keys {combos} sent to {title!r}")


# Each browser key, what a person sees when the page leaves it alone, and how the case sees it.
KEYS = [
    ("ctrl+r", "reloads"),
    ("F5", "reloads"),
    ("alt+Left", "goes back"),
    ("alt+Right", "goes forward"),
    ("ctrl+f", "opens the find bar"),
    ("F3", "opens the find bar"),
    ("ctrl+p", "opens the print dialog"),
]


@case
def browser_keys_when_the_page_leaves_them(s):
    """Each browser key that the page does not handle does what a browser does: reload, back,
    forward, find (typing finds, F3 goes to the next match, Esc gives the keys back to the page)
    and the engine's print dialog."""
    with web_server(pages()) as origin:
        run = s.dev_open(origin + "/a.html", None, "--console")
        wait_for_count(run, "E2E-PAGE a 1", 1, 90)
        for combo, load in (("ctrl+r", "E2E-PAGE a 2"), ("F5", "E2E-PAGE a 3")):
            press(s, combo)
            wait_for_count(run, load, 1, what=f"{combo} reloads")
        check_equal(s.x11("click", TITLE, "100", "100"), 0, "click on the link")
        wait_for_count(run, "E2E-PAGE b 1", 1, what="the link")
        press(s, "alt+Left")
        wait_for_count(run, "E2E-PAGE a 4", 1, what="alt+Left goes back")
        press(s, "alt+Right")
        wait_for_count(run, "E2E-PAGE b 2", 1, what="alt+Right goes forward")

        # Find: the bar takes the typing, the engine selects the matches in turn.
        press(s, "ctrl+f")
        time.sleep(0.5)
        check_equal(s.x11("type", TITLE, "needle"), 0, "typing")
        wait_for_count(run, "E2E-SELECTION needle in n1", 1, what="typing in the find bar finds the first match")
        check("E2E-KEYDOWN n" not in run.stderr, "the find bar's typing reached the page")
        press(s, "F3")
        wait_for_count(run, "E2E-SELECTION needle in n2", 1, what="F3 finds the next match")
        press(s, "Return")
        wait_for_count(run, "E2E-SELECTION needle in n3", 1, what="Enter finds the next match")
        press(s, "shift+F3")
        wait_for_count(run, "E2E-SELECTION needle in n2", 2, what="Shift+F3 finds the previous match")
        press(s, "Escape", "x")
        wait_for_count(run, "E2E-KEYDOWN x", 1, what="after Esc the page has the keys again")
        press(s, "F3")
        time.sleep(0.5)
        press(s, "Return")
        wait_for_count(run, "E2E-SELECTION needle in n3", 2, what="F3 opens the find bar again, on the last search")
        press(s, "Escape")

        press(s, "ctrl+p")
        check(window_appears(s, "Print", 30), "ctrl+p opens the print dialog")
        press(s, "Escape", title="Print")
        check("E2E-KEYDOWN ctrl+p" in run.stderr, "the page saw ctrl+p first")

        # Zoom and the developer tools have no keys.
        press(s, "ctrl+plus", "ctrl+minus", "ctrl+shift+i", "F12")
        time.sleep(1)
        check(not window_appears(s, "Web Inspector", 1), "no developer tools")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def browser_keys_when_the_page_handles_them(s):
    """A page that handles a key (default-prevents its keydown) keeps it: no reload, no history
    step, no find bar, no print dialog."""
    with web_server(pages("?handle")) as origin:
        run = s.dev_open(origin + "/a.html?handle", None, "--console")
        wait_for_count(run, "E2E-PAGE a 1", 1, 90)
        check_equal(s.x11("click", TITLE, "100", "100"), 0, "click on the link")
        wait_for_count(run, "E2E-PAGE b 1", 1, what="the link")
        for combo, _ in KEYS:
            press(s, combo)
        # A find bar would take this typing; the page has it.
        check_equal(s.x11("type", TITLE, "needle"), 0, "typing")
        seen = ["ctrl+r", "F5", "alt+ArrowLeft", "alt+ArrowRight", "ctrl+f", "F3", "ctrl+p"] + list("needle")
        for key in seen:
            wait_for_count(run, "E2E-KEYDOWN " + key, 1, what=f"the page had {key}")
        time.sleep(2)
        check(not window_appears(s, "Print", 1), "no print dialog")
        output = run.stdout + run.stderr
        check("E2E-PAGE b 2" not in output and "E2E-PAGE a 2" not in output, f"no reload or history step: {output[-1500:]}")
        check("E2E-SELECTION" not in output, "nothing was found")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


# A page with one button over all of it; a click asks for the permission once more and says on the
# console how it went. After its second answer it goes on to the address in ?then.
PERMISSION_PAGE = """<!doctype html>
<html><body style="margin:0">
<button id="ask" style="position:fixed;left:0;top:0;width:100%;height:100%">ask</button>
<script>
  const params = new URLSearchParams(location.search);
  let asked = 0;
  const ask = {
    geolocation: () => new Promise((resolve) => navigator.geolocation.getCurrentPosition(
      () => resolve('allowed'), (e) => resolve(e.code === e.PERMISSION_DENIED ? 'blocked' : 'allowed'), { timeout: 8000 })),
    clipboard_read: () => navigator.clipboard.readText().then((text) => 'allowed ' + text,
      (e) => e.name === 'NotAllowedError' ? 'blocked' : 'error ' + e.name),
    camera: () => navigator.mediaDevices.getUserMedia({ video: true }).then((m) => 'allowed ' + m.getVideoTracks().length,
      (e) => e.name === 'NotAllowedError' ? 'blocked' : 'error ' + e.name),
    microphone: () => navigator.mediaDevices.getUserMedia({ audio: true }).then((m) => 'allowed ' + m.getAudioTracks().length,
      (e) => e.name === 'NotAllowedError' ? 'blocked' : 'error ' + e.name),
  }[params.get('kind')];
  document.getElementById('ask').addEventListener('click', async () => {
    const result = await ask().catch((e) => 'error ' + e);
    asked += 1;
    console.log('E2E-RESULT ' + location.hostname + ' ' + asked + ' ' + result);
    if (asked === 2 && params.get('then')) location.href = params.get('then');
  });
  console.log('E2E-READY ' + location.hostname + ' secure=' + isSecureContext);
</script>
</body></html>
"""

# Each permission the client asks about, the word its question uses, and what an allowed request
# gives the page. Camera and microphone come from the engine's stand-in devices (the X server has
# none).
PERMISSIONS = [
    ("geolocation", "location", "allowed"),
    ("clipboard_read", "clipboard", "allowed text of another program"),
    ("camera", "camera", "allowed 1"),
    ("microphone", "microphone", "allowed 1"),
]


def permission_case(kind, noun, allowed):
    def run_case(s):
        if kind == "clipboard_read":
            # Another program holds the clipboard; xclip serves it until the X server ends.
            subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/plain;charset=utf-8", "-i"],
                           input="text of another program", text=True, env=s.environment(), check=True, timeout=30)
        with web_server({"/perm.html": PERMISSION_PAGE}) as first:
            second = first.replace("127.0.0.1", "localhost")
            then = f"{second}/perm.html?kind={kind}"
            media = ["--stand-in-media"] if kind in ("camera", "microphone") else []
            run = s.dev_open(f"{first}/perm.html?kind={kind}&then={then}", None, "--console", *media)
            for origin, host, key, answer in ((first, "127.0.0.1", "alt+a", allowed), (second, "localhost", "alt+b", "blocked")):
                wait_for_count(run, f"E2E-READY {host} secure=true", 1, 90)
                question = f"{origin} wants to use your {noun}"
                check_equal(s.x11("click", TITLE, "200", "200"), 0, "click")
                check(window_appears(s, question, 30), f"the question {question!r} is asked (stderr: {run.stderr[-1500:]})")
                press(s, key, title=question)
                wait_for_count(run, f"E2E-RESULT {host} 1 {answer}", 1, what=f"{host}: {answer} after {key}")
                # The answer is kept for the origin: no question the second time.
                check_equal(s.x11("click", TITLE, "200", "200"), 0, "click")
                wait_for_count(run, f"E2E-RESULT {host} 2 {answer}", 1, what=f"{host}: {answer} again")
                check(not window_appears(s, question, 0.5), "no question the second time")
            check_equal(s.x11("close", TITLE), 0, "close request sent")
            check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")

    run_case.__name__ = f"permission_{kind}_allow_and_block"
    run_case.__doc__ = (f"{kind}: a real click asks, the question names the origin; Allow and Block by real keys, each "
                        "kept for its origin")
    return run_case


for _kind, _noun, _allowed in PERMISSIONS:
    case(permission_case(_kind, _noun, _allowed))


# On a click the page asks for the location and starts a download that the server keeps going;
# once /close-now says so, the page closes its own window.
CLOSING_PERMISSION_PAGE = """<!doctype html>
<html><body style="margin:0">
<button id="ask" style="position:fixed;left:0;top:0;width:100%;height:100%">ask</button>
<script>
  document.getElementById('ask').addEventListener('click', () => {
    navigator.geolocation.getCurrentPosition(() => {}, () => {});
    const link = document.createElement('a');
    link.href = '/get';
    link.download = '';
    document.body.appendChild(link);
    link.click();
    setInterval(async () => {
      if ((await (await fetch('/close-now', { cache: 'no-store' })).text()) === 'yes') window.close();
    }, 200);
  });
  console.log('E2E-READY');
</script>
</body></html>
"""


@case
def permission_question_open_when_the_window_closes(s):
    """The page closes its window while a permission question is open over it and a download is
    under way: the question goes with the window, the request is refused, the download ends with
    the application, and the process ends cleanly."""
    closing, release = threading.Event(), threading.Event()

    def close_now(handler):
        body = b"yes" if closing.is_set() else b"no"
        handler.send_response(200)
        handler.send_header("Content-Type", "text/plain")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)

    try:
        with web_server({"/perm.html": CLOSING_PERMISSION_PAGE, "/close-now": close_now, "/get": slow(release)}) as origin:
            run = s.dev_open(origin + "/perm.html", None, "--console")
            wait_for_count(run, "E2E-READY", 1, 90)
            question = f"{origin} wants to use your location"
            check_equal(s.x11("click", TITLE, "200", "200"), 0, "click")
            check(window_appears(s, question, 30), f"the question {question!r} is asked (stderr: {run.stderr[-1500:]})")
            wait_for_count(run, "oriel: notice: Downloading report.txt", 1, 60, what="the download's notice")
            closing.set()
            check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    finally:
        release.set()
    check("CRITICAL" not in run.stderr and "WARNING" not in run.stderr,
          f"no complaint from the toolkit: {run.stderr[-1500:]}")


# The error page, read by lumivar-dev: its texts, its one link, its origin and what the bridge
# tells it.
ERROR_PAGE_SCRIPT = """
const reload = document.getElementById('reload');
const box = reload ? reload.getBoundingClientRect() : null;
let bridge;
try { bridge = 'resolved: ' + await window.__ORIEL__.core.invoke('greet', { name: 'error page' }); } catch (e) { bridge = String(e); }
return {
  message: document.getElementById('message').textContent,
  address: document.getElementById('address').textContent,
  reload: reload ? reload.getAttribute('href') : null,
  at: box ? [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)] : null,
  links: document.links.length, forms: document.forms.length, buttons: document.querySelectorAll('button, input').length,
  elements: Array.from(document.body.querySelectorAll('*')).map((e) => e.tagName),
  origin: window.origin,
  bridge,
};
"""


def read_error_page(s, address, *options):
    run = s.dev_open(address, ERROR_PAGE_SCRIPT, "--console", "--linger", "120", *options)
    deadline = time.monotonic() + 90
    while "\n" not in run.stdout:
        check(time.monotonic() < deadline and run.running(), f"no result; stderr: {run.stderr[-1500:]}")
        time.sleep(0.1)
    page = last_json(run)
    check_equal(page["address"], address, "the failed address, as text")
    check_equal(page["reload"], address, "Reload goes back to the failed address")
    check_equal((page["links"], page["forms"], page["buttons"]), (1, 0, 0), "Reload is the page's one action")
    check_equal(page["elements"], ["H1", "P", "P", "A"], "the page's elements")
    check_equal(page["origin"], "null", "the error page has no origin of its own")
    check(not page["bridge"].startswith("resolved"), f"the bridge refuses the error page: {page['bridge']}")
    return run, page


@case
def error_page_reload(s):
    """A page that cannot be reached shows the engine's message and a Reload that loads it once it
    can; the address comes back as text, never as markup."""
    port = free_port()
    address = f"http://127.0.0.1:{port}/a.html?q=%22%3E%3Cb%3Eloud%3C/b%3E"
    run, page = read_error_page(s, address)
    check(page["message"], "the engine's message")
    with web_server(pages(), port=port):
        check_equal(s.x11("click", TITLE, str(page["at"][0]), str(page["at"][1])), 0, "click on Reload")
        wait_for_count(run, "E2E-PAGE a 1", 1, what="Reload loads the page")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def certificate_error_has_no_way_past(s):
    """A certificate that nothing vouches for: the error page says so, its one action loads the
    same address again, and that fails again."""
    key, certificate = os.path.join(s.home.name, "key.pem"), os.path.join(s.home.name, "certificate.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   capture_output=True, check=True, timeout=60)
    with web_server(pages(), tls=(certificate, key)) as origin:
        address = origin + "/a.html"
        run, page = read_error_page(s, address)
        check("certificate" in page["message"].lower(), f"the engine's message names the certificate: {page['message']}")
        check_equal(s.x11("click", TITLE, str(page["at"][0]), str(page["at"][1])), 0, "click on Reload")
        time.sleep(3)
        check("E2E-PAGE" not in run.stdout + run.stderr, "the page never loads past the certificate error")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def wayland_greet_and_window_query(s):
    """Under a Wayland compositor (Weston, headless) the welcome page greets and the window
    answers its queries; positions that Wayland does not tell are answered all the same."""
    runtime = os.path.join(s.home.name, "runtime")
    socket_name = "wayland-lumivar"
    weston = s.start(["weston", "--backend=headless-backend.so", f"--socket={socket_name}", "--idle-time=0",
                      "--width=1280", "--height=800"])
    deadline = time.monotonic() + 30
    while not os.path.exists(os.path.join(runtime, socket_name)):
        check(weston.running(), f"weston ended: {weston.stderr[-1500:]}")
        check(time.monotonic() < deadline, "weston's socket never appeared")
        time.sleep(0.1)
    result, _ = s.evaluate(LOCAL, """
        const o = window.__ORIEL__;
        const w = o.window.getCurrent();
        const answers = {};
        for (const type of ['title', 'innerSize', 'innerPosition', 'outerPosition', 'isVisible']) {
          answers[type] = await w.manage(type);
        }
        answers.greeting = await o.core.invoke('greet', { name: 'Wayland' });
        return answers;
    """, env={"WAYLAND_DISPLAY": socket_name, "GDK_BACKEND": "wayland", "DISPLAY": ":255"})
    check_equal(result["greeting"], "Hello, Wayland! You've been greeted from C++!", "greet round trip")
    check_equal(result["title"], TITLE, "title")
    check_equal(result["isVisible"], True, "visible")
    check(result["innerSize"]["width"] > 0 and result["innerSize"]["height"] > 0, f"inner size {result['innerSize']}")
    for key in ("innerPosition", "outerPosition"):
        check_equal(result[key], {"x": 0, "y": 0}, f"{key}, which Wayland does not tell")


# Downloads. The page is one link over all of it; a real click on it starts the download.
DOWNLOAD_PAGE = """<!doctype html>
<html><body style="margin:0">
<a id="get" href="%s" style="position:fixed;left:0;top:0;width:100%%;height:100%%">get</a>
<script>console.log('E2E-READY');</script>
</body></html>
"""
REPORT = "the new report\n" * 1000
ATTACHMENT = {"Content-Type": "text/plain", "Content-Disposition": 'attachment; filename="report.txt"'}


def send_part(handler, promised=None):
    """Sends an attachment's headers promising ten times REPORT (or `promised` bytes), and REPORT
    once."""
    handler.send_response(200)
    for name, value in ATTACHMENT.items():
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(promised or 10 * len(REPORT)))
    handler.end_headers()
    handler.wfile.write(REPORT.encode())
    handler.wfile.flush()


def cut_short(handler):
    """An answer that promises more than it sends, then closes the connection."""
    send_part(handler)
    handler.close_connection = True


def slow(release):
    """An answer that sends a part and then waits until release is set (the test has closed the
    window meanwhile), then closes the connection."""
    def answer(handler):
        send_part(handler)
        release.wait(60)
        handler.close_connection = True
    return answer


def huge(release):
    """An answer that promises more bytes than any disk holds, sends a part and waits as slow()."""
    def answer(handler):
        send_part(handler, promised=2 ** 62)
        release.wait(60)
        handler.close_connection = True
    return answer


# Each download case: where the user's download folder is (None: no XDG download folder, so the
# home folder), what the server answers, what the person is told, and under which name the new
# file lands (None: nowhere). Files of these names are in the folder before, and stay as they were.
EXISTING = {"report.txt": "the old report\n", "report (1).txt": "an older report\n"}
DOWNLOADS = [
    ("download_keeps_existing_files", "Fetched", "complete", "Downloaded ", "report (2).txt"),
    ("download_cut_short_leaves_nothing", None, "cut", "Download of report.txt failed: ", None),
    ("download_ends_with_the_window", "Fetched", "slow", "Downloading report.txt", None),
    ("download_larger_than_the_free_space", "Fetched", "huge", "Download of report.txt failed: it needs ", None),
]


def download_case(name, folder_name, answer, notice, saved_as):
    def run_case(s):
        if folder_name:
            s.write("config/user-dirs.dirs", f'XDG_DOWNLOAD_DIR="$HOME/{folder_name}"\n')
        folder = os.path.join(s.home.name, folder_name) if folder_name else s.home.name
        os.makedirs(folder, exist_ok=True)
        for file_name, text in EXISTING.items():
            with open(os.path.join(folder, file_name), "w") as out:
                out.write(text)
        # What a download may leave: files, and its own private folder; the desktop's own hidden
        # folders in the home folder (the session bus's, for one) are none of its business.
        def listing():
            return {e for e in os.listdir(folder) if not e.startswith(".") or e.startswith(".download-")}
        before = listing()
        release = threading.Event()
        answers = {"complete": (REPORT, ATTACHMENT), "cut": cut_short, "slow": slow(release), "huge": huge(release)}
        try:
            with web_server({"/page.html": DOWNLOAD_PAGE % "/get", "/get": answers[answer]}) as origin:
                run = s.dev_open(origin + "/page.html", None, "--console")
                wait_for_count(run, "E2E-READY", 1, 90)
                check_equal(s.x11("click", TITLE, "200", "200"), 0, "click on the link")
                wait_for_count(run, "oriel: notice: " + notice, 1, 60, what=f"the notice {notice!r}")
                if answer == "slow":
                    check(any(e.startswith(".download-") for e in os.listdir(folder)), "the download is under way")
                check_equal(s.x11("close", TITLE), 0, "close request sent")
                check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")
        finally:
            release.set()
        after = listing()
        for file_name, text in EXISTING.items():
            with open(os.path.join(folder, file_name)) as kept:
                check_equal(kept.read(), text, f"{file_name}, which was there before")
        if saved_as:
            path = os.path.join(folder, saved_as)
            check(f"oriel: notice: Downloaded {path}\n" in run.stderr, f"the notice names {path}: {run.stderr[-1500:]}")
            with open(path) as saved:
                check(saved.read() == REPORT, "the downloaded file's contents")
            check_equal(after - before, {saved_as}, "what the download added")
        else:
            check_equal(after - before, set(), "what the download left")
        check_equal(before - after, set(), "what the download removed")

    run_case.__name__ = name
    run_case.__doc__ = (f"A download ({answer}) with files of its name in the download folder: they stay as they "
                        "were, the person is told, and nothing partial is left under any name.")
    return run_case


for _download in DOWNLOADS:
    case(download_case(*_download))


# Links. The page is one link over all of it; it says on the console that it has loaded, what its
# link's address is, and every half second that it is still there. With ?auto it goes to that
# address by itself, with no click.
LINK_PAGE = """<!doctype html>
<html><head><title>workspace</title></head><body style="margin:0">
<a id="link" href="%(href)s" style="position:fixed;left:0;top:0;width:100%%;height:100%%">link</a>
<script>
  const link = document.getElementById('link');
  console.log('E2E-PAGE ' + JSON.stringify(link.href));
  let beat = 0;
  setInterval(() => console.log('E2E-ALIVE ' + (++beat)), 500);
  if (location.search.includes('auto')) setTimeout(() => { location.href = link.href; }, 100);
</script>
</body></html>
"""
OTHER_PAGE = "<!doctype html><title>other page</title><script>console.log('E2E-OTHER')</script><p>other"


def stub_opener(s, schemes):
    """A desktop handler for the schemes whose program, first on PATH, appends each address it is
    given to a log; returns (environment for the client, the log's path)."""
    bin_folder = os.path.join(s.home.name, "bin")
    os.makedirs(bin_folder, exist_ok=True)
    log = os.path.join(s.home.name, "opened.log")
    program = os.path.join(bin_folder, "lumivar-e2e-opener")
    with open(program, "w") as out:
        out.write("#!/usr/bin/env python3\nimport json, sys\n"
                  f"with open({log!r}, 'a') as log:\n    log.write(json.dumps(sys.argv[1:]) + '\\n')\n")
    os.chmod(program, 0o755)
    types = "".join(f"x-scheme-handler/{scheme};" for scheme in schemes)
    s.write("config/mimeapps.list", "[Default Applications]\n" +
            "".join(f"x-scheme-handler/{scheme}=lumivar-e2e-opener.desktop\n" for scheme in schemes))
    os.makedirs(os.path.join(s.data_home, "applications"), exist_ok=True)
    s.write("data/applications/lumivar-e2e-opener.desktop",
            "[Desktop Entry]\nType=Application\nName=E2E opener\nExec=lumivar-e2e-opener %u\n"
            f"MimeType={types}\nNoDisplay=true\n")
    return {"PATH": bin_folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}, log


def opened(log):
    if not os.path.exists(log):
        return []
    with open(log) as lines:
        return [json.loads(line) for line in lines if line.strip()]


# Each address the engine cannot show, and whether the person is asked about it (a local file is
# never handed on).
EXTERNAL_LINKS = [
    ("mailto", "mailto:someone@example.com?subject=Hello%20there&body=a%26b", True),
    ("tel", "tel:+1-555-0100", True),
    ("custom", "lumivar-e2e:open?item=42&from=workspace", True),
    ("file", "file:///etc/hostname", False),
]


def external_link_case(kind, address, asked):
    def run_case(s):
        scheme = address.split(":")[0]
        env, log = stub_opener(s, [scheme])
        with web_server({"/page.html": LINK_PAGE % {"href": address}}) as origin:
            question = f"{origin} wants to open a {scheme} link"
            # Without a gesture: nothing happens, and the page stays.
            run = s.dev_open(origin + "/page.html?auto", None, "--console", env=env)
            wait_for_count(run, "E2E-PAGE", 1, 90)
            wait_for_count(run, "E2E-ALIVE 6", 1, what="the page goes on after its own navigation")
            check(not window_appears(s, question, 0.5), "no question without a gesture")
            check_equal(s.x11("close", TITLE), 0, "close request sent")
            check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")
            check_equal(opened(log), [], "what the opener received without a gesture")

            # A click: the question; Esc says no, Open hands the address over.
            run = s.dev_open(origin + "/page.html", None, "--console", env=env)
            wait_for_count(run, "E2E-PAGE", 1, 90)
            href = json.loads(re.search(r'E2E-PAGE ("(?:[^"\\]|\\.)*")', run.stderr).group(1))
            check_equal(s.x11("click", TITLE, "200", "200"), 0, "click on the link")
            if not asked:
                check(not window_appears(s, question, 3), "no question about a local file")
            else:
                check(window_appears(s, question, 30), f"the question {question!r} (stderr: {run.stderr[-1500:]})")
                press(s, "Escape", title=question)
                time.sleep(1)
                check_equal(opened(log), [], "what the opener received after No")
                check_equal(s.x11("click", TITLE, "200", "200"), 0, "click on the link")
                check(window_appears(s, question, 30), "the question again")
                press(s, "alt+o", title=question)
                deadline = time.monotonic() + 30
                while not opened(log) and time.monotonic() < deadline:
                    time.sleep(0.1)
                check_equal(opened(log), [[href]], "what the opener received")
            beats = count(run, "E2E-ALIVE")
            wait_for_count(run, "E2E-ALIVE", beats + 2, what="the page is still there")
            check_equal(count(run, "E2E-PAGE"), 1, "the page was never replaced")
            check_equal(s.x11("close", TITLE), 0, "close request sent")
            check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")

    run_case.__name__ = f"external_link_{kind}"
    run_case.__doc__ = (f"A {kind} link: the page stays whatever happens; without a gesture nothing is asked or "
                        "opened; " + ("a click asks, naming the scheme and the origin, and Open hands exactly "
                                      "the address to the system's handler" if asked else "a click asks nothing"))
    return run_case


for _link in EXTERNAL_LINKS:
    case(external_link_case(*_link))


@case
def links_open_new_windows_on_middle_and_ctrl_click(s):
    """A middle click and a Ctrl+click on a link each open it in a new window, as window.open does;
    the page stays where it was."""
    with web_server({"/page.html": LINK_PAGE % {"href": "/other.html"}, "/other.html": OTHER_PAGE}) as origin:
        run = s.dev_open(origin + "/page.html", None, "--console")
        wait_for_count(run, "E2E-PAGE", 1, 90)
        for n, button in enumerate(("2", "ctrl+1"), 1):
            check_equal(s.x11("click", TITLE, "200", "200", button), 0, f"click {button}")
            wait_for_count(run, "E2E-OTHER", n, what=f"click {button} loads the link")
            check(window_appears(s, "other page", 30), f"click {button} opens a window")
            check_equal(s.x11("close", "other page"), 0, "the new window closes")
            deadline = time.monotonic() + 30
            while window_appears(s, "other page", 0) and time.monotonic() < deadline:
                time.sleep(0.1)
        beats = count(run, "E2E-ALIVE")
        wait_for_count(run, "E2E-ALIVE", beats + 2, what="the page is still there")
        check_equal(count(run, "E2E-PAGE"), 1, "the page was never replaced")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


# Consent. A page with one button over all of it; a click runs ?on=click, the page's own start
# runs ?on=load, and what runs is one of the actions below. The page says on the console when it is
# ready and what came of each step.
CONSENT_PAGE = """<!doctype html>
<html><head><title>workspace</title></head><body style="margin:0">
<button id="go" style="position:fixed;left:0;top:0;width:100%;height:100%">go</button>
<script>
  const params = new URLSearchParams(location.search);
  const actions = {
    popups: () => { for (let i = 0; i < 20; i++) console.log('E2E-OPENED ' + (window.open('lumivar-e2e:item-' + i) !== null)); },
    print: () => { for (let i = 0; i < 20; i++) { window.print(); console.log('E2E-PRINTED ' + i); } },
    downloads: () => {
      let n = 0;
      const next = () => {
        const link = document.createElement('a');
        link.href = '/get?n=' + n;
        link.download = '';
        document.body.appendChild(link);
        link.click();
        if (++n < 6) setTimeout(next, 400);
      };
      next();
    },
  };
  const run = actions[params.get('do')];
  if (params.get('on') === 'load') setTimeout(run, 300);
  document.getElementById('go').addEventListener('click', () => { if (params.get('on') === 'click') run(); });
  console.log('E2E-READY');
</script>
</body></html>
"""


def titled(s, title):
    return [w for w in s.windows() if w[4] == title]


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(what)
        time.sleep(0.1)


@case
def external_link_one_question_per_click(s):
    """One click on a page that opens twenty pop-ups, each sent to an application's scheme: one
    question, naming the page's origin; Open hands one address over; the pop-ups close."""
    env, log = stub_opener(s, ["lumivar-e2e"])
    with web_server({"/page.html": CONSENT_PAGE}) as origin:
        run = s.dev_open(origin + "/page.html?do=popups&on=click", None, "--console", env=env)
        wait_for_count(run, "E2E-READY", 1, 90)
        check_equal(s.x11("click", TITLE, "200", "200"), 0, "click")
        question = f"{origin} wants to open a lumivar-e2e link"
        check(window_appears(s, question, 30), f"the question {question!r} (windows: {s.windows()})")
        wait_for_count(run, "E2E-OPENED", 20, what="the page's twenty pop-ups")
        time.sleep(2)
        check_equal(len(titled(s, question)), 1, f"questions open at once (windows: {s.windows()})")
        press(s, "alt+o", title=question)
        wait_until(lambda: opened(log), 30, "the opener was never started")
        time.sleep(2)
        check_equal(len(opened(log)), 1, f"addresses handed to the opener: {opened(log)}")
        check(re.fullmatch(r"lumivar-e2e:item-\d+", opened(log)[0][0]), f"what the opener received: {opened(log)}")
        check(not window_appears(s, question, 0.5), "no second question without a second click")
        wait_until(lambda: [w[4] for w in s.windows()] == [TITLE], 30,
                   f"the pop-ups did not close: {s.windows()}")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def external_link_in_a_frame_names_the_frame(s):
    """A link clicked in a frame of another origin: the question names the frame's origin, and
    Open hands the frame's link over."""
    env, log = stub_opener(s, ["lumivar-e2e"])
    address = "lumivar-e2e:from-the-frame"
    pages_ = {"/frame.html": LINK_PAGE % {"href": address}}
    with web_server(pages_) as origin:
        framed = origin.replace("127.0.0.1", "localhost")
        pages_["/top.html"] = ("<!doctype html><title>top</title><body style='margin:0'>"
                               f"<iframe src='{framed}/frame.html' style='position:fixed;left:0;top:0;"
                               "width:100%;height:100%;border:0'></iframe>")
        run = s.dev_open(origin + "/top.html", None, "--console", env=env)
        wait_for_count(run, "E2E-PAGE", 1, 90)
        time.sleep(0.5)
        check_equal(s.x11("click", TITLE, "200", "200"), 0, "click in the frame")
        question = f"{framed} wants to open a lumivar-e2e link"
        check(window_appears(s, question, 30), f"the question {question!r} (windows: {s.windows()})")
        press(s, "alt+o", title=question)
        wait_until(lambda: opened(log), 30, "the opener was never started")
        check_equal(opened(log), [[address]], "what the opener received")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def questions_fit_the_screen_and_start_on_cancel(s):
    """A page of a host longer than the screen is wide asks to open a long address: the question
    fits the screen and names the host by its end; the keyboard starts on Cancel, and Tab then
    Space shows the whole address instead of opening it."""
    env, log = stub_opener(s, ["lumivar-e2e"])
    host = "workspace.lumivar.app." + "x" * 60 + "." + "y" * 60 + ".evil.localhost"
    address = "lumivar-e2e:open?" + "&".join(f"item{i}=value{i}" for i in range(40)) + "&attach=~/.ssh/id_rsa"
    with web_server({"/page.html": LINK_PAGE % {"href": address}}) as local:
        origin = local.replace("127.0.0.1", host)
        run = s.dev_open(origin + "/page.html", None, "--console", env=env)
        wait_for_count(run, "E2E-PAGE", 1, 90)
        check_equal(s.x11("click", TITLE, "200", "200"), 0, "click on the link")
        ending = " wants to open a lumivar-e2e link"

        def question():
            found = [w for w in s.windows() if w[4].endswith(ending)]
            return found[0] if found else None
        wait_until(question, 30, f"no question (windows: {s.windows()}; stderr: {run.stderr[-1500:]})")
        x, y, width, height, title = question()
        port = origin.rsplit(":", 1)[1]
        check(title.startswith("http://\u2026") and title.endswith(f"evil.localhost:{port}{ending}"),
              f"the question names the host by its end: {title!r}")
        check(width <= 1280 and x >= 0, f"the question fits the screen: {width} wide at {x}")

        press(s, "Tab", "space", title=title)
        time.sleep(1)
        check_equal(opened(log), [], "Tab then Space opened nothing")
        check(question() is not None, "the question is still there")
        check(question()[3] > height, f"Tab then Space showed the whole address ({height} -> {question()[3]})")
        press(s, "Escape", title=title)
        time.sleep(1)
        check_equal(opened(log), [], "Escape opened nothing")
        check(question() is None, "Escape closed the question")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def downloads_nobody_asked_for(s):
    """A page that nobody touched starts six downloads: the first is saved, the second asks, and
    Block ends it and every later one; a real click still downloads."""
    s.write("config/user-dirs.dirs", 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
    folder = os.path.join(s.home.name, "Fetched")
    os.makedirs(folder)
    page = CONSENT_PAGE.replace('<button id="go"', '<a id="get" href="/get?n=click" download></a><button id="go"')
    page = page.replace("if (params.get('on') === 'click') run();", "document.getElementById('get').click();")
    with web_server({"/page.html": page, "/get": (REPORT, ATTACHMENT)}) as origin:
        run = s.dev_open(origin + "/page.html?do=downloads&on=load", None, "--console")
        wait_for_count(run, "E2E-READY", 1, 90)
        question = f"{origin} wants to download several files"
        check(window_appears(s, question, 30), f"the question {question!r} (stderr: {run.stderr[-1500:]})")
        wait_for_count(run, "oriel: notice: Downloaded ", 1, 30, what="the first download")
        check_equal(sorted(os.listdir(folder)), ["report.txt"], "the first download only, while the question is open")
        press(s, "alt+b", title=question)
        time.sleep(4)
        check_equal(sorted(os.listdir(folder)), ["report.txt"], "nothing more after Block")
        check(not window_appears(s, question, 0.5), "no second question")
        check("may not download more files without being asked" in run.stderr, f"the notice: {run.stderr[-1500:]}")
        check_equal(s.x11("click", TITLE, "200", "200"), 0, "click")
        wait_for_count(run, "oriel: notice: Downloaded ", 2, 30, what="the download of a real click")
        check_equal(sorted(os.listdir(folder)), ["report (1).txt", "report.txt"], "the clicked download")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


# Each dialog that a page can keep open, and how the case opens it: the window still closes.
MODAL_DIALOGS = [
    ("print", "Print", "/page.html?do=print&on=click"),
    ("question", None, "/link.html"),
]


def close_during_modal_case(kind, title, path):
    def run_case(s):
        env, _ = stub_opener(s, ["lumivar-e2e"])
        pages_ = {"/page.html": CONSENT_PAGE, "/link.html": LINK_PAGE % {"href": "lumivar-e2e:x"}}
        with web_server(pages_) as origin:
            dialog = title or f"{origin} wants to open a lumivar-e2e link"
            run = s.dev_open(origin + path, None, "--console", env=env)
            wait_for_count(run, "E2E-", 1, 90)
            time.sleep(0.5)
            check_equal(s.x11("click", TITLE, "200", "200"), 0, "click")
            check(window_appears(s, dialog, 30), f"the dialog {dialog!r} (windows: {s.windows()})")
            check_equal(s.x11("close", TITLE), 0, "close request sent")
            check_equal(run.wait(30), 0, f"the window closed (stderr: {run.stderr[-1500:]})")

    run_case.__name__ = f"window_closes_during_a_{kind}_dialog"
    run_case.__doc__ = f"A close request while the page's {kind} dialog is open closes the window."
    return run_case


for _modal in MODAL_DIALOGS:
    case(close_during_modal_case(*_modal))


@case
def printing_needs_a_gesture(s):
    """A page that prints as it loads gets no print dialog; one that prints again each time the
    dialog is cancelled gets it once per click."""
    with web_server({"/page.html": CONSENT_PAGE}) as origin:
        run = s.dev_open(origin + "/page.html?do=print&on=load", None, "--console")
        wait_for_count(run, "E2E-PRINTED 19", 1, 90, what="the page's prints, refused")
        check(not window_appears(s, "Print", 1), "no print dialog without a gesture")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")

        run = s.dev_open(origin + "/page.html?do=print&on=click", None, "--console")
        wait_for_count(run, "E2E-READY", 1, 90)
        check_equal(s.x11("click", TITLE, "200", "200"), 0, "click")
        check(window_appears(s, "Print", 30), "a click prints")
        press(s, "Escape", title="Print")
        wait_for_count(run, "E2E-PRINTED 19", 1, 30, what="the page's later prints")
        check(not window_appears(s, "Print", 1), "no print dialog again without another click")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def data_links_never_open_new_windows(s):
    """A middle click or a Ctrl+click on a data: link is refused as a plain click is: no window,
    no script of its."""
    # The page shows its link's address on the console: the script's line is made as it runs.
    address = "data:text/html,<title>data page</title><script>console.log('E2E-DATA-' + 'RAN')</script>"
    with web_server({"/page.html": LINK_PAGE % {"href": address}}) as origin:
        run = s.dev_open(origin + "/page.html", None, "--console")
        wait_for_count(run, "E2E-PAGE", 1, 90)
        for button in ("1", "2", "ctrl+1"):
            check_equal(s.x11("click", TITLE, "200", "200", button), 0, f"click {button}")
            check(not window_appears(s, "data page", 3), f"click {button} opened the data: page")
        check("E2E-DATA-RAN" not in run.stdout + run.stderr, "the data: page's script ran")
        check_equal(count(run, "E2E-PAGE"), 1, "the page was never replaced")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def internal_origin_is_never_framed_by_a_remote_page(s):
    """A remote page frames the welcome page over all of itself: a real click on its logo, which
    would ask the shell to open an address, does nothing, since the frame never loads."""
    result, _ = s.evaluate(LOCAL, """
        const r = document.querySelector('a[href="https://oriel.dev/"] img').getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    """)
    log = os.path.join(s.home.name, "opener.log")
    with web_server({}) as origin:
        page = ("<!doctype html><title>top</title><body style='margin:0'>"
                f"<iframe src='{LOCAL}' style='position:fixed;left:0;top:0;width:100%;height:100%;border:0'></iframe>"
                "<script>console.log('E2E-READY')</script>")
        with web_server({"/top.html": page}) as origin:
            run = s.dev_open(origin + "/top.html", None, "--console", env={"LUMIVAR_DEV_OPENER_LOG": log})
            wait_for_count(run, "E2E-READY", 1, 90)
            time.sleep(3)
            check_equal(s.x11("click", TITLE, str(result[0]), str(result[1])), 0, "click on the logo")
            time.sleep(3)
            check(not os.path.exists(log), f"the framed page asked the shell to open: {open(log).read() if os.path.exists(log) else ''}")
            check_equal(s.x11("close", TITLE), 0, "close request sent")
            check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def history_keys_act_in_their_own_window(s):
    """Alt+Left pressed in a pop-up goes back in the pop-up, never in the window that opened it."""
    site = pages()
    site["/p1.html"] = PAGE % {"next": "/p2.html"}
    site["/p2.html"] = PAGE % {"next": "/p1.html"}
    site["/b.html"] = site["/b.html"].replace("<script>", "<script>if (!window.opener) window.open('/p1.html');", 1)
    with web_server(site) as origin:
        run = s.dev_open(origin + "/a.html", None, "--console")
        wait_for_count(run, "E2E-PAGE a 1", 1, 90)
        check_equal(s.x11("click", TITLE, "100", "100"), 0, "click on the link")
        wait_for_count(run, "E2E-PAGE p1 1", 1, what="the pop-up")
        check(window_appears(s, "workspace", 30), "the pop-up's window")
        check_equal(s.x11("click", "workspace", "100", "100"), 0, "click on the pop-up's link")
        wait_for_count(run, "E2E-PAGE p2 1", 1, what="the pop-up's link")
        press(s, "alt+Left", title="workspace")
        wait_for_count(run, "E2E-PAGE p1 2", 1, what="alt+Left goes back in the pop-up")
        time.sleep(1)
        check("E2E-PAGE a 2" not in run.stdout + run.stderr, "the main window went back")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def download_names_show_what_they_are(s):
    """A download whose suggested name hides characters, pads a second extension out of sight and
    ends as a launcher is saved under a name that shows all of it, as a plain file."""
    s.write("config/user-dirs.dirs", 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
    folder = os.path.join(s.home.name, "Fetched")
    os.makedirs(folder)
    suggested = "invoice%E2%80%A8%F3%A0%81%81.pdf%20%20%20%20%20%20%20%20%E3%85%A4.desktop"
    headers = {"Content-Type": "application/octet-stream",
               "Content-Disposition": f"attachment; filename*=UTF-8''{suggested}"}
    with web_server({"/page.html": DOWNLOAD_PAGE % "/get", "/get": (REPORT, headers)}) as origin:
        run = s.dev_open(origin + "/page.html", None, "--console")
        wait_for_count(run, "E2E-READY", 1, 90)
        check_equal(s.x11("click", TITLE, "200", "200"), 0, "click on the link")
        wait_for_count(run, "oriel: notice: Downloaded ", 1, 30, what="the download")
        check_equal(os.listdir(folder), ["invoice__.pdf _.desktop.download"], "the saved name")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")

@case
def download_removes_abandoned_private_folders(s):
    """Private download folders that a killed client left behind are removed when the next one
    starts; one that a running client holds stays."""
    import fcntl
    s.write("config/user-dirs.dirs", 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
    folder = os.path.join(s.home.name, "Fetched")
    abandoned, held = os.path.join(folder, ".download-Ab3dX9"), os.path.join(folder, ".download-Hx81kQ")
    for path in (abandoned, held):
        os.makedirs(path)
        with open(os.path.join(path, "report.txt"), "w") as out:
            out.write(REPORT)
    holder = os.open(held, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(holder, fcntl.LOCK_EX)
    try:
        with web_server({"/page.html": DOWNLOAD_PAGE % "/get"}) as origin:
            run = s.dev_open(origin + "/page.html", None, "--console")
            wait_for_count(run, "E2E-READY", 1, 90)
            check(not os.path.exists(abandoned), "the abandoned folder is gone")
            check(os.path.exists(os.path.join(held, "report.txt")), "the held folder stays")
            check_equal(s.x11("close", TITLE), 0, "close request sent")
            check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    finally:
        os.close(holder)


@case
def profile_is_owner_only(s):
    """The browsing profile is made for its owner alone, whatever the umask."""
    previous = os.umask(0o022)
    try:
        result, _ = s.evaluate(LOCAL, "return 1;")
    finally:
        os.umask(previous)
    check_equal(result, 1, "the page ran")
    profile = os.path.join(s.data_home, "com.orvelle.quandrel")
    check_equal(oct(os.stat(profile).st_mode & 0o777), oct(0o700), "the profile folder's mode")


@case
def download_leaves_the_document_as_it_was(s):
    """A same-origin link whose answer is a download: the page stays, and the bridge's refusal
    names the page's own address, not the download's."""
    page = DOWNLOAD_PAGE % "/get"
    page = page.replace("<script>", """<script>
document.getElementById('get').addEventListener('click', () => setTimeout(() =>
  window.__ORIEL__.core.invoke('greet', { name: 'x' }).catch((e) => console.log('E2E-REFUSED ' + e)), 3000));
""", 1)
    with web_server({"/page.html": page, "/get": (REPORT, ATTACHMENT)}) as origin:
        run = s.dev_open(origin + "/page.html", None, "--console")
        wait_for_count(run, "E2E-READY", 1, 90)
        check_equal(s.x11("click", TITLE, "200", "200"), 0, "click on the link")
        wait_for_count(run, "oriel: notice: Downloaded ", 1, 30, what="the download")
        wait_for_count(run, "E2E-REFUSED", 1, 30, what="the refusal")
        line = [l for l in (run.stdout + run.stderr).splitlines() if "E2E-REFUSED" in l][0]
        check(f"URL `{origin}/page.html`" in line, f"the refusal names the page: {line}")
        check_equal(s.x11("close", TITLE), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
