#!/usr/bin/env python3
"""End-to-end figures of the client beside a bare WebKitGTK program, under Xvfb.

    bench/e2e/bench.py [--build build/release] [--runs 5] [--calls 2000]

For each program (lumivar-dev open on the welcome page, and bench/bare_webkit on the same site
files with the smallest possible page-to-native round trip):
  - start-up: from starting the process to the welcome page's load event, median of the runs;
  - greet round trip over CALLS sequential calls from the page, in RUNS runs of each program taken
    in alternation, timed natively: bench/answer_clock (preloaded into both programs) notes when
    the native side sends each answer, and with sequential calls the time from one answer to the
    next is one whole round trip. The median, 99th percentile and mean are over the calls of all
    runs. As a cross-check, the page's own mean over each run (median of the runs);
  - resident memory after load: the program's own process, and the sum over it and every engine
    process it started.
Then the ratios client / bare, and client / bare-wcb: the bare program with --window-callbacks,
which keeps pending calls as the client's page side must (one-shot properties of window). The
machine is shared and noisy: compare the ratios, which are measured in the same X server and in
alternation, rather than the absolute figures.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Xvfb  # noqa: E402
from programs import programs as compared_programs, script_writer  # noqa: E402

LOAD_SCRIPT = """
const navigation = performance.getEntriesByType('navigation')[0];
return { loadEvent: performance.timeOrigin + navigation.loadEventStart };
"""

ROUND_TRIP_SCRIPT = """
const invoke = window.__ORIEL__.core.invoke;
const begin = performance.now();
for (let i = 0; i < %d; i++) await invoke('greet', { name: 'bench' });
return { mean: (performance.now() - begin) / %d };
"""


def process_tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(argv, display, home, linger_for_memory=False, extra_env=None):
    """Runs one program until it prints its result; returns (start time in ms, result, memory)."""
    env = dict(extra_env or {})
    env.update({"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
           "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
           "XDG_CONFIG_HOME": os.path.join(home, "config")})
    started = time.time() * 1000
    process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               start_new_session=True)
    line = process.stdout.readline()
    memory = None
    if linger_for_memory:
        time.sleep(1)
        tree = process_tree(process.pid)
        memory = (rss_kib(process.pid), sum(rss_kib(p) for p in tree))
    process.wait(300)
    if process.returncode != 0 or not line.strip():
        raise RuntimeError(f"{argv[0]} failed with exit code {process.returncode}")
    return started, json.loads(line), memory


def native_round_trips(folder, calls):
    """The time from each answer to the next over the last `calls` answers (the timed calls; the
    page may have made calls of its own before), in ms, from the answer clock's files in folder."""
    times = []
    for name in os.listdir(folder):
        if name.startswith("answers."):
            with open(os.path.join(folder, name), "rb") as data:
                count = int.from_bytes(data.read(8), "little")
                words = data.read(8 * count)
                times.extend(int.from_bytes(words[i:i + 8], "little") for i in range(0, len(words), 8))
    times = sorted(times)[-calls:]
    return [(later - earlier) / 1e6 for earlier, later in zip(times, times[1:])]


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


FIGURES = (("startup_ms", "start-up to load (ms)"), ("round_trip_median_ms", "round trip median (ms)"),
           ("round_trip_p99_ms", "round trip p99 (ms)"), ("round_trip_mean_ms", "round trip mean (ms)"),
           ("page_mean_ms", "page's own mean (ms)"), ("rss_own_mib", "RSS, own process (MiB)"),
           ("rss_total_mib", "RSS, with engine (MiB)"))


def measure(programs, clocks, runs, calls):
    """Every figure of every program, the programs taken in alternation in one X server.
    programs: {name: function from a script's path (and options) to an argument vector};
    clocks: {name: the answer clock library to preload into that program}."""
    with tempfile.TemporaryDirectory(prefix="lumivar-bench-") as home, Xvfb() as xvfb:
        script = script_writer(home)
        load = script("load.js", LOAD_SCRIPT)
        calls = max(2, calls)
        trips = script("trips.js", ROUND_TRIP_SCRIPT % (calls, calls))
        startup = {name: [] for name in programs}
        memory = {name: [] for name in programs}
        round_trips = {name: [] for name in programs}
        native = {name: [] for name in programs}
        # One warm-up run each (first-run caches), then the runs in alternation.
        for argv in programs.values():
            run(argv(load), xvfb.display, home)
        for _ in range(runs):
            for name, argv in programs.items():
                started, result, used = run(argv(load, "--linger", "2"), xvfb.display, home, linger_for_memory=True)
                startup[name].append(result["loadEvent"] - started)
                memory[name].append(used)
        for index in range(runs):
            for name, argv in programs.items():
                folder = os.path.join(home, f"clock-{name}-{index}")
                os.mkdir(folder)
                clock_env = {"LD_PRELOAD": clocks[name], "ANSWER_CLOCK_DIR": folder}
                round_trips[name].append(run(argv(trips), xvfb.display, home, extra_env=clock_env)[1])
                trip_times = native_round_trips(folder, calls)
                if len(trip_times) < calls - 1:
                    sys.exit(f"{name}: the answer clock saw {len(trip_times) + 1} answers of {calls}")
                native[name].extend(trip_times)

    figures = {}
    for name in programs:
        figures[name] = {
            "startup_ms": statistics.median(startup[name]),
            "round_trip_median_ms": statistics.median(native[name]),
            "round_trip_p99_ms": percentile(native[name], 0.99),
            "round_trip_mean_ms": statistics.mean(native[name]),
            "page_mean_ms": statistics.median(r["mean"] for r in round_trips[name]),
            "rss_own_mib": statistics.median(m[0] for m in memory[name]) / 1024,
            "rss_total_mib": statistics.median(m[1] for m in memory[name]) / 1024,
        }
    return figures


def print_table(figures, ratios):
    """One line per figure: each program's value, then each ratio (numerator, denominator)."""
    names = list(figures)
    widths = [max(14, len(a) + len(b) + 3) for a, b in ratios]
    print(f"{'figure':<28}" + "".join(f"{name:>12}" for name in names) +
          "".join(f"{a + '/' + b:>{w}}" for (a, b), w in zip(ratios, widths)))
    for key, label in FIGURES:
        line = f"{label:<28}" + "".join(f"{figures[name][key]:>12.3f}" for name in names)
        for (a, b), w in zip(ratios, widths):
            value = figures[a][key] / figures[b][key] if figures[b][key] else float("nan")
            line += f"{value:>{w}.2f}"
        print(line)


CLOCK_LIBRARY = os.path.join("bench", "libanswer_clock.so")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=2000)
    options = parser.parse_args()

    programs = compared_programs(options.build, extra=[CLOCK_LIBRARY])
    clock = os.path.join(options.build, CLOCK_LIBRARY)
    figures = measure(programs, {name: clock for name in programs}, options.runs, options.calls)
    print(f"runs: {options.runs} start-ups and {options.runs} times {max(2, options.calls)} sequential greet calls "
          f"each, in alternation; round trips timed natively, answer to answer, over all calls")
    print_table(figures, (("client", "bare"), ("client", "bare-wcb")))


if __name__ == "__main__":
    main()
