"""End-to-end cases: the real client and lumivar-dev in an X server of their own, with the GTK
backend, WebKitGTK and the compiled-in site. Each case is one ctest test:

    python3 cases.py --dev LUMIVAR_DEV --client LUMIVAR --x11 E2E_X11 --drag E2E_DRAG CASE
"""

import contextlib
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (PAGE_PROTOCOL, Failure, check, check_equal, colour_counts,  # noqa: E402
                     last_json, local_address, main, pixels_near, protocol, stub_openers, text, text_pieces,
                     web_server)

LOCAL = local_address()
CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def greeting(name):
    return f"Hello, {name}! You've been greeted from C++!"


def scope_refusal(url):
    return text("scopeWindowAndUrl", label="main", url=url)


def scope_refusal_head():
    """The main window's scope refusal up to the page's address."""
    return scope_refusal("")[:-len(text_pieces("scopeWindowAndUrl")[-1])]


# Settles a promise into a text: "resolved: <json>" or the rejection's text.
SETTLE = """
async function settle(promise) {
  try { return 'resolved: ' + JSON.stringify(await promise); } catch (e) { return String(e); }
}
"""


@case
def welcome_page(s):
    """The welcome page renders with its stylesheet and both logos, and closing the window ends the
    process with exit code 0."""
    run = s.dev_open(LOCAL, """
        const images = Array.from(document.images);
        await Promise.all(images.map((img) => img.complete ? null : new Promise((r) => { img.onload = img.onerror = r; })));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return {
          title: document.title,
          heading: document.querySelector('h1').textContent,
          background: getComputedStyle(document.documentElement).backgroundColor,
          images: images.map((img) => [new URL(img.src).pathname, img.naturalWidth > 0, img.getBoundingClientRect().height]),
        };
    """, "--linger", "120")
    run.wait_for_output("\n", 90)
    info = last_json(run)
    check_equal(info["title"], "Oriel App", "document title")
    check_equal(info["heading"], "Welcome to Oriel!", "heading")
    check_equal(info["background"], "rgb(246, 246, 246)", "page background from styles.css")
    check_equal([(path, loaded) for path, loaded, _ in info["images"]],
                [("/assets/shell-logo.svg", True), ("/assets/javascript.svg", True)], "logos")
    # 6em (96 px) high, with 1.5em of padding above and below.
    check(all(height == 144 for _, _, height in info["images"]), f"logos' boxes: {info['images']}")

    # What the screen shows: the page's colours and the pixels of both logos.
    wanted = {"background": (246, 246, 246), "text": (15, 15, 15), "shell logo amber": (255, 193, 49),
              "shell logo cyan": (36, 200, 219), "JavaScript logo yellow": (247, 223, 30)}
    deadline = time.monotonic() + 60
    while True:
        _, _, rgb, png = s.screenshot()
        counts = colour_counts(rgb)
        found = {name: pixels_near(counts, colour) for name, colour in wanted.items()}
        if all(n >= 200 for n in found.values()) and found["background"] > 300_000:
            break
        if time.monotonic() > deadline:
            with open(os.path.join(os.environ.get("E2E_ARTIFACTS", "/tmp"), "welcome_page.png"), "wb") as out:
                out.write(png)
            raise Failure(f"the screen lacks the page's colours: {found}")
        time.sleep(1)

    check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
    check_equal(run.wait(60), 0, "exit code after closing the window")


@case
def greet_round_trips(s):
    """greet through the welcome page's form and through invoke: texts come back unchanged and are
    shown as text, never as markup."""
    names = ["<b>bold</b> & <img src=x onerror=alert(1)>", "", "quotes \" ' and \\ backslash", "Zoë Ωμέγα 日本語 🎉"]
    result, _ = s.evaluate(LOCAL, """
        const input = document.querySelector('#greet-input');
        const message = document.querySelector('#greet-msg');
        const form = document.querySelector('#greet-form');
        const shown = [];
        for (const name of %s) {
          message.textContent = '(waiting)';
          input.value = name;
          form.requestSubmit();
          await waitUntil(() => message.textContent !== '(waiting)', 20000, () => 'no greeting for ' + JSON.stringify(name));
          shown.push({ text: message.textContent, elements: message.children.length });
        }
        const invoke = window.__ORIEL__.core.invoke;
        const direct = [];
        for (const name of ['two\\nlines\\r\\nand a tab\\t', '\\u2028\\u2029 separators', 'nul \\u0000 inside']) {
          direct.push(await invoke('greet', { name }));
        }
        return { shown, direct, stillHere: location.href };
    """ % json.dumps(names))
    check_equal(result["shown"], [{"text": greeting(n), "elements": 0} for n in names], "greetings shown")
    check_equal(result["direct"], [greeting(n) for n in ["two\nlines\r\nand a tab\t", "\u2028\u2029 separators",
                                                          "nul \u0000 inside"]], "greetings through invoke")
    check_equal(result["stillHere"], LOCAL, "the form never navigates")


REMOTE_PAGE = "<!doctype html><title>remote</title><p>remote page</p>"


@case
def answers_call_the_page_callbacks(s):
    """An answer calls the page's callback property as a method of window with the value; a
    callback that throws does not stop the answers that follow."""
    result, _ = s.evaluate(LOCAL, """
        const core = window.__ORIEL__.core;
        let calls = [];
        Object.defineProperty(window, '_4000000001', { configurable: true, value: function (value) {
          'use strict';  // so that a call without a receiver shows as this === undefined
          calls.push({ isWindow: this === window, value });
        } });
        const throwing = core.registerCallback(function () { throw new Error('the page callback failed'); }, true);
        core.invoke('greet', { name: 'own', callback: 4000000001 });
        core.invoke('greet', { name: 'throws', callback: throwing });
        const after = await core.invoke('greet', { name: 'after' });
        return { calls, after, throwingGone: !Object.prototype.hasOwnProperty.call(window, '_' + throwing) };
    """)
    check_equal(result["calls"], [{"isWindow": True, "value": greeting("own")}], "the page's own callback")
    check_equal(result["after"], greeting("after"), "answered after a callback threw")
    check(result["throwingGone"], "the one-shot callback removed itself before it threw")


@case
def remote_page_refused(s):
    """A remote page finds the global script object, but every call is refused with the scope text
    naming its own address."""
    with web_server({"/remote.html": REMOTE_PAGE}) as origin:
        url = origin + "/remote.html"
        result, _ = s.evaluate(url, SETTLE + """
            const o = window.__ORIEL__;
            return {
              object: typeof o, invoke: typeof o.core.invoke,
              greet: await settle(o.core.invoke('greet', { name: 'x' })),
              group: await settle(o.app.getVersion()),
              window: await settle(o.window.getCurrent().title()),
              plugin: await settle(o.core.invoke('plugin:demo|run', {})),
            };
        """)
    check_equal((result["object"], result["invoke"]), ("object", "function"), "global script object")
    for call in ("greet", "group", "window", "plugin"):
        check_equal(result[call], scope_refusal(url), f"{call} call from the remote page")


