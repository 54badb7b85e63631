#!/usr/bin/env python3
"""The load benchmark's bookkeeping: a run that could not be measured (no memory sample was read
for a program that ended quickly on a busy machine, a program that failed) is reported as missing,
and the other runs and figures are still measured and printed."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load  # noqa: E402

ROWS = (("burst_ms", "burst"), ("burst_peak_mib", "peak"), ("rss_end_mib", "end"), ("growth_pct", "growth"))


class FakeSampler:
    def __init__(self, peak=None, resting=None):
        self.peak = peak
        self._resting = resting

    def resting(self, since):
        return self._resting


class SamplerOfAnEndedProcess(unittest.TestCase):
    def test_no_sample_is_none_not_a_crash(self):
        process = subprocess.Popen(["true"])
        process.wait()
        sampler = load.Sampler(process.pid)
        sampler.sample()
        sampler.stop()
        self.assertIsNone(sampler.peak)
        self.assertIsNone(sampler.resting(0))


class RunsWithoutSamples(unittest.TestCase):
    def measure(self, outcomes):
        """Runs measure_run over the outcomes, one per run: (burst sampler, sequential sampler) or
        an exception that every program run of that run raises."""
        figures = load.Figures(["client", "bare", "bare-wcb"])
        real_run = load.run
        try:
            for index, outcome in enumerate(outcomes):
                def fake_run(argv, display, home, outcome=outcome):
                    if isinstance(outcome, Exception):
                        raise outcome
                    burst, sequential = outcome
                    kind = argv[0]
                    if kind == "burst":
                        return {"elapsed": 10.0 + index, "right": 5}, burst
                    if kind == "big":
                        return {"median": 1.0}, None
                    return {"mark": 0, "end": 0}, sequential
                load.run = fake_run
                for name in ("client", "bare", "bare-wcb"):
                    load.measure_run(figures, name, index, lambda script: [script], ("burst", "big", "seq"),
                                     ":0", "/tmp", {"burst": 5})
        finally:
            load.run = real_run
        return figures

    def test_a_run_without_a_peak_keeps_the_others(self):
        figures = self.measure([(FakeSampler(None, 1024), FakeSampler(None, 2048)),
                                (FakeSampler(4096, 1024), FakeSampler(None, 2048))])
        self.assertEqual(figures.values["client"]["burst_peak_mib"], [4.0])
        self.assertEqual(figures.values["client"]["burst_ms"], [10.0, 11.0])
        self.assertEqual(figures.values["client"]["growth_pct"], [0.0, 0.0])
        lines = figures.table(ROWS)
        self.assertIn("missing: client, run 1, burst_peak_mib: no memory sample was read for the program", lines)
        peak_line = next(line for line in lines if line.startswith("peak"))
        self.assertNotIn("n/a", peak_line)

    def test_a_figure_no_run_measured_is_printed_as_such(self):
        figures = self.measure([(FakeSampler(None, None), FakeSampler(None, None))])
        lines = figures.table(ROWS)
        peak_line = next(line for line in lines if line.startswith("peak"))
        self.assertEqual(peak_line.split()[1:], ["n/a", "n/a", "n/a"])
        growth_line = next(line for line in lines if line.startswith("growth"))
        self.assertIn("n/a", growth_line)
        burst_line = next(line for line in lines if line.startswith("burst"))
        self.assertEqual(burst_line.split()[1:], ["10.000", "10.000", "10.000", "1.00", "1.00"])

    def test_a_failed_program_costs_only_its_run(self):
        figures = self.measure([RuntimeError("lumivar-dev failed with exit code 1"),
                                (FakeSampler(2048, 1024), FakeSampler(None, 1024))])
        self.assertEqual(figures.values["client"]["burst_ms"], [11.0])
        self.assertEqual(figures.values["client"]["burst_peak_mib"], [2.0])
        self.assertIn("missing: bare, run 1, big_ms: lumivar-dev failed with exit code 1", figures.table(ROWS))


if __name__ == "__main__":
    unittest.main()
