#!/usr/bin/env python3
"""The client under Wine against the stand-in runtime (tests/windows/standin_runtime).

The stand-in is registered in the test's Wine prefix the way an installed runtime is found (the
EBWebView value of the stable channel's client state, naming a version folder that holds
EBWebView\\x64\\EmbeddedBrowserWebView.dll). Each run writes the page script next to it, starts
the real lumivar.exe and reads back the log of every call the client made:

  page          the web view's setup and its order (the first navigation only after every start-up
                script's addition has completed), the bridge for a local and a remote page,
                the worker pool's answer, the internal origin, the subclass, a close request that
                a listener holds back, then the page's own close ending the process with 0
  plain close   WM_CLOSE without a listener ends the process with 0; a runtime without the
                pinch-zoom settings interface is no failure; a first failed environment creation
                is tried once more
  refused ...   the runtime fails one step of the setup: start-up fails with 101 and a report
  process ...   the engine's processes end: the page's process (reloaded, with its scripts), the
                browser process (a new web view, made the same way), and ends in a row past the
                budget (the page is left, one line on stderr); the window's registrations go with
                its documents, and the window still closes with 0
  documents ... the web view numbers the documents it shows: what an earlier document registered
                neither reaches nor holds open the next one, a repeated page-load notice erases
                nothing, and a document back from the back/forward cache registers anew
  orders ...    the runtime's events in orders it does not promise: a page of another origin back
                from the back/forward cache without ContentLoading, and a document that commits
                before its ContentLoading, after an event or an answer for the one before was sent:
                no page gets another document's voice, and nothing for one document runs in another
  sender ...    each document's shim is handed a token of its own, for the secret it asked with,
                and a text counts only with the current document's token, judged by the address
                that document committed with: a text that a document posts once the next has committed is not the next
                one's (nor is a registration that would hold the window open), and answers reach
                only the document that asked (a reload of the same origin hears that the callback
                is gone)

  web_view_test.py --wine-run WINE_RUN --program lumivar.exe --runtime EmbeddedBrowserWebView.dll
                   --build BUILD_DIR --site SITE_DIR
"""
import argparse
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from checks import Checks

STABLE_CLIENT_STATE = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_VERSION = "120.0.6099.71"


def load_protocol():
    """The protocol's export, which the build writes from oriel/protocol/protocol.json; the test
    command names it in ORIEL_PROTOCOL."""
    path = os.environ.get("ORIEL_PROTOCOL")
    if not path:
        sys.exit("ORIEL_PROTOCOL names no file: run the test through ctest")
    with open(path, encoding="utf-8") as f:
        return json.load(f)


PROTOCOL = load_protocol()
MESSAGE = PROTOCOL["message"]
INTERNAL = PROTOCOL["internalOrigin"]["httpsHost"]
EVENT = {event["name"]: event["fullName"] for event in PROTOCOL["windowEvents"]}
LOCAL = INTERNAL["origin"] + "/"
WORKSPACE = "https://workspace.lumivar.app/"
DEFAULT_ARGUMENTS = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
SCOPE_REFUSAL = PROTOCOL["texts"]["scopeWindowAndUrl"].replace("{label}", "main").replace("{url}", WORKSPACE)
# Beyond ASCII and beyond the basic plane: the texts cross UTF-16 on their way through the client.
NAME = "Zoë \U0001F600"
PAGE_LOAD = MESSAGE["pageLoadCommand"]
WM_SETFOCUS = 0x0007
WM_ENTERSIZEMOVE = 0x0231

check = Checks(show_passes=False)


def bridge(cmd, callback, **members):
    request = {MESSAGE["command"]: cmd, MESSAGE["callback"]: callback, MESSAGE["error"]: callback + 1}
    return json.dumps({**request, **members}, ensure_ascii=False)


def operation(name, **arguments):
    """A group's operation message: its command and arguments."""
    return {MESSAGE["command"]: name, **arguments}


def group(name, message, callback):
    return bridge(MESSAGE["groupCommand"], callback, **{MESSAGE["group"]: name, MESSAGE["groupMessage"]: message})


def notice(callback, url=WORKSPACE):
    """The page-load notice that the start-up scripts post first in every document."""
    return {"do": "message", "source": url, "text": bridge(PAGE_LOAD, callback, url=url)}


def callback_of(id_):
    return f'window["{PROTOCOL["callbackPrefix"]}{id_}"]'


def wine_command(args):
    for candidate in ("wine64", "/usr/lib/wine/wine64"):
        found = shutil.which(candidate)
        if found:
            return [found, *args]
    return ["wine", *args]


