#!/usr/bin/env python3
"""What a large POST to the internal origin costs the UI process, beside the bare WebKitGTK program
posting the same body to its own custom scheme, under Xvfb.

    bench/e2e/post_body.py [--build build/release] [--runs 3] [--mib 400]

For each program (lumivar-dev open on the welcome page; bench/bare_webkit, whose scheme handler
never reads a body either), one page fetches /index.html once, either with GET or with a POST of
MIB MiB; the figure is the peak resident memory (VmHWM) of the program's own process, the UI
process, over the whole run. The POST's cost is the difference between the two runs. Each figure
is the median over RUNS runs, the programs taken in alternation. The machine is shared and noisy:
compare the programs' figures with each other. Figures only: nothing here passes or fails.
"""

import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)
from harness import Xvfb  # noqa: E402
from load import run  # noqa: E402
from programs import programs as compared_programs, script_writer  # noqa: E402

# One request for the page, with the body when there is one; the body is made before the request so
# that both runs' pages hold the same memory.
FETCH_SCRIPT = """
const body = new Uint8Array(%d << 20);
const answer = await fetch('/index.html', %s);
return { status: answer.status, length: (await answer.text()).length };
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mib", type=int, default=400)
    options = parser.parse_args()

    programs = {name: argv for name, argv in compared_programs(options.build).items() if name != "bare-wcb"}
    peaks = {(name, method): [] for name in programs for method in ("GET", "POST")}
    with tempfile.TemporaryDirectory(prefix="lumivar-post-") as home, Xvfb() as xvfb:
        script = script_writer(home)
        scripts = {"GET": script("get.js", FETCH_SCRIPT % (options.mib, "{}")),
                   "POST": script("post.js", FETCH_SCRIPT % (options.mib, "{ method: 'POST', body }"))}
        for _ in range(options.runs):
            for name, argv in programs.items():
                for method, path in scripts.items():
                    result, sampler = run(argv(path), xvfb.display, home)
                    if result.get("status") != 200:
                        raise RuntimeError(f"{name} {method}: {result}")
                    peaks[(name, method)].append(sampler.peak / 1024)

    print(f"runs: {options.runs}, programs in alternation; one fetch of /index.html, GET or POST of "
          f"{options.mib} MiB; peak RSS (VmHWM) of the UI process, medians over the runs")
    print(f"{'program':<10}{'GET (MiB)':>12}{'POST (MiB)':>12}{'POST - GET':>12}{'per MiB sent':>14}")
    for name in programs:
        get, post = (statistics.median(peaks[(name, method)]) for method in ("GET", "POST"))
        print(f"{name:<10}{get:>12.0f}{post:>12.0f}{post - get:>12.0f}{(post - get) / options.mib:>14.2f}")


if __name__ == "__main__":
    main()
