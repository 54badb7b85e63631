#!/usr/bin/env python3
"""Two builds of the client side by side, with the bare WebKitGTK program of the first as the
common reference: every figure of bench.py, in one X server and one alternating run, so that a
change (to the message path, for one) can be checked against main in minutes. Builds nothing.

    bench/e2e/compare.py BASE_BUILD CHANGED_BUILD [--runs 5] [--calls 1000]

BASE_BUILD and CHANGED_BUILD are release build folders (cmake --build --preset release), for
example a clean clone of main's and this tree's. The programs: base (lumivar-dev of BASE_BUILD),
changed (lumivar-dev of CHANGED_BUILD) and bare (BASE_BUILD's bench/bare_webkit). The ratio
changed/base is the change's cost or gain; each client/bare ratio says where both stand. Compare
ratios of one run, never absolute figures across runs: the machine is shared and noisy.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import CLOCK_LIBRARY, measure, print_table  # noqa: E402
from programs import programs as compared_programs  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("base")
    parser.add_argument("changed")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=1000)
    options = parser.parse_args()

    base = compared_programs(options.base, extra=[CLOCK_LIBRARY])
    changed = compared_programs(options.changed, extra=[CLOCK_LIBRARY])
    programs = {"base": base["client"], "changed": changed["client"], "bare": base["bare"]}
    clocks = {"base": os.path.join(options.base, CLOCK_LIBRARY),
              "changed": os.path.join(options.changed, CLOCK_LIBRARY),
              "bare": os.path.join(options.base, CLOCK_LIBRARY)}
    figures = measure(programs, clocks, options.runs, options.calls)
    print(f"base: {os.path.abspath(options.base)}\nchanged: {os.path.abspath(options.changed)}")
    print(f"runs: {options.runs} start-ups and {options.runs} times {max(2, options.calls)} sequential greet calls "
          f"each, the three programs in alternation; round trips timed natively, answer to answer")
    print_table(figures, (("changed", "base"), ("base", "bare"), ("changed", "bare")))


if __name__ == "__main__":
    main()