class Prefix:
    def __init__(self, build):
        self.path = Path(os.environ.get("LUMIVAR_WINE_PREFIX", build / "wine" / "prefix"))

    def env(self):
        env = dict(os.environ, WINEPREFIX=str(self.path), WINEARCH="win64", WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        return env

    def reg(self, *args):
        # The 32-bit view, where the updater of a real runtime writes. Output goes to a file, for
        # the reason given in play().
        with tempfile.TemporaryFile() as output:
            done = subprocess.run(wine_command(["reg", *args, "/reg:32"]), env=self.env(), stdout=output,
                                  stderr=subprocess.STDOUT, timeout=120)
            output.seek(0)
            return done.returncode, output.read().decode("utf-8", "replace")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Run:
    def __init__(self, name, code, stderr, calls):
        self.name, self.code, self.stderr, self.calls = name, code, stderr, calls

    def of(self, call):
        return [c for c in self.calls if c["call"] == call]

    def index(self, call, start=0):
        for i in range(start, len(self.calls)):
            if self.calls[i]["call"] == call:
                return i
        return -1

    def step_index(self, what):
        for i, c in enumerate(self.calls):
            if c["call"] == "step" and c["do"] == what:
                return i
        return -1

    def steps(self, what):
        return [c for c in self.calls if c["call"] == "step" and c["do"] == what]

    def scripts(self):
        """The scripts that ran: the page-side shim drops one wrapped for another document."""
        return [c["script"] for c in self.of("ExecuteScript") if c.get("ran", True)]

    def executed(self, text):
        return any(text in s for s in self.scripts())


def play(args, runtime_folder, name, page):
    folder = runtime_folder / "EBWebView" / "x64"
    (folder / "page.json").write_text(json.dumps(page))
    log = folder / "calls.log"
    log.unlink(missing_ok=True)
    # Output goes to files: Wine's background processes may keep a pipe open long after the
    # program has ended.
    env = dict(os.environ, LUMIVAR_WINE_LOCK_HELD="1")
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        program = subprocess.Popen([args.wine_run, str(args.program)], env=env, stdout=out, stderr=err)
        try:
            code = program.wait(timeout=120)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            code = "timeout"
        err.seek(0)
        stderr = err.read().decode("utf-8", "replace")
    calls = [json.loads(line) for line in log.read_text(encoding="utf-8").splitlines()] if log.exists() else []
    print(f"{name}: exit code {code}, {len(calls)} calls")
    for line in stderr.splitlines():
        print("  stderr:", line)
    check(not [c for c in calls if c["call"] == "unexpected"],
          f"{name}: calls at slots the stand-in does not serve: {[c for c in calls if c['call'] == 'unexpected']}")
    check(all(c.get("ui_thread", True) for c in calls), f"{name}: a call came from a thread other than the window's")
    return Run(name, code, stderr, calls)


def check_setup(run, site):
    """The order and the contents of the web view's setup."""
    name = run.name
    environment = run.of("CreateEnvironment")
    if not check(len(environment) == 1, f"{name}: one environment request"):
        return
    env = environment[0]
    check(env["always_true"] == 1 and env["runtime_type"] == 0, f"{name}: the installed runtime's call: {env}")
    check((env["user_data_folder"] or "").endswith("\\AppData\\Local\\com.orvelle.quandrel"),
          f"{name}: profile folder as user data folder: {env['user_data_folder']}")
    check(env.get("arguments") == DEFAULT_ARGUMENTS, f"{name}: browser arguments {env.get('arguments')}")
    check(bool(env.get("language")) and env.get("language") != "<failed>", f"{name}: a language: {env.get('language')}")
    check(env.get("target_version") == "86.0.616.0", f"{name}: target version {env.get('target_version')}")
    check(env.get("options_iid_answered") and env.get("iid_answered"), f"{name}: options and handler identifiers")

    controller = run.of("CreateCoreWebView2Controller")
    check(len(controller) == 1 and controller[0]["window_title"] == "Lumivar" and controller[0]["is_window"]
          and controller[0]["iid_answered"], f"{name}: controller on the main window: {controller}")
    check(bool(controller) and controller[0]["visible"] and controller[0]["maximized"],
          f"{name}: the window is shown and maximized before its web view is made")

    settings = {c["setting"]: c["value"] for c in run.of("put_setting")}
    expected = {"IsStatusBarEnabled": False, "AreDefaultContextMenusEnabled": True, "IsZoomControlEnabled": False,
                "AreDevToolsEnabled": False, "IsPinchZoomEnabled": False}
    check(settings == expected, f"{name}: settings {settings}, expected {expected} (no user agent, nothing else)")

    bounds = run.of("put_Bounds")
    check(bool(bounds) and all(b["bounds"] == b["client"] for b in bounds),
          f"{name}: the bounds are always the whole client area: {bounds}")

    added = run.of("AddScriptToExecuteOnDocumentCreated")
    markers = ["__ORIEL_SHIM__", "__ORIEL_POST_MESSAGE__", "__ORIEL_WINDOWS__", "__ORIEL_PATTERN__"]
    check([a["index"] for a in added] == [1, 2, 3, 4], f"{name}: four start-up scripts")
    for script, marker in zip(added, markers):
        check(marker in script["script"], f"{name}: start-up script {script['index']} defines {marker}")
    if added:
        check("window.chrome.webview.postMessage" in added[0]["script"], f"{name}: the shim posts through WebView2")
    check(all(a["with_handler"] and a["iid_answered"] for a in added),
          f"{name}: every addition asks for its completion, with the right identifier")

    handlers = ["add_WebMessageReceived", "add_NavigationStarting", "add_ContentLoading",
                "add_WindowCloseRequested", "add_WebResourceRequested", "add_ProcessFailed"]
    for handler in handlers:
        found = run.of(handler)
        check(len(found) == 1 and found[0]["iid_answered"], f"{name}: {handler} once, with the right identifier")
    filters = run.of("AddWebResourceRequestedFilter")
    check(filters == [{"call": "AddWebResourceRequestedFilter", "uri": INTERNAL["resourceFilter"], "context": 0}],
          f"{name}: the internal origin's filter for every resource kind: {filters}")
    navigate = run.of("Navigate")
    check([n["uri"] for n in navigate] == [WORKSPACE], f"{name}: navigates to the workspace: {navigate}")
    check_script_completions(run)

    # Environment, controller, settings and bounds, scripts, handlers and filter, navigation, focus.
    order = [run.index("CreateEnvironment"), run.index("CreateCoreWebView2Controller"), run.index("get_CoreWebView2"),
             run.index("get_Settings"), run.index("AddScriptToExecuteOnDocumentCreated"),
             min(run.index(h) for h in handlers), run.index("Navigate"),
             run.index("MoveFocus", run.index("Navigate"))]
    check(all(i >= 0 for i in order) and order == sorted(order), f"{name}: setup order {order}")
    last_setting = max(i for i, c in enumerate(run.calls) if c["call"] == "put_setting")
    first_bounds = run.index("put_Bounds")
    check(last_setting < run.index("AddScriptToExecuteOnDocumentCreated"), f"{name}: settings before the scripts")
    check(0 <= first_bounds < run.index("Navigate"), f"{name}: bounds before the navigation")
    last_script = max(i for i, c in enumerate(run.calls) if c["call"] == "AddScriptToExecuteOnDocumentCreated")
    check(last_script < min(run.index(h) for h in handlers), f"{name}: every script before the handlers")
    check(max(run.index(h) for h in handlers) < run.index("Navigate")
          and run.index("AddWebResourceRequestedFilter") < run.index("Navigate"),
          f"{name}: handlers and filter before the navigation")
    focus = run.of("MoveFocus")
    check(bool(focus) and all(f["reason"] == 0 for f in focus), f"{name}: focus moves programmatically: {focus}")


def check_script_completions(run):
    """The runtime applies the start-up scripts' additions later and completes them out of order
    (the last first): the first navigation waits for every completion, so that the workspace page
    runs all four scripts."""
    name = run.name
    completed = [i for i, c in enumerate(run.calls) if c["call"] == "script-added"]
    navigate = run.index("Navigate")
    check([run.calls[i]["index"] for i in completed] == [4, 3, 2, 1]
          and all(run.calls[i]["result"] == "S_OK" for i in completed),
          f"{name}: the four additions complete, the last first: {[run.calls[i] for i in completed]}")
    check(navigate >= 0 and all(i < navigate for i in completed), f"{name}: every completion before the navigation")
    if navigate >= 0:
        check(sorted(run.calls[navigate]["scripts"]) == [1, 2, 3, 4],
              f"{name}: the workspace page's document runs all four scripts: {run.calls[navigate]['scripts']}")


# The workspace page is the first document; the local site's is made by a navigation to it.
TO_LOCAL = {"do": "commit", "uri": LOCAL}


HEX = set("0123456789abcdef")


def check_tokens(run):
    """Every document that commits is sent the notice on which its shim asks; every ask is answered
    with the shim's own secret, a token of 32 hexadecimal digits and the document's number, and no
    token reaches two documents."""
    name = run.name
    posted = run.of("PostWebMessageAsString")
    committed = [c["document"] for c in run.of("content-loading")]
    check([p["document"] for p in posted if p["text"] == "?"] == committed,
          f"{name}: the notice for each document as it commits: {posted}")
    holders = {}
    for answer in (p for p in posted if p["text"] != "?"):
        text = answer["text"]
        check(len(text) > 64 and set(text[:64]) <= HEX and text[64:].isdigit(),
              f"{name}: an answer is a secret, a token of 128 bits in hexadecimal and a number: {text}")
        holders.setdefault(text[32:64], set()).add(answer["document"])
    check(holders and all(len(documents) == 1 for documents in holders.values()),
          f"{name}: no token reaches two documents: {holders}")


def check_close(run, how):
    name = run.name
    check(run.code == 0, f"{name}: {how} ends the process with exit code 0, not {run.code}")
    close = run.index("Close")
    check(close >= 0, f"{name}: the controller is closed")
    released = [i for i, c in enumerate(run.calls) if c["call"] == "released" and c["object"] == "Controller"]
    check(bool(released) and released[0] > close, f"{name}: the controller is released after it was closed")


def page_run(args, folder):
    greet_local, greet_remote, version, not_text, listen = 1001, 2001, 3001, 4001, 5001
    steps = [
        {"do": "wait-call", "call": "Navigate", "count": 1},
        {"do": "message", "source": WORKSPACE, "text": bridge("greet", greet_remote, name="Eve")},
        TO_LOCAL,
        notice(9001, LOCAL),
        {"do": "message", "source": LOCAL, "text": bridge("greet", greet_local, name=NAME)},
        {"do": "message", "source": LOCAL, "text": group("App", operation("getAppVersion"), version)},
        {"do": "wait", "for": callback_of(version)},
        # Not a text: ignored, whatever it holds.
        {"do": "message", "source": LOCAL, "json": json.loads(bridge("greet", not_text, name="Json"))},
        {"do": "request", "uri": LOCAL, "method": "GET", "context": 1},
        {"do": "navigation", "uri": "https://elsewhere.example/"},
        {"do": "resize", "width": 640, "height": 480},
        {"do": "move", "x": 40, "y": 30},
        {"do": "send", "message": WM_ENTERSIZEMOVE},
        {"do": "send", "message": WM_SETFOCUS},
        {"do": "message", "source": LOCAL,
         "text": group("Event", operation("listen", event=EVENT["close-requested"], windowLabel="main",
                                           handler=77), listen)},
        {"do": "wait", "for": callback_of(listen)},
        {"do": "wm-close"},
        {"do": "wait", "for": '"event":' + json.dumps(EVENT["close-requested"])},
        {"do": "close"},
    ]
    run = play(args, folder, "page", {"steps": steps})
    name = run.name
    check_setup(run, args.site)

    outcomes = [s["outcome"] for s in run.steps("message")]
    check(len(outcomes) == 6 and all(o["delivered"] for o in outcomes), f"{name}: every message delivered: {outcomes}")

    # greet: answered at once for the local page; refused with the scope text for the workspace.
    check(run.executed(callback_of(greet_local)) and run.executed(f"Hello, {NAME}! You've been greeted from C++!"),
          f"{name}: greet answered for the local page")
    if len(outcomes) == 6:
        check(outcomes[2]["scripts_during"] >= 1, f"{name}: greet is answered before the message handler returns")
        check(outcomes[3]["scripts_during"] == 0, f"{name}: a group call is not answered on the main thread")
    refusal = [s for s in run.scripts() if callback_of(greet_remote + 1) in s]
    check(len(refusal) == 1 and json.dumps(SCOPE_REFUSAL)[1:-1] in refusal[0],
          f"{name}: greet refused for the workspace with the scope text: {refusal}")
    check(not run.executed(callback_of(greet_remote)), f"{name}: no success answer for the workspace")
    # The worker pool's answer, posted back to the window's thread.
    check(any(callback_of(version) in s and '"3.6.0"' in s for s in run.scripts()),
          f"{name}: getAppVersion answered from the worker pool")
    check(not run.executed(callback_of(not_text)) and not run.executed(callback_of(not_text + 1)),
          f"{name}: a message that is not a text is ignored")

    # The internal origin: the page, its type and the access header, answered synchronously.
    requests = run.steps("request")
    if check(len(requests) == 1, f"{name}: one resource request"):
        answer = requests[0]["outcome"]
        check(answer["answered"] and not answer["deferred"], f"{name}: the request is answered synchronously")
        check(answer.get("status") == 200 and answer.get("reason") == "OK", f"{name}: status line {answer}")
        headers = answer.get("headers", "").split("\r\n")
        check("Content-Type: text/html" in headers, f"{name}: content type header in {headers}")
        check("Access-Control-Allow-Origin: https://workspace.lumivar.app" in headers,
              f"{name}: access header in {headers}")
        body = bytes.fromhex(answer.get("body_hex", ""))
        check(body == (args.site / "index.html").read_bytes(), f"{name}: the body is the welcome page")

    navigation = run.steps("navigation")
    check(len(navigation) == 1 and navigation[0]["outcome"]["delivered"] and not navigation[0]["outcome"]["cancel"],
          f"{name}: every navigation is approved: {navigation}")

    # The subclass: bounds follow the client area, moves are passed on, focus goes into the web view.
    resize = run.step_index("resize")
    if check(resize >= 0, f"{name}: the window was resized"):
        # The step's entry is written after the window procedure ran: look just before it.
        client = run.calls[resize]["client"]
        before = [c for c in run.calls[:resize] if c["call"] == "put_Bounds"]
        check(bool(before) and before[-1]["bounds"] == client, f"{name}: bounds follow a resize to {client}")
    move = run.step_index("move")
    moved = [c["call"] for c in run.calls[resize + 1:move]]
    check(move >= 0 and "NotifyParentWindowPositionChanged" in moved, f"{name}: a move is passed on: {moved}")
    sends = [i for i, c in enumerate(run.calls) if c["call"] == "step" and c["do"] == "send"]
    previous = [max(j for j in range(i) if run.calls[j]["call"] == "step") for i in sends]
    check(len(sends) == 2 and all(any(c["call"] == "MoveFocus" for c in run.calls[j + 1:i])
                                  for j, i in zip(previous, sends)),
          f"{name}: WM_ENTERSIZEMOVE and WM_SETFOCUS move the focus into the web view")

    # A listener holds the window open on WM_CLOSE; the page's own close ends the process.
    check(run.executed(callback_of(listen)), f"{name}: the close-request listener is registered")
    waits = run.steps("wait")
    check(len(waits) == 3 and all(w["found"] for w in waits), f"{name}: every awaited answer came: {waits}")
    check_tokens(run)
    closes = run.steps("close")
    check(len(closes) == 1 and closes[0]["outcome"]["delivered"],
          f"{name}: the window stayed open after WM_CLOSE with a listener")
    check_close(run, "the page's close request")
    return run


def plain_close_run(args, folder):
    # The first environment creation fails, as a runtime busy updating may: the loader tries once more.
    run = play(args, folder, "plain close", {"config": {"settings5": False, "environment_failures": 1},
                                              "steps": [{"do": "wm-close"}]})
    name = run.name
    created = run.of("environment-completed")
    check([c["result"] for c in created] == ["E_FAIL", "S_OK"] and len(run.of("CreateEnvironment")) == 2,
          f"{name}: a failed environment creation is tried once more: {created}")
    settings = {c["setting"]: c["value"] for c in run.of("put_setting")}
    check(settings == {"IsStatusBarEnabled": False, "AreDefaultContextMenusEnabled": True,
                       "IsZoomControlEnabled": False, "AreDevToolsEnabled": False},
          f"{name}: without the pinch-zoom interface the other settings still apply: {settings}")
    check(run.index("Navigate") >= 0, f"{name}: navigates without the pinch-zoom interface")
    check_close(run, "WM_CLOSE without a listener")
    return run


# What the runtime refuses, and the words of the report for it. Each failure ends start-up with
# 101 and closes the controller that was made.
REFUSALS = [
    ("environment", "the WebView2 environment could not be created"),
    ("controller", "the WebView2 controller could not be created"),
    ("put_IsPinchZoomEnabled", "the web view's settings could not be applied"),
    ("AddScriptToExecuteOnDocumentCreated", "a start-up script could not be added"),
    # The addition is accepted, and its completion reports the failure.
    ({"fail_script": 2}, "a start-up script could not be added"),
    ("AddWebResourceRequestedFilter", "the internal origin's filter could not be added"),
    ("add_ContentLoading", "the document handler could not be installed"),
    ("Navigate", "the first navigation could not start"),
]


def refusal_runs(args, folder):
    runs = []
    for what, words in REFUSALS:
        config = what if isinstance(what, dict) else {"fail": what}
        if isinstance(what, dict):
            what = ",".join(f"{k}={v}" for k, v in what.items())
        run = play(args, folder, f"refused {what}", {"config": config, "steps": []})
        name = run.name
        if what == "environment":
            check(len(run.of("CreateEnvironment")) == 2, f"{name}: the creation is tried twice, then given up")
        check(run.code == 101, f"{name}: exit code {run.code}, not 101")
        report = [line for line in run.stderr.splitlines()
                  if line.startswith("error while running the Lumivar application: ")]
        check(len(report) == 1 and "WebView2Error" in report[0] and words in report[0] and "0x80004005" in report[0],
              f"{name}: the fatal report names the failure: {report}")
        made = run.index("controller-completed") >= 0 and run.of("controller-completed")[0]["result"] == "S_OK"
        check(not made or run.index("Close") >= 0, f"{name}: the controller that was made is closed")
        if what != "Navigate":
            check(run.index("Navigate") < 0, f"{name}: nothing is navigated")
        runs.append(run)
    return runs


RENDER_EXITED, BROWSER_EXITED = 1, 0
CLOSE_EVENT = '"event":' + json.dumps(EVENT["close-requested"])


def listening_then(failures_, after):
    """A close-request listener, then the given process failures, the steps after them, and
    WM_CLOSE. Once the documents are gone their listener is gone too: WM_CLOSE closes the window,
    and the page's own close never comes (with the listener kept, it would end the run)."""
    listen = 5001
    return [
        {"do": "wait-call", "call": "Navigate", "count": 1},
        TO_LOCAL,
        notice(9001, LOCAL),
        {"do": "message", "source": LOCAL,
         "text": group("Event", operation("listen", event=EVENT["close-requested"], windowLabel="main",
                                           handler=77), listen)},
        {"do": "wait", "for": callback_of(listen)},
        *[{"do": "process-failed", "kind": kind} for kind in failures_],
        *after,
        {"do": "wm-close"},
        {"do": "wait", "for": CLOSE_EVENT, "ms": 2000},
        {"do": "close"},
    ]


def check_documents_gone(run):
    name = run.name
    check(run.code == 0, f"{name}: the window closes with exit code 0, not {run.code}")
    check(not run.executed(CLOSE_EVENT), f"{name}: the gone documents' listener hears no close request")
    check(not run.steps("close"), f"{name}: WM_CLOSE closed the window, no listener held it")


def process_failure_runs(args, folder):
    runs = []
    run = play(args, folder, "process render exit",
               {"steps": listening_then([RENDER_EXITED], [{"do": "wait-call", "call": "Reload", "count": 1}])})
    name = run.name
    reloads = run.of("Reload")
    check(len(reloads) == 1 and reloads[0].get("uri") == LOCAL and sorted(reloads[0].get("scripts", [])) == [1, 2, 3, 4],
          f"{name}: the page is reloaded once, with its four start-up scripts: {reloads}")
    check(len(run.of("CreateEnvironment")) == 1, f"{name}: the web view itself is kept")
    check("reloading the page" in run.stderr, f"{name}: the reload is reported on stderr")
    check_documents_gone(run)
    runs.append(run)

    greet = 6001
    after = [{"do": "wait-call", "call": "Navigate", "count": 2, "ms": 10000},
             TO_LOCAL,
             {"do": "message", "source": LOCAL, "text": bridge("greet", greet, name="Again")},
             {"do": "wait", "for": callback_of(greet)}]
    run = play(args, folder, "process browser exit", {"steps": listening_then([BROWSER_EXITED], after)})
    name = run.name
    environments, controllers = run.index("CreateEnvironment"), run.of("CreateCoreWebView2Controller")
    check(len(run.of("CreateEnvironment")) == 2 and len(controllers) == 2,
          f"{name}: environment and controller are made again: {len(run.of('CreateEnvironment'))}, {len(controllers)}")
    closes = run.of("Close")
    first_close = run.index("Close")
    check(bool(closes) and closes[0]["after_exit"] and first_close < run.index("CreateEnvironment", environments + 1),
          f"{name}: the old controller is closed before the new web view is made: {closes}")
    navigate = run.of("Navigate")
    check(len(navigate) == 2 and navigate[1]["uri"] == WORKSPACE and sorted(navigate[1]["scripts"]) == [1, 2, 3, 4],
          f"{name}: the new web view opens the workspace with all four start-up scripts: {navigate}")
    for handler in ["add_WebMessageReceived", "add_WebResourceRequested", "add_ProcessFailed"]:
        check(len(run.of(handler)) == 2, f"{name}: {handler} again on the new web view")
    check(run.executed(callback_of(greet)), f"{name}: the new web view's page reaches the bridge")
    check(not run.of("Reload"), f"{name}: nothing is reloaded on the closed web view")
    check("making the web view again" in run.stderr, f"{name}: the new web view is reported on stderr")
    check_documents_gone(run)
    check(len(closes) == 2 and not closes[1]["after_exit"], f"{name}: the new controller is closed with the window")
    runs.append(run)

    # Three restarts within the span, then a fourth failure of either kind: the page is left as it
    # is, and the window stays closable.
    run = play(args, folder, "process crash loop",
               {"steps": listening_then([RENDER_EXITED] * 3 + [BROWSER_EXITED], [])})
    name = run.name
    check(len(run.of("Reload")) == 3, f"{name}: three reloads, then none: {run.of('Reload')}")
    check(len(run.of("CreateEnvironment")) == 1, f"{name}: no web view is made past the budget")
    given_up = [line for line in run.stderr.splitlines() if "left as it is" in line]
    check(len(given_up) == 1 and "`main`" in given_up[0], f"{name}: one line on stderr for the refusal: {given_up}")
    check_documents_gone(run)
    runs.append(run)
    return runs


CLOSE = EVENT["close-requested"]
RESIZE_EVENT = '"event":' + json.dumps(EVENT["resize"])
OTHER_LOCAL = LOCAL + "other.html"


def listen_to(event, handler, callback, source=LOCAL):
    return [{"do": "message", "source": source,
             "text": group("Event", operation("listen", event=event, windowLabel="main", handler=handler),
                           callback)},
            {"do": "wait", "for": callback_of(callback)}]


# WM_CLOSE: a close-request listener that holds the window hears it, and the page then closes the
# window itself; without one the window closes at once and the page's own close never comes.
CLOSING = [{"do": "wm-close"}, {"do": "wait", "for": CLOSE_EVENT, "ms": 2000}, {"do": "close"}]
RESTORE_FIRST = {"do": "restore", "document": 2, "uri": LOCAL}
SECOND_DOCUMENT = [{"do": "commit", "uri": OTHER_LOCAL}, notice(9101, OTHER_LOCAL),
                   *listen_to(CLOSE, 88, 5101, OTHER_LOCAL)]

# Each case: what the page does after its first document announced itself, and for each event the
# documents (the stand-in's numbers) that its delivery ran in.
DOCUMENT_CASES = [
    ("a new document before its notice",
     [*listen_to(EVENT["resize"], 71, 5001), *listen_to(CLOSE, 77, 5003), {"do": "commit", "uri": WORKSPACE},
      {"do": "resize", "width": 640, "height": 480}, *CLOSING],
     {RESIZE_EVENT: [], CLOSE_EVENT: []}),
    ("a repeated notice",
     [*listen_to(CLOSE, 77, 5001), notice(9003, LOCAL), notice(9005, WORKSPACE), *CLOSING],
     {CLOSE_EVENT: [2]}),
    ("back from the cache, before it registers again",
     [*listen_to(CLOSE, 77, 5001), *SECOND_DOCUMENT, RESTORE_FIRST, *CLOSING],
     {CLOSE_EVENT: []}),
    # What the start-up script does in a document back from the cache: the notice, then each of its
    # listeners again; a second notice after that erases nothing.
    ("back from the cache, registered again",
     [*listen_to(CLOSE, 77, 5001), *SECOND_DOCUMENT, RESTORE_FIRST, notice(9201, LOCAL),
      *listen_to(CLOSE, 77, 5201), notice(9203, LOCAL), *CLOSING],
     {CLOSE_EVENT: [2]}),
]


def document_runs(args, folder):
    runs = []
    for case, steps, delivered in DOCUMENT_CASES:
        run = play(args, folder, f"documents: {case}",
                   {"steps": [{"do": "wait-call", "call": "Navigate", "count": 1}, TO_LOCAL, notice(9001, LOCAL),
                              *steps]})
        name = run.name
        check(run.code == 0, f"{name}: exit code {run.code}, not 0")
        check(all(w["found"] for w in run.steps("wait") if w["for"] != CLOSE_EVENT),
              f"{name}: every listener's registration was answered: {run.steps('wait')}")
        for marker, documents in delivered.items():
            ran = [c["document"] for c in run.of("ExecuteScript") if marker in c["script"] and c.get("ran", True)]
            check(ran == documents, f"{name}: {marker} delivered in documents {ran}, expected {documents}")
        held = bool(delivered[CLOSE_EVENT])
        check(bool(run.steps("close")) == held,
              f"{name}: WM_CLOSE {'was held by the listener' if held else 'closed the window at once'}")
        runs.append(run)
    return runs


def greet(callback, name, **step):
    return {"do": "message", "source": LOCAL, "text": bridge("greet", callback, name=name), **step}


def answered(run, callback):
    """The documents in which the page's callback was called (its script ran there)."""
    return [c["document"] for c in run.of("ExecuteScript")
            if callback_of(callback) in c["script"] and c.get("ran", True)]


def warned(run, callback):
    """The documents that heard that the callback is gone, and nothing more."""
    return [c["document"] for c in run.of("ExecuteScript")
            if f"callback id {callback} " in c["script"] and callback_of(callback) not in c["script"]
            and c.get("ran", True)]


def check_texts_of_other_documents(run):
    name = run.name
    check(not run.executed("Mallory") and not answered(run, 7011) and not answered(run, 7012),
          f"{name}: a text of the document before, arriving after the next committed, is not the next one's")
    check(not answered(run, 7013) and not answered(run, 7014), f"{name}: a text without the token is ignored")
    check(answered(run, 7015) == [2], f"{name}: the current document's own text is answered there")
    check(not answered(run, 7001) and not answered(run, 7002),
          f"{name}: a text whose sender the runtime names with another origin than the document's is not heard")
    forged = [p for p in run.of("PostWebMessageAsString") if p["text"].startswith(FORGED_SECRET)]
    check(not forged, f"{name}: an ask with another secret, once the shim's was answered, gets nothing: {forged}")


def check_window_closes(run):
    name = run.name
    check(run.code == 0, f"{name}: exit code {run.code}, not 0")
    check(not run.executed(CLOSE_EVENT) and not run.steps("close"),
          f"{name}: WM_CLOSE closed the window at once, no document held it")


def check_answers_of_gone_documents(run):
    name = run.name
    check(run.code == 0, f"{name}: exit code {run.code}, not 0")
    check(not answered(run, 7021) and warned(run, 7021) == [3],
          f"{name}: after a reload of the same origin only the warning that the callback is gone: "
          f"{answered(run, 7021)}, {warned(run, 7021)}")
    check(not answered(run, 7031) and not warned(run, 7031),
          f"{name}: a document of another origin hears nothing of the answer")


# What a page itself posts as an ask, besides its shim's.
FORGED_SECRET = "f" * 32

# Each case: the steps after the first navigation (document 1, the workspace page), and its check.
SENDER_CASES = [
    ("texts of other documents",
     [# The runtime names the local site as the sender of the workspace page's text: neither counts.
      greet(7001, "Eve"),
      TO_LOCAL,
      notice(9001, LOCAL),
      greet(7011, "Mallory", **{"from": 1}),
      greet(7013, "Bare", bare=True),
      greet(7015, "Own"),
      {"do": "message", "source": LOCAL, "text": "?" + FORGED_SECRET, "bare": True},
      {"do": "wait", "for": callback_of(7015)},
      {"do": "close"}],
     check_texts_of_other_documents),
    # The workspace page registers a listener once the local site has replaced it: the
    # registration is not the local site's, and holds no window open.
    ("a late registration of the remote page before",
     [TO_LOCAL, notice(9001, LOCAL), {**listen_to(CLOSE, 77, 7041)[0], "from": 1}, *CLOSING],
     check_window_closes),
    # The local page's listener ends when the next page commits, which runs no script; what the
    # local page posts after that (its notice, a registration) is not the next page's either.
    ("a local page's registrations, the next page running no script",
     [TO_LOCAL, notice(9001, LOCAL), *listen_to(CLOSE, 77, 7051), {"do": "commit", "uri": WORKSPACE},
      {**notice(9003, LOCAL), "from": 2}, {**listen_to(CLOSE, 78, 7053)[0], "from": 2}, *CLOSING],
     check_window_closes),
    ("answers after the calling page has gone",
     [TO_LOCAL, notice(9001, LOCAL),
      {"do": "message", "source": LOCAL, "text": group("App", operation("getAppVersion"), 7021), "commit": OTHER_LOCAL},
      {"do": "wait", "for": "callback id 7021 "},
      {"do": "message", "source": LOCAL, "text": group("App", operation("getAppVersion"), 7031), "commit": WORKSPACE},
      {"do": "wait", "for": "callback id 7031 ", "ms": 1500},
      {"do": "close"}],
     check_answers_of_gone_documents),
]


def ran(run, text):
    """The documents in which a script containing the text ran."""
    return [c["document"] for c in run.of("ExecuteScript") if text in c["script"] and c.get("ran", True)]


def check_restored_remote_page(run):
    name = run.name
    check(not ran(run, "greeted from C++") and not ran(run, callback_of(7101)),
          f"{name}: the remote page back from the cache is not answered as the internal page: "
          f"{[c for c in run.of('ExecuteScript') if callback_of(7101) in c['script']]}")
    check(ran(run, RESIZE_EVENT) == [],
          f"{name}: the internal page's resize event ran in documents {ran(run, RESIZE_EVENT)}")


def check_event_of_the_page_before(run):
    name = run.name
    check(ran(run, RESIZE_EVENT) == [], f"{name}: the resize for the local page ran in documents {ran(run, RESIZE_EVENT)}")


def check_answer_of_the_page_before(run):
    name = run.name
    check(ran(run, callback_of(7121)) == [],
          f"{name}: the local page's answer ran in documents {ran(run, callback_of(7121))}")


# Each case: the steps after the first navigation (document 1, the workspace page), and its check.
ORDER_CASES = [
    ("a remote page back from the cache without ContentLoading",
     [TO_LOCAL, notice(9001, LOCAL), {"do": "commit", "uri": WORKSPACE}, {"do": "commit", "uri": LOCAL},
      notice(9003, LOCAL), *listen_to(EVENT["resize"], 7103, 7105),
      {"do": "back", "reported": False},
      greet(7101, "Mallory", source=WORKSPACE), {"do": "wait", "for": callback_of(7101), "ms": 1500},
      {"do": "resize", "width": 600, "height": 400}, {"do": "wait", "for": RESIZE_EVENT, "ms": 1500},
      {"do": "close"}],
     check_restored_remote_page),
    ("an event sent as the next page commits before its ContentLoading",
     [TO_LOCAL, notice(9001, LOCAL), *listen_to(EVENT["resize"], 71, 7111),
      {"do": "commit", "uri": WORKSPACE, "reported": False},
      {"do": "resize", "width": 600, "height": 400}, {"do": "wait", "for": RESIZE_EVENT, "ms": 1500},
      {"do": "content-loading"}, {"do": "close"}],
     check_event_of_the_page_before),
    ("an answer sent as the next page commits before its ContentLoading",
     [TO_LOCAL, notice(9001, LOCAL),
      {"do": "message", "source": LOCAL, "text": group("App", operation("getAppVersion"), 7121),
       "commit": WORKSPACE, "reported": False},
      {"do": "wait", "for": callback_of(7121), "ms": 1500},
      {"do": "content-loading"}, {"do": "close"}],
     check_answer_of_the_page_before),
]


def order_runs(args, folder):
    runs = []
    for case, steps, check_case in ORDER_CASES:
        run = play(args, folder, f"orders: {case}",
                   {"steps": [{"do": "wait-call", "call": "Navigate", "count": 1}, *steps]})
        check(run.code == 0, f"{run.name}: exit code {run.code}, not 0")
        check_case(run)
        runs.append(run)
    return runs


def sender_runs(args, folder):
    runs = []
    for case, steps, check_case in SENDER_CASES:
        run = play(args, folder, f"sender: {case}",
                   {"steps": [{"do": "wait-call", "call": "Navigate", "count": 1}, *steps]})
        check_case(run)
        runs.append(run)
    return runs


def show_calls(run):
    print(f"{run.name}: the calls, long texts shortened")
    for call in run.calls:
        shown = {k: (v[:100] + "..." if isinstance(v, str) and len(v) > 100 else v) for k, v in call.items()}
        print("  ", json.dumps(shown))


def inner(args):
    prefix = Prefix(args.build)
    # The server that 'reg' would start on its own leaves the moment 'reg' ends, which may be as
    # the next program starts; the harness's server stays until it is stopped.
    subprocess.run([args.wine_run, "--start-server", str(args.build)], check=True)
    with tempfile.TemporaryDirectory(prefix="standin-runtime-") as work:
        folder = Path(work) / RUNTIME_VERSION
        (folder / "EBWebView" / "x64").mkdir(parents=True)
        shutil.copy(args.runtime, folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
        added = prefix.reg("add", STABLE_CLIENT_STATE, "/v", "EBWebView", "/t", "REG_SZ", "/d", windows_path(folder),
                           "/f")
        if not check(added[0] == 0, f"registering the stand-in: {added[1]}"):
            return
        try:
            for scenario in (page_run, plain_close_run, refusal_runs, process_failure_runs, document_runs,
                             sender_runs, order_runs):
                failed_before = len(check.failures)
                runs = scenario(args, folder)
                if len(check.failures) > failed_before or os.environ.get("LUMIVAR_SHOW_CALLS"):
                    for run in runs if isinstance(runs, list) else [runs]:
                        show_calls(run)
        finally:
            prefix.reg("delete", STABLE_CLIENT_STATE, "/f")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--program", type=Path, required=True)
    parser.add_argument("--runtime", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--site", type=Path, required=True)
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    args.build = args.build.resolve()

    if not args.inner:
        # The registration must not meet another run in the same prefix (the run without a
        # runtime above all), and Wine's desktop belongs to one X display: hold the prefix's lock,
        # and run with a Wine server and a display of our own.
        prefix = Prefix(args.build)
        prefix.path.parent.mkdir(parents=True, exist_ok=True)
        with open(str(prefix.path) + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            subprocess.run([args.wine_run, "--stop-server", str(args.build)], check=False)
            done = subprocess.run(["xvfb-run", "-a", sys.executable, __file__, *sys.argv[1:], "--inner"],
                                  env=dict(os.environ, LUMIVAR_WINE_LOCK_HELD="1"))
            subprocess.run([args.wine_run, "--stop-server", str(args.build)], check=False)
        sys.exit(done.returncode)

    inner(args)
    check.finish()


if __name__ == "__main__":
    main()
