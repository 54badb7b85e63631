"""What both end-to-end benchmarks start: the client's developer tool and the bare WebKitGTK
program, found in a build, each given a page script as a file in a scratch folder."""
import json
import os
import sys


def programs(build, client_options=(), extra=()):
    """The programs to compare, as functions from a script's path (and options of the run) to an
    argument vector. Exits with a message when the build lacks them (or one of extra, a path
    relative to the build)."""
    dev = os.path.join(build, "host", "lumivar-dev")
    bare = os.path.join(build, "bench", "bare_webkit")
    for program in (dev, bare, *(os.path.join(build, path) for path in extra)):
        if not os.access(program, os.X_OK):
            sys.exit(f"missing {program}: build the preset first (cmake --build --preset release)")
    # The internal origin as the GTK backend's pages reach it, from the build's protocol export.
    with open(os.path.join(build, "oriel", "generated", "protocol", "protocol.json"), encoding="utf-8") as f:
        local = json.load(f)["internalOrigin"]["customScheme"]["origin"] + "/"
    return {
        "client": lambda s, *more: [dev, "open", local, "--eval", s, *client_options, *more],
        "bare": lambda s, *more: [bare, "--eval", s, *more],
        # The bare program keeping its pending calls as the client's page side must: as one-shot
        # properties of window rather than in a Map.
        "bare-wcb": lambda s, *more: [bare, "--eval", s, "--window-callbacks", *more],
    }


def script_writer(folder):
    """A function that writes a page script into folder and returns its path."""
    def script(name, text):
        path = os.path.join(folder, name)
        with open(path, "w") as out:
            out.write(text)
        return path
    return script
