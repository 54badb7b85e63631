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


def send_part(handler):
    """Sends an attachment's headers promising ten times REPORT, and REPORT once."""
    handler.send_response(200)
    for name, value in ATTACHMENT.items():
        handler.send_header(name, value)
    handler.send_header("Content-Length", str(10 * len(REPORT)))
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


# Each download case: where the user's download folder is (None: no XDG download folder, so the
# home folder), what the server answers, what the person is told, and under which name the new
# file lands (None: nowhere). Files of these names are in the folder before, and stay as they were.
EXISTING = {"report.txt": "the old report\n", "report (1).txt": "an older report\n"}
DOWNLOADS = [
    ("download_keeps_existing_files", "Fetched", "complete", "Downloaded ", "report (2).txt"),
    ("download_cut_short_leaves_nothing", None, "cut", "Download of report.txt failed: ", None),
    ("download_ends_with_the_window", "Fetched", "slow", "Downloading report.txt", None),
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
        answers = {"complete": (REPORT, ATTACHMENT), "cut": cut_short, "slow": slow(release)}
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


if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