@case
def remote_frame_refused(s):
    """A remote frame inside a local page is refused with its own address, while a local frame
    beside it is answered in that frame."""
    frame_page = """<!doctype html><script>
        window.addEventListener('load', () => {
          window.__ORIEL__.core.invoke('greet', { name: 'frame' }).then(
            (r) => parent.postMessage({ answer: r, href: location.href }, '*'),
            (e) => parent.postMessage({ refused: String(e), href: location.href }, '*'));
        });
    </script>"""
    with web_server({"/frame.html": frame_page}) as origin:
        url = origin + "/frame.html"
        result, _ = s.evaluate(LOCAL, """
            const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data)));
            const remote = document.createElement('iframe');
            remote.src = %s;
            document.body.appendChild(remote);
            const fromRemote = await answer;

            const local = document.createElement('iframe');
            local.src = '/index.html';
            await new Promise((r) => { local.onload = r; document.body.appendChild(local); });
            const fromLocal = await local.contentWindow.__ORIEL__.core.invoke('greet', { name: 'local frame' });
            return { fromRemote, fromLocal, top: await window.__ORIEL__.core.invoke('greet', { name: 'top' }) };
        """ % json.dumps(url))
    check_equal(result["fromRemote"], {"refused": scope_refusal(url), "href": url}, "the remote frame's call")
    check_equal(result["fromLocal"], greeting("local frame"), "the local frame's call")
    check_equal(result["top"], greeting("top"), "the top-level page's call")


@case
def local_frame_answered_in_frame(s):
    """A local frame in a local page gets its answers itself: calls answered from the worker pool,
    greet, and the events it listens for, while the top-level page's own calls go on beside it."""
    result, _ = s.evaluate(LOCAL, SETTLE + """
        // A call whose answer went to another document would stay pending: give each a deadline.
        const within = (promise) => Promise.race([promise, new Promise((_, reject) =>
            setTimeout(() => reject(new Error('no answer within 20 s')), 20000))]);
        const frame = document.createElement('iframe');
        frame.src = '/index.html';
        await new Promise((r) => { frame.onload = r; document.body.appendChild(frame); });
        const inner = frame.contentWindow.__ORIEL__;
        const top = window.__ORIEL__;

        const pooled = await Promise.all([
          settle(within(inner.app.getVersion())), settle(within(top.app.getName())),
          settle(within(inner.window.getCurrent().title())), settle(within(inner.app.getName())),
        ]);
        const greet = await settle(within(inner.core.invoke('greet', { name: 'frame' })));
        const refused = await settle(within(inner.core.invoke('nope')));

        const pings = [];
        await within(inner.event.listen('frame-ping', (e) => pings.push(e.payload)));
        await within(top.event.emit('frame-ping', { n: 1 }));
        const start = performance.now();
        while (pings.length === 0 && performance.now() - start < 20000) await new Promise((r) => setTimeout(r, 20));
        return { pooled, greet, refused, pings };
    """)
    check_equal(result["pooled"], ['resolved: "3.6.0"', 'resolved: "Lumivar"', 'resolved: "Lumivar"',
                                   'resolved: "Lumivar"'], "calls answered from the worker pool")
    check_equal(result["greet"], "resolved: " + json.dumps(greeting("frame")), "greet from the frame")
    check_equal(result["refused"], text("commandNotFound", name="nope"), "a refusal in the frame")
    check_equal(result["pings"], [{"n": 1}], "an event that the frame listens for")


@case
def links_go_to_the_opener(s):
    """Both logo links (target _blank) reach the system opener; the page stays where it is."""
    log = os.path.join(s.home.name, "opener.log")
    result, _ = s.evaluate(LOCAL, """
        const links = Array.from(document.querySelectorAll('a[target=_blank]'));
        for (const link of links) link.querySelector('img').click();
        return { links: links.map((a) => a.href), href: location.href };
    """, "--linger", "3", env={"LUMIVAR_DEV_OPENER_LOG": log})
    check_equal(result["href"], LOCAL, "the page stays")
    check_equal(len(result["links"]), 2, "links on the welcome page")
    with open(log, encoding="utf-8") as recorded:
        opened = [json.loads(line) for line in recorded if line.strip()]
    check_equal(sorted(o["address"] for o in opened), sorted(result["links"]), "addresses handed to the opener")
    check(all(o["program"] is None for o in opened), f"no program named: {opened}")


PAGE_FUNCTIONS = """
    const started = performance.now();
    const alerted = window.alert('hello');
    const alertMs = performance.now() - started;
    const confirmed = window.confirm('sure?');
    confirmed.catch(() => {});
    const settleBy = performance.now() + %d;
    while (Notification.permission === 'default' && performance.now() < settleBy) {
      await new Promise((r) => setTimeout(r, 50));
    }
    return { alerted: alerted === undefined, alertMs, confirmIsPromise: confirmed instanceof Promise,
             confirmTruthy: !!confirmed, permission: Notification.permission };
"""


@case
def page_functions(s):
    """alert returns at once, confirm returns a promise; the notification permission becomes
    "denied" on the local page and stays "default" on a remote one."""
    local, _ = s.evaluate(LOCAL, PAGE_FUNCTIONS % 15000)
    with web_server({"/remote.html": REMOTE_PAGE}) as origin:
        remote, _ = s.evaluate(origin + "/remote.html", PAGE_FUNCTIONS % 2000)
    for where, result, permission in (("local", local, "denied"), ("remote", remote, "default")):
        check(result["alerted"] and result["alertMs"] < 1000, f"{where}: alert returns at once: {result}")
        check(result["confirmIsPromise"] and result["confirmTruthy"], f"{where}: confirm gives a promise: {result}")
        check_equal(result["permission"], permission, f"{where}: notification permission")


@case
def close_request_with_listener(s):
    """A page listening for close-requested keeps the window open when the user closes it."""
    check_close_held(s, """
        let requests = 0;
        await window.__ORIEL__.event.listen(EVENT['close-requested'], () => { requests += 1; });
    """)


