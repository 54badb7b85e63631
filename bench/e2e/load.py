#!/usr/bin/env python3
"""Load figures of the client beside the bare WebKitGTK program, under Xvfb: nothing lost under
load, and what load costs.

    bench/e2e/load.py [--build build/release] [--runs 3] [--burst 10000] [--sequential 100000]

For each program (lumivar-dev open on the welcome page; bench/bare_webkit, the smallest round
trip; bench/bare_webkit --window-callbacks, which keeps its pending calls as the client's page
side must):
  - burst: BURST concurrent greet calls from one page (Promise.all), each with a name of its own;
    whether every call was answered exactly once with its own greeting, the time until the last
    answer (page clock) and the peak resident memory (VmHWM) of the program's own process, the UI
    process;
  - 1 MiB name: the median round trip of greet with a name of 1 MiB (page clock, 21 calls after
    one warm-up);
  - sequential: SEQUENTIAL greet calls one after the other; the resident memory (VmRSS) of the
    UI process after the first tenth and at the end, and the growth between them. The page rests
    1.5 s at both points, so the samples taken while it rests are of a quiet process.
Each figure is the median over RUNS runs, the programs taken in alternation. The machine is shared
and noisy: compare the ratios, measured in the same X server, rather than absolute figures.
Figures only: nothing here passes or fails.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import Xvfb  # noqa: E402
from programs import programs as compared_programs, script_writer  # noqa: E402

# Greets every name at once; reports whether each answer is its own greeting.
BURST_SCRIPT = """
const invoke = window.__ORIEL__.core.invoke;
const count = %d;
const begin = performance.now();
const answers = await Promise.all(Array.from({ length: count }, (_, i) => invoke('greet', { name: 'n' + i })));
const elapsed = performance.now() - begin;
let right = 0;
for (let i = 0; i < count; i++) {
  if (answers[i] === 'Hello, n' + i + "! You've been greeted from C++!") right += 1;
}
return { elapsed, right, answered: answers.length };
"""

BIG_NAME_SCRIPT = """
const invoke = window.__ORIEL__.core.invoke;
const name = 'x'.repeat(1 << 20);
const expected = 'Hello, ' + name + "! You've been greeted from C++!";
if (await invoke('greet', { name }) !== expected) throw new Error('wrong greeting');
const times = [];
for (let i = 0; i < 21; i++) {
  const begin = performance.now();
  const answer = await invoke('greet', { name });
  times.push(performance.now() - begin);
  if (answer.length !== expected.length) throw new Error('wrong greeting');
}
times.sort((a, b) => a - b);
return { median: times[10] };
"""

SEQUENTIAL_SCRIPT = """
const invoke = window.__ORIEL__.core.invoke;
const count = %d;
const now = () => performance.timeOrigin + performance.now();
const rest = () => new Promise((r) => setTimeout(r, 1500));
let mark = 0;
for (let i = 0; i < count; i++) {
  await invoke('greet', { name: 'bench' });
  if (i + 1 === Math.floor(count / 10)) {
    mark = now();
    await rest();
  }
}
const end = now();
await rest();
return { mark, end };
"""


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Sampler:
    """Samples a process's resident memory every 50 ms, with the wall-clock time in ms. A process
    that ends before a sample is read (a busy machine may not run the sampler in time) leaves no
    sample: `peak` stays None and `resting` answers None, for the caller to report."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []
        self.peak = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def sample(self):
        """Reads the process's memory once; does nothing once the process has gone."""
        rss, peak = status_kib(self.pid, "VmRSS"), status_kib(self.pid, "VmHWM")
        if rss is not None:
            self.samples.append((time.time() * 1000, rss))
        if peak is not None:
            self.peak = peak if self.peak is None else max(self.peak, peak)

    def _run(self):
        while not self._stop.is_set():
            self.sample()
            time.sleep(0.05)

    def stop(self):
        self._stop.set()
        self._thread.join()

    def resting(self, since):
        """Resident memory while the page rests from `since` (ms): the median of the samples 0.5 to
        1.4 s later; None when none was read then."""
        quiet = [rss for at, rss in self.samples if since + 500 <= at <= since + 1400]
        return statistics.median(quiet) if quiet else None


