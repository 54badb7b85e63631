#!/usr/bin/env python3
"""The protocol's generator refuses a table that would make names collide, the internal origin's
parts disagree or a text's placeholders be unreadable, naming the row; the table in the
repository passes.

    generate_test.py GENERATE_PY PROTOCOL_JSON
"""
import copy
import json
import subprocess
import sys
import tempfile
from pathlib import Path


def run(generator, table):
    with tempfile.TemporaryDirectory() as scratch:
        path = Path(scratch) / "protocol.json"
        path.write_text(json.dumps(table), encoding="utf-8")
        done = subprocess.run([sys.executable, generator, str(path), str(Path(scratch) / "out")],
                              capture_output=True, text=True)
        return done.returncode, done.stderr


def main(generator, table_path):
    table = json.loads(Path(table_path).read_text(encoding="utf-8"))
    https_host = table["internalOrigin"]["httpsHost"]

    def query_twice(t):
        t["windowQueries"].append(dict(t["windowQueries"][0], id="Again"))

    def event_member_twice(t):
        t["windowEvents"][1]["member"] = t["windowEvents"][0]["member"]

    def filter_misses_host(t):
        t["internalOrigin"]["httpsHost"]["host"] = "elsewhere.localhost"

    def carried_operation_without_id(t):
        del t["groups"][0]["operations"][0]["id"]

    def refused_type_is_a_query(t):
        t["windowOperationsRefused"]["operations"].append({"name": t["windowQueries"][0]["name"],
                                                           "allowlist": "window"})

    def unknown_payload(t):
        t["windowEvents"][0]["payload"] = "bytes"

    def text_placeholder_of_no_type(t):
        t["texts"]["parseError"] = "parse error at offset {offset:integer}"

    def text_with_a_stray_brace(t):
        t["texts"]["missingField"] = "missing field `{name`"

    cases = [
        (query_twice, "window query 'scaleFactor' stands twice"),
        (event_member_twice, "window event member 'RESIZED' stands twice"),
        (filter_misses_host,
         f"internalOrigin.httpsHost: resourceFilter '{https_host['resourceFilter']}' misses"),
        (carried_operation_without_id, "App.getAppVersion: a carried group's operation has an id or"),
        (refused_type_is_a_query, "window operation 'scaleFactor' is a query too"),
        (unknown_payload, "window event resize: payload 'bytes'"),
        (text_placeholder_of_no_type, "text parseError: placeholder {offset:integer} has no such type"),
        (text_with_a_stray_brace, "text missingField: a brace that is no placeholder"),
    ]
    failures = []
    code, stderr = run(generator, table)
    if code != 0:
        failures.append(f"the repository's table is refused: {stderr}")
    for change, expected in cases:
        faulty = copy.deepcopy(table)
        change(faulty)
        code, stderr = run(generator, faulty)
        if code == 0 or expected not in stderr:
            failures.append(f"{change.__name__}: exit {code}, {stderr.strip()!r}, expected {expected!r}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
