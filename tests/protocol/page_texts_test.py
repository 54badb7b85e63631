#!/usr/bin/env python3
"""The texts that pages receive are a promise to them: this is the one place outside the
protocol's table that writes them out, so that a change of wording is made on purpose, here and
in the table, and every other test takes the texts from the build's export.

    page_texts_test.py PROTOCOL_EXPORT
"""
import json
import sys
from pathlib import Path

DOCS = ("See https://oriel.dev/docs/settings/security and "
        "https://oriel.dev/docs/settings/remote-bridge-domains")

PROMISED = {
    "jsonError": "JSON error: {description}",
    "recursionLimit": "recursion limit exceeded at offset {offset}",
    "parseError": "parse error at offset {offset}",
    "oversizedMessage": "message of {size} bytes exceeds the limit of {limit} bytes",
    "scopeWindowAndUrl": "Scope not defined for window `{label}` and URL `{url}`. " + DOCS,
    "scopeWindow": "Scope not defined for window `{label}`. " + DOCS,
    "scopeUrl": "Scope not defined for URL `{url}`. " + DOCS,
    "notAllowedByScope": "Not allowed by the scope",
    "pluginNotFound": "plugin {name} not found",
    "commandNotFound": "command {name} not found",
    "invalidArgs": "invalid args `{key}` for command `{command}`: {reason}",
    "missingRequiredKey": "command {command} missing required key {key}",
    "moduleNotEnabled": "The `{group}` module is not enabled. You must enable one of its APIs in the allowlist.",
    "notInAllowlist": "'{name}' not in the allowlist (https://oriel.dev/docs/settings/allowlist)",
    "unknownVariant": "unknown variant `{name}`, expected {expected}",
    "missingField": "missing field `{name}`",
    "invalidType": "invalid type: {found}, expected {expected}",
    "invalidValue": "invalid value: {found}, expected {expected}",
    "webviewNotFound": "webview not found: invalid label or it was closed",
    "windowClosed": "the window has been closed",
    "unknownWindowQuery": "unknown window query",
    "windowTimedOut": "the window did not answer in time",
    "shuttingDown": "the application is shutting down",
    "unknownProgram": "unknown program name: {with}",
    "shellScopeFailure": "shell error: failed to open: Scoped command argument at position 0 was found, "
                         "but failed regex validation {pattern}",
    "shellIoFailure": "shell error: failed to open: Scoped shell IO error: {what}",
    "pathContainsNul": "path contains NUL byte(s)",
    "invalidEventName": "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.",
    "invalidWindowLabel": "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.",
    "missingCallback": "[Oriel] Couldn't find callback id {id} in window. This happens when the page is "
                       "reloaded while a native operation is running.",
    "invalidArgumentType": "Invalid argument type.",
    "readonlyProperty": "Readonly property",
    "unknownBridgePattern": "unknown bridge pattern \"{pattern}\": the request was dropped",
}


def main(export_path):
    texts = json.loads(Path(export_path).read_text(encoding="utf-8"))["texts"]
    failures = []
    for name in sorted(set(texts) | set(PROMISED)):
        if texts.get(name) != PROMISED.get(name):
            failures.append(f"{name}: the table has {texts.get(name)!r}, the promise is {PROMISED.get(name)!r}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