def run(argv, display, home):
    """Runs one program until it exits; returns its result and the memory sampler. Raises
    RuntimeError when the program fails or prints no result."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
           "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache"),
           "XDG_CONFIG_HOME": os.path.join(home, "config")}
    process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               start_new_session=True)
    sampler = Sampler(process.pid)
    line = process.stdout.readline()
    # The program prints its result and then ends: one more reading while it is still there.
    sampler.sample()
    process.wait(900)
    sampler.stop()
    if process.returncode != 0 or not line.strip():
        raise RuntimeError(f"{os.path.basename(argv[0])} failed with exit code {process.returncode}")
    return json.loads(line), sampler


class Figures:
    """Each program's figures over the runs. A figure that a run could not measure is kept as
    missing, with the reason, and the run's other figures still count."""

    KEYS = ("burst_ms", "burst_peak_mib", "burst_lost", "big_ms", "rss_tenth_mib", "rss_end_mib", "growth_pct")

    def __init__(self, names):
        self.values = {name: {key: [] for key in self.KEYS} for name in names}
        self.missing = []  # (program, run, figure, reason)

    def add(self, name, run, key, value, reason=None):
        if value is None:
            self.missing.append((name, run, key, reason or "not measured"))
        else:
            self.values[name][key].append(value)

    def lose(self, name, run, keys, reason):
        for key in keys:
            self.add(name, run, key, None, reason)

    def median(self, name, key):
        present = self.values[name][key]
        return statistics.median(present) if present else None

    def table(self, rows):
        """The figures' lines: one per row, each program's median beside the client/bare ratios;
        "n/a" where no run measured a figure."""
        names = list(self.values)
        lines = [f"{'figure':<40}" + "".join(f"{name:>12}" for name in names) +
                 f"{'client/bare':>14}{'client/bare-wcb':>18}"]
        for key, label in rows:
            medians = [self.median(name, key) for name in names]
            line = f"{label:<40}" + "".join(f"{m:>12.3f}" if m is not None else f"{'n/a':>12}" for m in medians)
            client = medians[0]
            for other, width in zip(medians[1:3], (14, 18)):
                if key in ("burst_lost", "growth_pct") or client is None or not other:
                    line += " " * width
                else:
                    line += f"{client / other:>{width}.2f}"
            lines.append(line)
        for name, run, key, reason in self.missing:
            lines.append(f"missing: {name}, run {run + 1}, {key}: {reason}")
        return lines


def measure_run(figures, name, run_index, argv, scripts, display, home, counts):
    """One run of one program: the burst, the big name and the sequential calls, each measured on
    its own, so that one failure costs only its own figures."""
    burst, big, sequential = scripts
    try:
        result, sampler = run(argv(burst), display, home)
        figures.add(name, run_index, "burst_ms", result["elapsed"])
        figures.add(name, run_index, "burst_lost", counts["burst"] - result["right"])
        peak = sampler.peak
        figures.add(name, run_index, "burst_peak_mib", None if peak is None else peak / 1024,
                    "no memory sample was read for the program")
    except (RuntimeError, KeyError, ValueError) as failure:
        figures.lose(name, run_index, ("burst_ms", "burst_lost", "burst_peak_mib"), str(failure))
    try:
        result, _ = run(argv(big), display, home)
        figures.add(name, run_index, "big_ms", result["median"])
    except (RuntimeError, KeyError, ValueError) as failure:
        figures.lose(name, run_index, ("big_ms",), str(failure))
    try:
        result, sampler = run(argv(sequential), display, home)
        tenth, end = sampler.resting(result["mark"]), sampler.resting(result["end"])
    except (RuntimeError, KeyError, ValueError) as failure:
        figures.lose(name, run_index, ("rss_tenth_mib", "rss_end_mib", "growth_pct"), str(failure))
        return
    reason = "no memory sample was read while the page rested"
    figures.add(name, run_index, "rss_tenth_mib", None if tenth is None else tenth / 1024, reason)
    figures.add(name, run_index, "rss_end_mib", None if end is None else end / 1024, reason)
    figures.add(name, run_index, "growth_pct", None if not tenth or end is None else (end - tenth) / tenth * 100,
                reason)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--burst", type=int, default=10000)
    parser.add_argument("--sequential", type=int, default=100000)
    options = parser.parse_args()

    programs = compared_programs(options.build, client_options=["--timeout", "900"])
    figures = Figures(programs)

    with tempfile.TemporaryDirectory(prefix="lumivar-load-") as home, Xvfb() as xvfb:
        script = script_writer(home)
        scripts = (script("burst.js", BURST_SCRIPT % options.burst), script("big.js", BIG_NAME_SCRIPT),
                   script("sequential.js", SEQUENTIAL_SCRIPT % options.sequential))
        for run_index in range(options.runs):
            for name, argv in programs.items():
                measure_run(figures, name, run_index, argv, scripts, xvfb.display, home, {"burst": options.burst})

    print(f"runs: {options.runs}, programs in alternation; burst of {options.burst} concurrent greet calls, "
          f"1 MiB name, {options.sequential} sequential greet calls; medians over the runs that measured each")
    rows = (("burst_lost", "burst: calls not answered right"), ("burst_ms", "burst: time to last answer (ms)"),
            ("burst_peak_mib", "burst: peak RSS, UI process (MiB)"), ("big_ms", "1 MiB name: round trip (ms)"),
            ("rss_tenth_mib", f"RSS after {options.sequential // 10} calls (MiB)"),
            ("rss_end_mib", f"RSS after {options.sequential} calls (MiB)"), ("growth_pct", "RSS growth (%)"))
    for line in figures.table(rows):
        print(line)
    lost = {name: max(figures.values[name]["burst_lost"], default=None) for name in programs}
    print(f"most calls not answered right in any burst run: {lost}")


if __name__ == "__main__":
    main()