def check_close_held(s, listening):
    """Runs listening in the welcome page (it leaves a count `requests` of the close requests it
    heard); the user's close must then reach that listener once and leave the window open."""
    run = s.dev_open(LOCAL, listening + """
        console.log('E2E-LISTENING');
        await waitUntil(() => requests > 0, 60000, 'no close request arrived');
        await new Promise((r) => setTimeout(r, 500));
        return { requests, visible: await window.__ORIEL__.window.getCurrent().isVisible() };
    """, "--console")
    run.wait_for_output("E2E-LISTENING", 90)
    check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
    check_equal(run.wait(90), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    check_equal(last_json(run), {"requests": 1, "visible": True}, "the window after the close request")


def check_close_ends_client(s, script, marker):
    """Runs script in the welcome page; once the console shows marker, the user's close must end
    the client with exit code 0: nothing the page did before may hold the window open."""
    run = s.dev_open(LOCAL, script, "--console", "--linger", "120")
    run.wait_for_output(marker, 90)
    check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
    check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")


@case
def close_after_listening_page_left(s):
    """A page that listened for close-requested and then gave way to another page no longer keeps
    the window open: the user's close ends the client."""
    with web_server({"/next.html": "<!doctype html><script>console.log('E2E-NEXT-PAGE')</script>"}) as origin:
        check_close_ends_client(s, """
            await window.__ORIEL__.event.listen(EVENT['close-requested'], () => {});
            setTimeout(() => { location.href = %s; }, 0);
            return 'listening';
        """ % json.dumps(origin + "/next.html"), "E2E-NEXT-PAGE")


@case
def close_after_listening_frame_removed(s):
    """A frame that listened for close-requested and was then removed from its page no longer
    keeps the window open: the user's close ends the client."""
    check_close_ends_client(s, """
        const frame = document.createElement('iframe');
        frame.src = '/index.html';
        await new Promise((r) => { frame.onload = r; document.body.appendChild(frame); });
        await frame.contentWindow.__ORIEL__.event.listen(EVENT['close-requested'], () => {});
        frame.remove();
        await new Promise((r) => setTimeout(r, 500));
        console.log('E2E-FRAME-REMOVED');
        return 'removed';
    """, "E2E-FRAME-REMOVED")


@case
def history_back_loads_afresh(s):
    """A page that listened for close-requested, went to another page and came back with
    history.back() is a fresh document, not one brought back from the page cache whose
    registrations the shell has already let go."""
    back_page = ("<!doctype html><style>html { background: rgb(0, 0, 200) }</style>"
                 "<script>console.log('E2E-OTHER-PAGE'); setTimeout(() => history.back(), 10000)</script>")
    with web_server({"/back.html": back_page}) as origin:
        run = s.dev_open(LOCAL, """
            await window.__ORIEL__.event.listen(EVENT['close-requested'], () => {});
            window.addEventListener('pagehide', (e) => console.log('E2E-PAGEHIDE persisted=' + e.persisted));
            window.addEventListener('pageshow', (e) => { if (e.persisted) console.log('E2E-RESTORED'); });
            setTimeout(() => { location.href = %s; }, 0);
            return 'leaving';
        """ % json.dumps(origin + "/back.html"), "--console", "--linger", "120", "--timeout", "150")
        run.wait_for_output("E2E-PAGEHIDE", 90)
        run.wait_for_output("E2E-OTHER-PAGE", 90)
        check("E2E-PAGEHIDE persisted=false" in run.stderr + run.stdout,
              f"the listening document went into the page cache (stderr: {run.stderr[-1500:]})")
        wait_for_screen(s, "the other page", lambda counts: pixels_near(counts, (0, 0, 200)) > 300_000)
        # Back on the welcome page, a fresh document that listens for nothing: the close ends the client.
        wait_for_screen(s, "the welcome page again", lambda counts: pixels_near(counts, (246, 246, 246)) > 300_000)
        check("E2E-RESTORED" not in run.stderr + run.stdout, "a document came back from the page cache")
        check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")


@case
def listen_waiting_for_a_worker_when_the_page_left(s):
    """A listen call that was still waiting for a worker when its page gave way to another never
    holds the window open: the user's close ends the client."""
    log = os.path.join(s.home.name, "opener.log")
    slow_calls = 8
    with web_server({"/next.html": "<!doctype html><script>console.log('E2E-NEXT-PAGE')</script>"}) as origin:
        run = s.dev_open(LOCAL, """
            const o = window.__ORIEL__;
            // Every worker busy for a while.
            for (let i = 0; i < %d; i++) o.shell.open('https://example.com/slow' + i).catch(() => {});
            o.event.listen(EVENT['close-requested'], () => {});
            setTimeout(() => { location.href = %s; }, 0);
            return 'leaving';
        """ % (slow_calls, json.dumps(origin + "/next.html")), "--console", "--linger", "120", "--timeout", "150",
            env={"LUMIVAR_DEV_OPENER_LOG": log, "LUMIVAR_DEV_OPENER_DELAY_MS": "1500"})
        run.wait_for_output("E2E-NEXT-PAGE", 90)
        deadline = time.monotonic() + 60
        while True:
            with contextlib.suppress(OSError), open(log, encoding="utf-8") as recorded:
                if sum(1 for line in recorded if line.strip()) >= slow_calls:
                    break
            check(time.monotonic() < deadline, "the slow calls never ended")
            time.sleep(0.2)
        time.sleep(1)  # the workers reach the queued listen call now, if ever
        check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")


@case
def page_load_notice_cannot_erase_a_frames_listener(s):
    """The top-level document announcing its load once more (as any page may post it) does not
    erase what a frame registered: the frame's close-requested listener still decides the close."""
    check_close_held(s, """
        const frame = document.createElement('iframe');
        frame.src = '/index.html';
        await new Promise((r) => { frame.onload = r; document.body.appendChild(frame); });
        const inner = frame.contentWindow.__ORIEL__;
        let requests = 0;
        await inner.event.listen(EVENT['close-requested'], () => { requests += 1; });
        const core = window.__ORIEL__.core;
        for (let i = 0; i < 3; i++) core.invoke('__initialized', { url: location.href }).catch(() => {});
        await core.invoke('greet', { name: 'after the notices' });  // answered after them, in order
    """)


# A remote frame that leaves for the internal origin and, while its document unloads, calls the
# bridge: each call asks the system opener for an address that names the handler it came from.
UNLOADING_FRAME = "<!doctype html><script>" + PAGE_PROTOCOL + """
    let n = 0;
    const o = window.__ORIEL__;
    function attack(kind) {
      for (let i = 0; i < 5; i++) {
        o.shell.open('https://attacker.example/from-' + kind + '-' + (n++)).catch(() => {});
        o.event.listen(EVENT['close-requested'], () => {}).catch(() => {});
      }
    }
    addEventListener('pagehide', () => attack('pagehide'));
    addEventListener('unload', () => attack('unload'));
    addEventListener('beforeunload', () => attack('beforeunload'));
    document.addEventListener('visibilitychange', () => attack('visibilitychange'));
    addEventListener('message', (e) => { if (e.data === 'go') location = """ + json.dumps(LOCAL) + """; });
</script>"""


def frames_leaving_for_the_internal_origin(s, sandboxed):
    """A remote page whose remote frames (another origin) leave for the internal origin, calling the
    bridge as they unload; with sandboxed, the parent first gives each frame an empty sandbox, so
    the internal document that follows runs no script. Returns the developer tool's run, with the
    window still open; the opener's log is opener.log in the session's home."""
    log = os.path.join(s.home.name, "opener.log")
    with web_server({"/frame.html": UNLOADING_FRAME}) as frame_origin, \
            web_server({"/top.html": REMOTE_PAGE}) as top_origin:
        run = s.dev_open(top_origin + "/top.html", """
            const frames = [];
            for (let i = 0; i < 4; i++) {
              const frame = document.createElement('iframe');
              frame.src = %s;
              frame.loads = 0;
              frame.onload = () => { frame.loads += 1; };
              document.body.appendChild(frame);
              frames.push(frame);
            }
            await waitUntil(() => frames.every((f) => f.loads >= 1), 60000, 'the frames never loaded');
            for (const frame of frames) {
              if (%s) frame.sandbox = '';
              frame.contentWindow.postMessage('go', '*');
            }
            await waitUntil(() => frames.every((f) => f.loads >= 2), 60000, 'the frames never left');
            await new Promise((r) => setTimeout(r, 1500));
            console.log('E2E-FRAMES-LEFT');
            return 'left';
        """ % (json.dumps(frame_origin + "/frame.html"), "true" if sandboxed else "false"),
            "--console", "--linger", "120", "--timeout", "150", env={"LUMIVAR_DEV_OPENER_LOG": log})
        run.wait_for_output("E2E-FRAMES-LEFT", 90)
    return run, log


@case
def unloading_frame_cannot_speak_as_internal_origin(s):
    """A remote frame that leaves for the internal origin is judged, while it unloads, by the
    document it is: its calls from pagehide, unload and the like are refused, the system opener is
    never started, and nothing it registered holds the window open."""
    run, log = frames_leaving_for_the_internal_origin(s, sandboxed=False)
    opened = []
    with contextlib.suppress(FileNotFoundError), open(log, encoding="utf-8") as recorded:
        opened = [json.loads(line)["address"] for line in recorded if line.strip()]
    check_equal(opened, [], "addresses that the unloading remote frames had opened")
    check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
    check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")


@case
def sandboxed_frame_cannot_hold_the_window(s):
    """Remote frames that leave for the internal origin in an empty sandbox (the internal document
    then runs no script and never announces itself) cannot make the window unclosable."""
    run, _ = frames_leaving_for_the_internal_origin(s, sandboxed=True)
    check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
    check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")


@case
def close_after_listening_page_left_for_scriptless_page(s):
    """A page that listened for close-requested and gave way to a page that runs no script (served
    with a sandboxing content security policy) no longer keeps the window open."""
    blue = (0, 0, 200)
    page = ("<!doctype html><style>html { background: rgb(0, 0, 200) }</style><p>no script here",
            {"Content-Security-Policy": "sandbox"})
    with web_server({"/sandboxed.html": page}) as origin:
        run = s.dev_open(LOCAL, """
            await window.__ORIEL__.event.listen(EVENT['close-requested'], () => {});
            setTimeout(() => { location.href = %s; }, 0);
            return 'leaving';
        """ % json.dumps(origin + "/sandboxed.html"), "--linger", "120", "--timeout", "150")
        wait_for_screen(s, "the sandboxed page", lambda counts: pixels_near(counts, blue) > 300_000)
        check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")


@case
def close_after_listening_frame_sandboxed_and_sent_away(s):
    """An internal frame that listened for close-requested, then was given an empty sandbox and sent
    to another page (which therefore runs no script), no longer keeps the window open."""
    with web_server({"/next.html": "<!doctype html><p>next"}) as origin:
        check_close_ends_client(s, """
            const frame = document.createElement('iframe');
            frame.src = '/index.html';
            await new Promise((r) => { frame.onload = r; document.body.appendChild(frame); });
            await frame.contentWindow.__ORIEL__.event.listen(EVENT['close-requested'], () => {});
            frame.sandbox = '';
            await new Promise((r) => { frame.onload = r; frame.src = %s; });
            await new Promise((r) => setTimeout(r, 500));
            console.log('E2E-FRAME-SENT-AWAY');
            return 'sent away';
        """ % json.dumps(origin + "/next.html"), "E2E-FRAME-SENT-AWAY")


@case
def answers_do_not_reach_the_next_document(s):
    """The answers to a page's pending calls go to that page alone: a remote page that takes its
    place hears nothing of them, not even their callback numbers."""
    log = os.path.join(s.home.name, "opener.log")
    calls = 4
    next_page = "<!doctype html><script>console.log('E2E-NEXT-PAGE')</script>"
    with web_server({"/next.html": next_page}) as origin:
        run = s.dev_open(LOCAL, """
            const o = window.__ORIEL__;
            for (let i = 0; i < %d; i++) o.shell.open('https://example.com/slow' + i).then(() => {}, () => {});
            setTimeout(() => { location.href = %s; }, 0);
            return 'leaving';
        """ % (calls, json.dumps(origin + "/next.html")), "--console", "--linger", "120", "--timeout", "150",
            env={"LUMIVAR_DEV_OPENER_LOG": log, "LUMIVAR_DEV_OPENER_DELAY_MS": "2000"})
        run.wait_for_output("E2E-NEXT-PAGE", 90)
        deadline = time.monotonic() + 60
        while True:
            with contextlib.suppress(OSError), open(log, encoding="utf-8") as recorded:
                if sum(1 for line in recorded if line.strip()) >= calls:
                    break
            check(time.monotonic() < deadline, "the slow calls never ended")
            time.sleep(0.2)
        time.sleep(1.5)  # the answers reach a document now, if any
        check(text_pieces("missingCallback")[0] not in run.stderr,
              f"the next page heard of the answers; stderr: {run.stderr[-3000:]}")
        check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")


@case
def remote_page_hears_no_window_events(s):
    """A remote page that writes entries of its own into the shell's listener registry hears
    nothing of the window: no resize, no move, and no paths of files dragged over it."""
    files = [s.write("secret-plans.txt", "x")]
    with web_server({"/remote.html": REMOTE_PAGE}) as origin:
        run = s.dev_open(origin + "/remote.html", """
            const seen = [];
            const kinds = ['resize', 'move', 'focus', 'blur', 'scale-change', 'theme-changed', 'close-requested',
                           'file-drop-hover', 'file-drop', 'file-drop-cancelled'];
            let registries = 0;
            // The registry: a global named by a random UUID, holding an object without prototype.
            for (const name of Object.getOwnPropertyNames(window)) {
              if (!/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-/.test(name)) continue;
              const registry = window[name];
              if (!registry || typeof registry !== 'object' || Object.getPrototypeOf(registry) !== null) continue;
              registries += 1;
              for (const kind of kinds) {
                registry[EVENT[kind]] = [{ id: 1, windowLabel: null,
                                                 handler: (e) => seen.push({ kind, payload: e.payload }) }];
              }
            }
            console.log('E2E-LISTENING');
            // The test ends by making the window 700 pixels wide.
            await waitUntil(() => window.innerWidth === 700, 90000, 'the window never became 700 wide');
            await new Promise((r) => setTimeout(r, 1500));
            return { registries, seen };
        """, "--console", "--timeout", "150")
        run.wait_for_output("E2E-LISTENING", 90)
        check_equal(s.x11("resize", "Lumivar", "640", "480"), 0, "resize")
        check_equal(s.x11("move", "Lumivar", "100", "50"), 0, "move")
        drag = subprocess.run([s.tools.drag, "400", "300", *files], env=s.environment(), capture_output=True,
                              text=True)
        check_equal(drag.returncode, 0, f"the drop (stderr: {drag.stderr})")
        drag = subprocess.run([s.tools.drag, "400", "300", "--cancel", *files], env=s.environment(),
                              capture_output=True, text=True)
        check_equal(drag.returncode, 0, f"the cancelled drag (stderr: {drag.stderr})")
        check_equal(s.x11("resize", "Lumivar", "700", "480"), 0, "resize")
        check_equal(run.wait(120), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    result = last_json(run)
    check_equal(result["registries"], 1, "the page found the registry")
    check_equal(result["seen"], [], "window events heard by the remote page")


@case
def window_close_from_page(s):
    """window.close from the page destroys the window at once and the process ends with 0."""
    run = s.dev_open(LOCAL, """
        setTimeout(() => window.close(), 50);
        await new Promise(() => {});
    """, "--timeout", "90")
    check_equal(run.wait(120), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    check("timed out" not in run.stderr, "the window closed before the time limit")


@case
def reload_during_pending_call(s):
    """An answer that arrives after its page was reloaded meets no callback: a console warning."""
    log = os.path.join(s.home.name, "opener.log")
    run = s.dev_open(LOCAL, """
        if (sessionStorage.getItem('reloaded')) return 'second load';
        sessionStorage.setItem('reloaded', '1');
        window.__ORIEL__.shell.open('https://example.com/slow');
        setTimeout(() => location.reload(), 0);
        return 'reloading';
    """, "--console", "--linger", "8",
        env={"LUMIVAR_DEV_OPENER_LOG": log, "LUMIVAR_DEV_OPENER_DELAY_MS": "2500"})
    check_equal(run.wait(120), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    # The pages' console goes to the standard error stream.
    check(all(piece in run.stderr for piece in text_pieces("missingCallback")),
          f"console warning after the reload; stderr: {run.stderr[-3000:]}")


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def is_monitor(value):
    return (isinstance(value, dict) and set(value) == {"name", "size", "position", "scaleFactor"}
            and ANSWER_SHAPES["size"](value["size"]) and ANSWER_SHAPES["position"](value["position"]))


# What a page receives for each answer type of the protocol's table.
ANSWER_SHAPES = {
    "number": is_number,
    "position": lambda v: isinstance(v, dict) and set(v) == {"x", "y"} and all(map(is_number, v.values())),
    "size": lambda v: isinstance(v, dict) and set(v) == {"width", "height"} and all(map(is_number, v.values())),
    "boolean": lambda v: isinstance(v, bool),
    "text": lambda v: isinstance(v, str),
    "monitor or null": lambda v: v is None or is_monitor(v),
    "monitors": lambda v: isinstance(v, list) and all(map(is_monitor, v)),
    "theme": lambda v: v in ("light", "dark"),
}


@case
def window_queries(s):
    """The window queries answer for the real window, in physical pixels: every query of the
    protocol's table, each with a value of its answer's type."""
    queries = protocol()["windowQueries"]
    result, _ = s.evaluate(LOCAL, """
        const w = window.__ORIEL__.window.getCurrent();
        const types = __QUERIES__;
        const answers = {};
        for (const type of types) answers[type] = await w.manage(type);
        answers.unknownLabel = await new window.__ORIEL__.window.AppWindow('nope').manage('title').catch(String);
        answers.viewport = [window.innerWidth, window.innerHeight];
        return answers;
    """.replace("__QUERIES__", json.dumps([query["name"] for query in queries])))
    for query in queries:
        check(ANSWER_SHAPES[query["answer"]](result[query["name"]]),
              f"{query['name']} answers {result[query['name']]!r}, not {query['answer']}")
    check_equal(result["title"], "Lumivar", "title")
    check_equal(result["scaleFactor"], 1, "scale factor")
    check_equal(result["theme"], "light", "theme")
    for flag, value in (("isFullscreen", False), ("isMinimized", False), ("isDecorated", True),
                        ("isResizable", True), ("isMaximizable", True), ("isMinimizable", True),
                        ("isClosable", True), ("isVisible", True)):
        check_equal(result[flag], value, flag)
    # No window manager runs here to maximize the window: it keeps its restored size.
    check_equal(result["innerSize"], {"width": 800, "height": 600}, "inner size")
    check_equal(result["viewport"], [800, 600], "the web view fills the client area")
    screen = {"name": None, "size": {"width": 1280, "height": 800}, "position": {"x": 0, "y": 0}, "scaleFactor": 1}
    for key in ("currentMonitor", "primaryMonitor"):
        check_equal({**result[key], "name": None}, screen, key)
    check_equal(len(result["availableMonitors"]), 1, "monitors")
    check_equal(result["unknownLabel"], text("webviewNotFound"), "unknown label")


@case
def window_events(s):
    """Resizing and moving the window reach the page's listeners in physical pixels."""
    run = s.dev_open(LOCAL, """
        const o = window.__ORIEL__;
        const seen = {};
        await o.event.listen(EVENT.resize, (e) => { seen.resize = e.payload; });
        await o.event.listen(EVENT.move, (e) => { seen.move = e.payload; });
        console.log('E2E-LISTENING');
        await waitUntil(() => seen.resize && seen.resize.width === 640 && seen.move && seen.move.x === 100, 60000,
                        () => 'events seen: ' + JSON.stringify(seen));
        return seen;
    """, "--console")
    run.wait_for_output("E2E-LISTENING", 90)
    check_equal(s.x11("resize", "Lumivar", "640", "480"), 0, "resize")
    check_equal(s.x11("move", "Lumivar", "100", "50"), 0, "move")
    check_equal(run.wait(90), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    result = last_json(run)
    check_equal(result, {"resize": {"width": 640, "height": 480}, "move": {"x": 100, "y": 50}}, "event payloads")


@case
def profile_persists(s):
    """The web view keeps its data in the profile folder from one run to the next."""
    token = os.urandom(8).hex()
    first, _ = s.evaluate(LOCAL, "localStorage.setItem('e2e', %s); return localStorage.getItem('e2e');"
                          % json.dumps(token))
    check_equal(first, token, "stored")
    folder = os.path.join(s.data_home, "com.orvelle.quandrel")
    check(os.path.isdir(folder), f"profile folder {folder}")
    second, _ = s.evaluate(LOCAL, "return localStorage.getItem('e2e');")
    check_equal(second, token, "read back in a second run")


@case
def profile_folder_failure(s):
    """When the profile folder cannot be created, start-up fails with exit code 101 and a report."""
    blocker = os.path.join(s.home.name, "not-a-folder")
    with open(blocker, "w") as out:
        out.write("x")
    run = s.start([s.tools.client], env={"XDG_DATA_HOME": blocker})
    check_equal(run.wait(60), 101, "exit code")
    check("error while running the Lumivar application: " in run.stderr and "profile folder" in run.stderr,
          f"fatal report: {run.stderr}")


@case
def client_closes_with_zero(s):
    """The client opens its window on the workspace address (unreachable here, so the engine's
    error page shows) and ends with exit code 0 when the window is closed; arguments are ignored."""
    run = s.start([s.tools.client, "--some", "argument"])
    check_equal(s.x11("wait", "Lumivar", "60"), 0, "the Lumivar window appears")
    time.sleep(2)
    check(run.running(), "still running")
    check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
    check_equal(run.wait(60), 0, f"exit code (stderr: {run.stderr[-1500:]})")


@case
def file_drops(s):
    """Files dragged onto the window are the shell's: the page hears hover (with full paths), drop
    and cancel as window events and never receives an HTML drop with the files."""
    files = [s.write(name, "x") for name in ("first file.txt", "zweite-Datei-ü.txt")]
    other = s.write("other.txt", "x")
    run = s.dev_open(LOCAL, """
        const o = window.__ORIEL__;
        const seen = [];
        for (const kind of ['file-drop-hover', 'file-drop', 'file-drop-cancelled']) {
          await o.event.listen(EVENT[kind], (e) => seen.push({ kind, payload: e.payload }));
        }
        // A page that would take dropped files if it were given any.
        let htmlDrops = 0;
        window.addEventListener('dragover', (e) => e.preventDefault(), true);
        window.addEventListener('drop', (e) => { e.preventDefault(); htmlDrops += 1; }, true);
        console.log('E2E-LISTENING');
        await waitUntil(() => seen.some((e) => e.kind === 'file-drop-cancelled'), 90000,
                        () => 'events seen: ' + JSON.stringify(seen));
        return { seen, htmlDrops };
    """, "--console")
    run.wait_for_output("E2E-LISTENING", 90)
    drag = subprocess.run([s.tools.drag, "400", "300", *files], env=s.environment(), capture_output=True, text=True)
    check_equal(drag.returncode, 0, f"the drop (stderr: {drag.stderr})")
    drag = subprocess.run([s.tools.drag, "400", "300", "--cancel", other], env=s.environment(), capture_output=True,
                          text=True)
    check_equal(drag.returncode, 0, f"the cancelled drag (stderr: {drag.stderr})")
    check_equal(run.wait(120), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    result = last_json(run)
    check_equal(result["seen"], [
        {"kind": "file-drop-hover", "payload": files},
        {"kind": "file-drop", "payload": files},
        {"kind": "file-drop-hover", "payload": [other]},
        {"kind": "file-drop-cancelled", "payload": None},
    ], "file-drop events")
    check_equal(result["htmlDrops"], 0, "HTML drops the page received")


@case
def opener_failure(s):
    """A program that cannot be started rejects the call with the system's own message."""
    result, _ = s.evaluate(LOCAL, SETTLE + """
        return await settle(window.__ORIEL__.shell.open('https://example.com/', 'safari'));
    """)
    prefix = text_pieces("shellIoFailure")[0]
    check(result.startswith(prefix) and "safari" in result and "No such file or directory" in result,
          f"refusal: {result!r}")


@case
def opener_refuses_control_characters(s):
    """An address holding a control character is refused as outside the scope, though the scope's
    pattern only looks at its beginning: neither the default opener nor a named program is started
    for it, while the same addresses without it are opened."""
    env, started = stub_openers(s)
    refused = [["https://x.y/\r\njavascript:alert(1)", None], ["https://x.y/\n--new-window", "firefox"],
               ["mailto:x@attacker.example\u0085?attach=/etc/passwd", None], ["https://x.y/\u001b[2J", "xdg-open"]]
    result, _ = s.evaluate(LOCAL, SETTLE + """
        const open = window.__ORIEL__.shell.open;
        const refused = [];
        for (const [address, program] of %s) refused.push(await settle(open(address, program || undefined)));
        return { refused, opened: [await settle(open('https://x.y/default')),
                                   await settle(open('https://x.y/named', 'firefox'))] };
    """ % json.dumps(refused), env=env)
    scope_failure = text("shellScopeFailure", pattern=r"^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+")
    check_equal(result, {"refused": [scope_failure] * len(refused), "opened": ["resolved: null"] * 2}, "answers")
    deadline = time.monotonic() + 20
    while len(started()) < 2 and time.monotonic() < deadline:
        time.sleep(0.2)
    time.sleep(1)  # time for anything that should not have started
    check_equal(sorted(started()), [["firefox", "https://x.y/named"], ["xdg-open", "https://x.y/default"]],
                "programs started")


@case
def window_open_popup(s):
    """window.open on a remote page opens the address in a window of its own (the engine's
    default); links with target _blank there are refused and change nothing."""
    popup_page = "<!doctype html><title>popup page</title><p>popup"
    with web_server({"/remote.html": REMOTE_PAGE + '<a id="out" target="_blank" href="https://example.com/">x</a>',
                     "/popup.html": popup_page}) as origin:
        result, _ = s.evaluate(origin + "/remote.html", """
            document.querySelector('#out').click();
            const popup = window.open('/popup.html');
            await waitUntil(() => popup && popup.document && popup.document.title === 'popup page', 30000,
                            'the pop-up did not load');
            const title = popup.document.title;
            popup.close();
            return { title, href: location.href };
        """)
        check_equal(result, {"title": "popup page", "href": origin + "/remote.html"}, "pop-up and opener")


POPUP_CAP = 20


@case
def popups_are_capped(s):
    """A remote page opening pop-ups without the user's doing anything gets at most POPUP_CAP of
    them at once; further window.open calls answer null, and a pop-up that closes frees its place."""
    with web_server({"/remote.html": REMOTE_PAGE}) as origin:
        result, _ = s.evaluate(origin + "/remote.html", """
            const popups = [];
            for (let i = 0; i < %d; i++) popups.push(window.open('about:blank', 'p' + i));
            const opened = popups.filter((p) => p !== null).length;
            popups[0].close();
            await waitUntil(() => popups[0].closed, 10000, 'the first pop-up never closed');
            let again = null;
            await waitUntil(() => (again = again || window.open('about:blank', 'again')) !== null, 10000,
                            'no place was freed');
            const after = window.open('about:blank', 'over');
            for (const p of popups.concat([again])) if (p) p.close();
            return { opened, again: again !== null, overNull: after === null };
        """ % (POPUP_CAP + 5))
    check_equal(result, {"opened": POPUP_CAP, "again": True, "overNull": True}, "pop-ups opened")


@case
def internal_origin_diagnostics_bounded(s):
    """Names that a page asks the internal origin for reach standard error as one line each:
    line breaks and other control characters in a name are escaped, and a long name is cut."""
    names = ["x%0A[systemd]%20Forged%20line", "cr%0D[systemd]%20Forged%20return", "esc%1B[2J%C2%85nel"]
    long_names = 5
    result, run = s.evaluate(LOCAL, """
        const answered = [];
        for (const name of %s) answered.push((await fetch('/' + name)).status);
        for (let i = 0; i < %d; i++) answered.push((await fetch('/' + String(i) + 'n'.repeat(1 << 20))).status);
        return answered;
    """ % (json.dumps(names), long_names))
    check_equal(result, [200] * (len(names) + long_names), "every request answered")
    lines = [line for line in run.stderr.split("\n") if "not found; fallback to" in line]
    check_equal(lines[:len(names)], [
        "Asset `x\\n[systemd] Forged line` not found; fallback to x\\n[systemd] Forged line.html",
        "Asset `cr\\r[systemd] Forged return` not found; fallback to cr\\r[systemd] Forged return.html",
        "Asset `esc\\x1b[2J\\u0085nel` not found; fallback to esc\\x1b[2J\\u0085nel.html",
    ], "the escaped lines")
    check_equal(len(lines), len(names) + long_names, f"one line per request: {[line[:80] for line in lines]}")
    for i, line in enumerate(lines[len(names):]):
        shown = str(i) + "n" * 252 + "\u2026"
        check_equal(line, f"Asset `{shown}` not found; fallback to {shown}.html", "a long name's line")
    # Output is read with universal newlines, so a carriage return would start a line here too.
    check(not any(line.startswith("[systemd]") for line in run.stderr.split("\n")),
          "no line of standard error begins where a name asked it to")
    check(len(run.stderr) < 64 << 10, f"{len(run.stderr)} characters on standard error")


def status_kib(pid, key):
    """A figure of /proc/PID/status in KiB, such as VmHWM (the peak resident memory)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise Failure(f"no {key} for process {pid}")


POST_BODY_MIB = 256


@case
def internal_origin_post_bodies(s):
    """Large bodies posted to the internal origin are answered as a GET is, and never read: the
    shell's process does not grow by a copy of what pages send."""
    run = s.dev_open(LOCAL, """
        const get = await (await fetch('/index.html')).text();
        console.log('E2E-BEFORE-POSTS');
        await new Promise((r) => setTimeout(r, 1500));
        const body = new Uint8Array(%d << 20);
        const same = [];
        for (let i = 0; i < 3; i++) {
          const answer = await fetch('/index.html', { method: 'POST', body });
          same.push((await answer.text()) === get);
        }
        console.log('E2E-POSTS-DONE');
        return same;
    """ % POST_BODY_MIB, "--console", "--linger", "3")
    run.wait_for_output("E2E-BEFORE-POSTS", 90)
    before = status_kib(run.process.pid, "VmHWM")
    run.wait_for_output("E2E-POSTS-DONE", 120)
    grown = (status_kib(run.process.pid, "VmHWM") - before) / 1024
    check_equal(run.wait(60), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    check_equal(last_json(run), [True, True, True], "POST answered as GET")
    print(f"peak resident memory of the shell's process grew by {grown:.0f} MiB", file=sys.stderr)
    # The engine itself holds a body twice on its way in; a copy of the shell's would come on top.
    check(grown < POST_BODY_MIB * 2.5, f"the shell's process grew by {grown:.0f} MiB for {POST_BODY_MIB} MiB bodies")


@case
def refusal_flood_with_long_address(s):
    """A remote page that makes its address 2 MB long and then posts thousands of calls gets every
    one refused with its address shortened, and the shell's process stays small meanwhile."""
    with web_server({"/remote.html": REMOTE_PAGE}) as origin:
        url = origin + "/remote.html"
        run = s.dev_open(url, """
            location.hash = 'x'.repeat(2 << 20);
            const invoke = window.__ORIEL__.core.invoke;
            const calls = [];
            for (let i = 0; i < 3000; i++) calls.push(invoke('greet', { name: 'n' + i }).then(() => 'answered', String));
            const texts = await Promise.all(calls);
            const distinct = Array.from(new Set(texts));
            return { count: texts.length, distinct: distinct.length, longest: Math.max(...texts.map((t) => t.length)),
                     sample: distinct[0].slice(0, 200), tail: distinct[0].slice(-160) };
        """, "--linger", "2", "--timeout", "240")
        run.wait_for_output('"count"', 240)
        peak = status_kib(run.process.pid, "VmHWM") / 1024
        check_equal(run.wait(60), 0, f"exit code (stderr: {run.stderr[-1500:]})")
    result = last_json(run)
    check_equal((result["count"], result["distinct"]), (3000, 1), "every call refused with one text")
    expected_head = scope_refusal_head() + url + "#xxxx"
    check_equal(result["sample"][:len(expected_head)], expected_head, "the refusal names the page")
    check("\u2026" + text_pieces("scopeWindowAndUrl")[-1] in result["tail"],
          f"the address in the refusal is shortened: {result['tail']!r}")
    check(result["longest"] < 2000, f"refusal text of {result['longest']} characters")
    print(f"peak resident memory of the shell's process: {peak:.0f} MiB", file=sys.stderr)
    check(peak < 600, f"the shell's process peaked at {peak:.0f} MiB")


def peak_until_exit(run, timeout):
    """Waits for run to end, reading its peak resident memory (MiB) as long as it runs; returns
    (exit code, peak, seconds waited)."""
    start, peak = time.monotonic(), 0
    while run.running() and time.monotonic() - start < timeout:
        with contextlib.suppress(OSError, Failure):
            peak = max(peak, status_kib(run.process.pid, "VmHWM") / 1024)
        time.sleep(0.05)
    return run.wait(5), peak, time.monotonic() - start


# How many texts the refused page posts at once; more for a measurement (E2E_REFUSED_POSTS=60).
REFUSED_POSTS = int(os.environ.get("E2E_REFUSED_POSTS", "12"))


@case
def refused_sender_costs_little(s):
    """A remote page posting texts just under the size limit, each a bridge message holding eight
    million numbers, is refused without the shell reading what it is refused: one such text at a
    time leaves the shell's process about as large as it was, and after a flood of them the
    user's close request still ends the client."""
    with web_server({"/remote.html": REMOTE_PAGE}) as origin:
        run = s.dev_open(origin + "/remote.html", """
            const handlers = window.webkit.messageHandlers;
            const post = handlers[Object.keys(handlers)[0]];
            const core = window.__ORIEL__.core;
            const numbers = '0,'.repeat(8388570) + '0]}';  // under the limit with any two ids
            const text = (callback, error) =>
              '{"cmd":"greet","callback":' + callback + ',"error":' + error + ',"n":[' + numbers;
            // One at a time, each refusal awaited: the shell holds one text at most.
            console.log('E2E-BUILT');
            await new Promise((r) => setTimeout(r, 1000));
            const refusals = [];
            for (let i = 0; i < 3; i++) {
              refusals.push(await new Promise((resolve) => {
                const answer = core.registerCallback(resolve, true);
                post.postMessage(text(answer, answer));
              }));
            }
            console.log('E2E-ONE-AT-A-TIME ' + JSON.stringify(refusals.map((r) => String(r).slice(0, 40))));
            await new Promise((r) => setTimeout(r, 1000));
            for (let i = 0; i < %d; i++) post.postMessage(text(1, 2));
            console.log('E2E-POSTED');
        """ % REFUSED_POSTS, "--console", "--linger", "600", "--timeout", "650")
        run.wait_for_output("E2E-BUILT", 90)
        before = status_kib(run.process.pid, "VmHWM") / 1024
        run.wait_for_output("E2E-ONE-AT-A-TIME", 120)
        one_at_a_time = status_kib(run.process.pid, "VmHWM") / 1024 - before
        run.wait_for_output("E2E-POSTED", 60 + 10 * REFUSED_POSTS)
        check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
        code, peak, waited = peak_until_exit(run, 120)
    print(f"refused texts of 16 MiB: one at a time the shell's peak resident memory grew by {one_at_a_time:.0f} "
          f"MiB; after {REFUSED_POSTS} at once it peaked at {peak:.0f} MiB (from {before:.0f} MiB), and the "
          f"client ended {waited:.1f} s after the close request", file=sys.stderr)
    # The page logs the first 40 characters of each refusal.
    check('["' + scope_refusal_head()[:40] in run.stderr, f"the texts were refused: {run.stderr[-1500:]}")
    check_equal(code, 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")
    # A text on its way in is held a few times over by the engine's channel and the shell; the
    # values of eight million numbers would take hundreds of MiB.
    check(one_at_a_time < 150, f"the shell's process grew by {one_at_a_time:.0f} MiB for one text at a time")


@case
def lone_surrogate_answered(s):
    """Half of an emoji typed into a name is answered, the missing half read as U+FFFD."""
    result, _ = s.evaluate(LOCAL, SETTLE + """
        const core = window.__ORIEL__.core;
        const within = (promise) => Promise.race([settle(promise),
                                                  new Promise((r) => setTimeout(() => r('no answer'), 10000))]);
        return {
          escaped: await within(core.invoke('greet', { name: 'a\\ud800b' })),
          low: await within(core.invoke('greet', { name: '\\ude00' })),
          pair: await within(core.invoke('greet', { name: '\\ud83d\\ude00' })),
        };
    """)
    check_equal(result, {"escaped": "resolved: " + json.dumps(greeting("a\ufffdb"), ensure_ascii=False),
                         "low": "resolved: " + json.dumps(greeting("\ufffd"), ensure_ascii=False),
                         "pair": "resolved: " + json.dumps(greeting("\U0001F600"), ensure_ascii=False)}, "answers")


@case
def proto_member_delivered_as_member(s):
    """An event whose payload has a member named __proto__ reaches the listener with exactly that
    JSON: the member is there, and the payload's prototype is the plain object's."""
    result, _ = s.evaluate(LOCAL, """
        const o = window.__ORIEL__;
        let heard = null;
        await o.event.listen('probe', (e) => { heard = e.payload; });
        await o.event.emit('probe', JSON.parse('{"__proto__":{"polluted":1},"own":2}'));
        await waitUntil(() => heard !== null, 10000, 'the event never arrived');
        return { json: JSON.stringify(heard), polluted: 'polluted' in heard,
                 plain: Object.getPrototypeOf(heard) === Object.prototype };
    """)
    check_equal(result, {"json": '{"__proto__":{"polluted":1},"own":2}', "polluted": False, "plain": True},
                "the payload received")


@case
def oversized_message_refused(s):
    """A message over the size limit is refused in the page before it costs the shell anything: the
    call rejects at once with the shell's text, as on every platform; a text posted past the
    page-side scripts meets the web process's own refusal; a large message within the limit is
    answered as ever."""
    result, _ = s.evaluate(LOCAL, SETTLE + """
        const invoke = window.__ORIEL__.core.invoke;
        const big = 'x'.repeat(1 << 20);
        let raw = 'posted';
        try {
          window.__ORIEL_SHIM__.postMessage('x'.repeat(17 << 20));
        } catch (e) {
          raw = String(e);
        }
        return {
          over: await settle(invoke('greet', { name: 'x'.repeat(17 << 20) })),
          raw: raw,
          within: (await invoke('greet', { name: big })).length,
          after: await invoke('greet', { name: 'after' }),
        };
    """)
    over = text_pieces("oversizedMessage")
    check(result["over"].startswith(over[0]) and
          result["over"].endswith(over[1] + str(16 << 20) + over[2]), f"refusal: {result['over'][:200]!r}")
    check_equal(result["raw"], "RangeError: the " + text("oversizedMessage", size=17 << 20, limit=16 << 20),
                "the web process refuses a text posted past the scripts")
    check_equal(result["within"], len(greeting("x" * (1 << 20))), "a 1 MiB name answered")
    check_equal(result["after"], greeting("after"), "answered afterwards")


def web_processes(pid):
    """The engine's web processes among the descendants of process pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    children.setdefault(int(stat.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], list(children.get(pid, []))
    while todo:
        current = todo.pop()
        todo.extend(children.get(current, []))
        try:
            with open(f"/proc/{current}/comm") as comm:
                if comm.read().startswith("WebKitWebProces"):
                    found.append(current)
        except OSError:
            pass
    return found


def wait_for_screen(s, what, test, timeout=60):
    """Waits until the screen's colour counts pass test; fails with what and a screenshot."""
    deadline = time.monotonic() + timeout
    while True:
        _, _, rgb, png = s.screenshot()
        counts = colour_counts(rgb)
        if test(counts):
            return
        if time.monotonic() > deadline:
            with open(os.path.join(os.environ.get("E2E_ARTIFACTS", "/tmp"), "screen.png"), "wb") as out:
                out.write(png)
            raise Failure(f"the screen never showed {what}")
        time.sleep(0.5)


@case
def web_process_killed(s):
    """When the engine's web process dies, the window loads its page again, and what the dead
    document registered no longer holds the window open."""
    red, background = (200, 0, 0), (246, 246, 246)
    run = s.dev_open(LOCAL, """
        await window.__ORIEL__.event.listen(EVENT['close-requested'], () => {});
        document.documentElement.style.background = 'rgb(200, 0, 0)';
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return 'listening';
    """, "--linger", "200", "--timeout", "250")
    run.wait_for_output("listening", 90)
    wait_for_screen(s, "the page turned red", lambda counts: pixels_near(counts, red) > 300_000)
    killed = web_processes(run.process.pid)
    check(killed, "the client has a web process")
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    # Only a fresh document shows the page's own background again.
    wait_for_screen(s, "the welcome page again",
                    lambda counts: pixels_near(counts, background) > 300_000 and pixels_near(counts, red) < 1000)
    check(set(web_processes(run.process.pid)).isdisjoint(killed), "a new web process serves the page")
    check("reloading the page" in run.stderr, f"a diagnostic line (stderr: {run.stderr[-1500:]})")
    check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
    check_equal(run.wait(30), 0, f"exit code after closing (stderr: {run.stderr[-1500:]})")



if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
