#!/usr/bin/env python3
"""Turns the page protocol's table (protocol.json) into what the build and the tests read.

    generate.py TABLE OUT_DIR

writes, below OUT_DIR:
    include/oriel/protocol.hpp            the internal origin's parts (the application API)
    port/include/oriel/port/protocol.hpp  the enums that backends implement a case of each
    port/include/oriel/port/texts.hpp     every text that pages can receive, and its builder
    port/include/oriel/port/protocol_rows.hpp  every window query and event kind, with its type
    core/bridge/protocol_tables.hpp       the core's name tables and name matching
    protocol.json                         the export that tests in every language read

A file whose text would not change is left alone, so that nothing rebuilds for nothing. The
table is checked first; a fault stops the build with a line that names the row.
"""
import json
import re
import sys
from pathlib import Path

IDENTIFIER = re.compile(r"^[A-Z][A-Za-z0-9]*$")

# What a window query answers and what a window event carries, as the port's value types.
ANSWER_TYPES = {
    "number": "double",
    "position": "PhysicalPosition",
    "size": "PhysicalSize",
    "boolean": "bool",
    "text": "std::string",
    "monitor or null": "std::optional<Monitor>",
    "monitors": "std::vector<Monitor>",
    "theme": "Theme",
}
PAYLOAD_TYPES = {
    "none": "std::monostate",
    "size": "PhysicalSize",
    "position": "PhysicalPosition",
    "scale change": "ScaleChange",
    "theme": "Theme",
    "paths": "FilePaths",
}


PLACEHOLDER = re.compile(r"\{([A-Za-z][A-Za-z0-9]*)(?::([a-z]+))?\}")
PLACEHOLDER_TYPES = {"text": "std::string_view", "number": "std::uint64_t", "address": "std::string_view"}


class TableFault(Exception):
    pass


def require(condition, text):
    if not condition:
        raise TableFault(text)


def unique(names, what):
    seen = set()
    for name in names:
        require(name not in seen, f"{what} {name!r} stands twice")
        seen.add(name)


def wildcard_matches(pattern, text):
    """Whether a filter pattern, with * for any run of characters, matches the text."""
    regex = ".*".join(re.escape(part) for part in pattern.split("*"))
    return re.fullmatch(regex, text) is not None


def check(table):
    require(table["callbackPrefix"], "callbackPrefix is empty")
    require(table["eventPrefix"], "eventPrefix is empty")
    for kind, origin in table["internalOrigin"].items():
        require(re.fullmatch(r"[a-z][a-z0-9+.-]*", origin["scheme"]),
                f"internalOrigin.{kind}: scheme {origin['scheme']!r} is not a scheme")
        require(re.fullmatch(r"[a-z0-9.-]+", origin["host"]),
                f"internalOrigin.{kind}: host {origin['host']!r} is not a host name")
        full = f"{origin['scheme']}://{origin['host']}"
        require(wildcard_matches(origin["resourceFilter"], full + "/index.html"),
                f"internalOrigin.{kind}: resourceFilter {origin['resourceFilter']!r} misses {full}/")
    unique([p["id"] for p in table["platforms"]], "platform")
    for platform in table["platforms"]:
        require(IDENTIFIER.match(platform["id"]), f"platform id {platform['id']!r}")
    unique([g["name"] for g in table["groups"]], "group")
    for group in table["groups"]:
        carried = group.get("carried", True)
        require(not carried or IDENTIFIER.match(group.get("id", "")),
                f"carried group {group['name']!r} needs an id")
        unique([o["name"] for o in group["operations"]], f"operation of {group['name']}")
        for op in group["operations"]:
            where = f"{group['name']}.{op['name']}"
            if carried:
                require(("id" in op) != ("allowlist" in op),
                        f"{where}: a carried group's operation has an id or an allowlist name")
                require("id" not in op or IDENTIFIER.match(op["id"]), f"{where}: id {op.get('id')!r}")
            else:
                require("id" not in op, f"{where}: a group that is not carried runs nothing")
        if carried:
            require(any("id" in op for op in group["operations"]),
                    f"carried group {group['name']!r} runs no operation")
    unique([q["name"] for q in table["windowQueries"]], "window query")
    unique([q["id"] for q in table["windowQueries"]], "window query id")
    for query in table["windowQueries"]:
        require(IDENTIFIER.match(query["id"]), f"window query id {query['id']!r}")
        require(query["answer"] in ANSWER_TYPES, f"window query {query['name']}: answer {query['answer']!r}")
    refused = table["windowOperationsRefused"]
    unique([o["name"] for o in refused["operations"]], "refused window operation")
    queries = {q["name"] for q in table["windowQueries"]}
    for op in refused["operations"]:
        require(op["name"] not in queries, f"window operation {op['name']!r} is a query too")
    events = table["windowEvents"]
    unique([e["name"] for e in events], "window event")
    unique([e["member"] for e in events], "window event member")
    unique([e["id"] for e in events], "window event id")
    for event in events:
        require(event["name"] and event["member"], f"window event {event} needs a name and a member")
        require(IDENTIFIER.match(event["id"]), f"window event id {event['id']!r}")
        require(event["raisedBy"] in ("backend", "core"), f"window event {event['name']}: raisedBy")
        require(event["payload"] in PAYLOAD_TYPES, f"window event {event['name']}: payload {event['payload']!r}")
    for key in table["texts"]:
        require(re.fullmatch(r"[a-z][A-Za-z0-9]*", key), f"text name {key!r} is not a lower camel-case name")
        text_parts(table, key)


def text_parts(table, key):
    """A text's pieces and placeholders, other texts named in it already put in: (pieces,
    [(name, type)]), with one piece more than placeholders."""
    texts = table["texts"]
    pieces, slots, at = [""], [], 0
    template = texts[key]
    for match in PLACEHOLDER.finditer(template):
        pieces[-1] += template[at:match.start()]
        name, kind = match.group(1), match.group(2)
        at = match.end()
        if kind is None and name in texts and name != key:
            require(not PLACEHOLDER.search(texts[name]),
                    f"text {key}: {{{name}}} names a text with placeholders of its own")
            pieces[-1] += texts[name]
            continue
        kind = kind or "text"
        require(kind in PLACEHOLDER_TYPES, f"text {key}: placeholder {{{name}:{kind}}} has no such type")
        require(name not in [n for n, _ in slots], f"text {key}: placeholder {{{name}}} stands twice")
        slots.append((name, kind))
        pieces.append("")
    pieces[-1] += template[at:]
    for piece in pieces:
        require("{" not in piece and "}" not in piece, f"text {key}: a brace that is no placeholder")
    return pieces, slots


def literal(text):
    """A C++ string literal of a text (the table's texts are ASCII)."""
    require(all(32 <= ord(c) < 127 for c in text), f"{text!r} is not printable ASCII")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


HEADER = "// Generated from oriel/protocol/protocol.json by oriel/protocol/generate.py. Do not edit.\n"


def public_header(table):
    out = [HEADER, "#pragma once\n", "#include <string_view>\n\n", "namespace oriel::protocol {\n\n"]
    out.append("// Where the web view reaches the shell's internal site: its scheme, host and origin\n"
               "// (scheme://host, without a trailing slash), and the pattern that requests for it match.\n")
    out.append("struct InternalOriginParts {\n  std::string_view scheme;\n  std::string_view host;\n"
               "  std::string_view origin;\n  std::string_view resource_filter;\n};\n\n")
    comments = {"httpsHost": "A reserved https host whose requests the web view hands to the shell.",
                "customScheme": "A scheme of the shell's own."}
    for kind, origin in table["internalOrigin"].items():
        name = "k" + kind[0].upper() + kind[1:] + "Origin"
        out.append(f"// {comments.get(kind, kind)}\n")
        out.append(f"inline constexpr InternalOriginParts {name}{{{literal(origin['scheme'])}, "
                   f"{literal(origin['host'])}, {literal(origin['scheme'] + '://' + origin['host'])}, "
                   f"{literal(origin['resourceFilter'])}}};\n")
    out.append("\n}  // namespace oriel::protocol\n")
    return "".join(out)


def port_header(table):
    out = [HEADER, "#pragma once\n", "#include <cstddef>\n#include <cstdint>\n#include <string_view>\n\n",
           "namespace oriel {\n\n"]
    out.append("// A window query: the answer of each is a WindowAnswer holding the type named here.\n")
    out.append("enum class WindowQuery {\n")
    for query in table["windowQueries"]:
        out.append(f"  {query['id']},  // {ANSWER_TYPES[query['answer']]}\n")
    out.append("};\n\n")
    reported = [e for e in table["windowEvents"] if e["raisedBy"] == "backend"]
    out.append("// What happened to a window, for its pages; the core names each kind for them. A close request\n"
               "// and the window's end are not events a backend reports: on_close_requested and on_destroyed are.\n")
    out.append("enum class WindowEventKind : std::uint8_t {\n")
    for event in reported:
        out.append(f"  {event['id']},  // payload: {PAYLOAD_TYPES[event['payload']]}\n")
    out.append("};\n")
    out.append("// How many kinds there are, for tables that name every kind.\n")
    out.append(f"inline constexpr std::size_t kWindowEventKindCount = {len(reported)};\n\n")
    out.append("// The operating system, as pages are told it.\n")
    out.append("enum class OperatingSystem { " + ", ".join(p["id"] for p in table["platforms"]) + " };\n\n")
    out.append("namespace protocol {\n")
    out.append("// A page's callback is the property of its global object named by this prefix and the\n"
               "// callback's number in decimal.\n")
    out.append(f"inline constexpr std::string_view kCallbackPrefix = {literal(table['callbackPrefix'])};\n")
    out.append("}  // namespace protocol\n\n}  // namespace oriel\n")
    return "".join(out)


def core_header(table):
    m = table["message"]
    out = [HEADER, "#pragma once\n",
           "#include <optional>\n#include <string_view>\n\n#include \"oriel/port/backend.hpp\"\n\n",
           "namespace oriel::protocol {\n\n"]
    out.append("// The members of a bridge message, and the commands of the shell's own.\n")
    for key, name in (("command", "kCommandMember"), ("callback", "kCallbackMember"),
                      ("error", "kErrorMember"), ("group", "kGroupMember"),
                      ("groupMessage", "kGroupMessageMember"), ("groupCommand", "kGroupCommand"),
                      ("pageLoadCommand", "kPageLoadCommand")):
        out.append(f"inline constexpr std::string_view {name} = {literal(m[key])};\n")
    out.append(f"inline constexpr std::string_view kEventPrefix = {literal(table['eventPrefix'])};\n\n")

    carried = [g for g in table["groups"] if g.get("carried", True)]
    out.append("// The groups that the shell carries; any other group name is refused as a whole.\n")
    out.append("enum class Group { " + ", ".join(g["id"] for g in carried) + " };\n\n")
    out.append("// One name that a group's decoder knows: an operation that the shell runs, or one that it\n"
               "// refuses with its allow-list name.\n")
    out.append("template <class Operation>\nstruct OperationName {\n  std::string_view name;\n"
               "  std::optional<Operation> operation;  // none: refused\n  std::string_view allowlist;\n};\n\n")
    for group in carried:
        enum = group["id"] + "Operation"
        ops = [o for o in group["operations"] if "id" in o]
        out.append(f"enum class {enum} {{ " + ", ".join(o["id"] for o in ops) + " };\n")
        out.append(f"inline constexpr OperationName<{enum}> k{group['id']}Operations[] = {{\n")
        for op in group["operations"]:
            if "id" in op:
                out.append(f"    {{{literal(op['name'])}, {enum}::{op['id']}, {{}}}},\n")
            else:
                out.append(f"    {{{literal(op['name'])}, std::nullopt, {literal(op['allowlist'])}}},\n")
        out.append("};\n")
        out.append(f"constexpr std::string_view operation_name({enum} operation) {{\n  switch (operation) {{\n")
        for op in ops:
            out.append(f"    case {enum}::{op['id']}:\n      return {literal(op['name'])};\n")
        out.append("  }\n  return {};\n}\n\n")
    out.append("struct GroupName {\n  std::string_view name;\n  std::optional<Group> group;  // none: not carried\n};\n")
    out.append("inline constexpr GroupName kGroups[] = {\n")
    for group in table["groups"]:
        value = f"Group::{group['id']}" if group.get("carried", True) else "std::nullopt"
        out.append(f"    {{{literal(group['name'])}, {value}}},\n")
    out.append("};\n\n")
    out.append("// Every operation that the page side may send, carried or not, by group.\n")
    out.append("struct PageOperation {\n  std::string_view group;\n  std::string_view name;\n};\n")
    out.append("inline constexpr PageOperation kPageOperations[] = {\n")
    for group in table["groups"]:
        for op in group["operations"]:
            out.append(f"    {{{literal(group['name'])}, {literal(op['name'])}}},\n")
    out.append("};\n\n")

    out.append("struct WindowQueryName {\n  std::string_view name;\n  WindowQuery query;\n};\n")
    out.append("inline constexpr WindowQueryName kWindowQueries[] = {\n")
    for query in table["windowQueries"]:
        out.append(f"    {{{literal(query['name'])}, WindowQuery::{query['id']}}},\n")
    out.append("};\n\n")
    refused = table["windowOperationsRefused"]
    out.append("// The other types of a \"manage\" call, refused with their allow-list names; any type not named\n"
               "// here with kOtherWindowOperationAllowlist.\n")
    out.append("struct RefusedWindowOperation {\n  std::string_view name;\n  std::string_view allowlist;\n};\n")
    out.append("inline constexpr RefusedWindowOperation kRefusedWindowOperations[] = {\n")
    for op in refused["operations"]:
        out.append(f"    {{{literal(op['name'])}, {literal(op['allowlist'])}}},\n")
    out.append("};\n")
    out.append(f"inline constexpr std::string_view kOtherWindowOperationAllowlist = {literal(refused['otherwise'])};\n\n")

    out.append("// Every window event that pages hear, in the order of the global script object's list of them:\n"
               "// its name after kEventPrefix, its member in that list, and the kind that backends report it as\n"
               "// (none for those that the core raises itself).\n")
    out.append("struct WindowEventName {\n  std::optional<WindowEventKind> kind;\n  std::string_view name;\n"
               "  std::string_view member;\n};\n")
    out.append("inline constexpr WindowEventName kWindowEvents[] = {\n")
    for event in table["windowEvents"]:
        kind = f"WindowEventKind::{event['id']}" if event["raisedBy"] == "backend" else "std::nullopt"
        out.append(f"    {{{kind}, {literal(event['name'])}, {literal(event['member'])}}},\n")
    out.append("};\n")
    for event in table["windowEvents"]:
        if event["raisedBy"] == "core":
            out.append(f"inline constexpr std::string_view k{event['id']}Event = {literal(event['name'])};\n")
    out.append("\nconstexpr std::string_view window_event_name(WindowEventKind kind) {\n  switch (kind) {\n")
    for event in table["windowEvents"]:
        if event["raisedBy"] == "backend":
            out.append(f"    case WindowEventKind::{event['id']}:\n      return {literal(event['name'])};\n")
    out.append("  }\n  return {};\n}\n\n")
    out.append("// Every text of oriel/port/texts.hpp by its name in the table, as a page script writes it:\n"
               "// with {name} standing for each value, which the script puts in itself.\n")
    out.append("struct NamedText {\n  std::string_view name;\n  std::string_view text;\n};\n")
    out.append("inline constexpr NamedText kTexts[] = {\n")
    for key, text in exported_texts(table).items():
        out.append(f"    {{{literal(key)}, {literal(text)}}},\n")
    out.append("};\n\n")
    out.append("// The operating system's name as pages see it.\n")
    out.append("constexpr std::string_view platform_name(OperatingSystem system) {\n  switch (system) {\n")
    for platform in table["platforms"]:
        out.append(f"    case OperatingSystem::{platform['id']}:\n      return {literal(platform['name'])};\n")
    out.append("  }\n  return {};\n}\n\n}  // namespace oriel::protocol\n")
    return "".join(out)


def rows_header(table):
    """Every window query with its answer's type and every event kind that backends raise with its
    payload's type, for tables over all of them (the conformance suite's among them)."""
    out = [HEADER, "#pragma once\n",
           "// Every window query with the type of its answer, and every window event kind that backends\n"
           "// raise with the type of its payload, in the table's order: tables over all of them take their\n"
           "// rows from here, so that a query or a kind added to the table is in them at once.\n",
           "#include <cstddef>\n#include <string_view>\n#include <type_traits>\n#include <variant>\n\n"
           "#include \"oriel/port/protocol.hpp\"\n#include \"oriel/port/window_values.hpp\"\n\n",
           "namespace oriel::protocol {\n\n"]
    out.append("// The index of T among the alternatives of a variant.\n"
               "template <class T, class Variant>\nstruct AlternativeIndex;\n"
               "template <class T, class... Types>\nstruct AlternativeIndex<T, std::variant<Types...>> {\n"
               "  static constexpr std::size_t value = [] {\n"
               "    constexpr bool same[] = {std::is_same_v<T, Types>...};\n"
               "    std::size_t i = 0;\n    while (i < sizeof...(Types) && !same[i]) ++i;\n    return i;\n"
               "  }();\n  static_assert(value < sizeof...(Types), \"not an alternative of the variant\");\n};\n\n")
    out.append("struct WindowQueryRow {\n  WindowQuery query;\n  std::string_view name;  // the enumerator's\n"
               "  std::size_t answer;      // the index of the answer's type in WindowAnswer\n};\n")
    out.append("inline constexpr WindowQueryRow kWindowQueryRows[] = {\n")
    for query in table["windowQueries"]:
        out.append(f"    {{WindowQuery::{query['id']}, {literal(query['id'])}, "
                   f"AlternativeIndex<{ANSWER_TYPES[query['answer']]}, WindowAnswer>::value}},\n")
    out.append("};\n\n")
    out.append("struct WindowEventKindRow {\n  WindowEventKind kind;\n  std::string_view name;  // the enumerator's\n"
               "  std::size_t payload;     // the index of the payload's type in WindowEventPayload\n};\n")
    out.append("inline constexpr WindowEventKindRow kWindowEventKindRows[] = {\n")
    for event in table["windowEvents"]:
        if event["raisedBy"] == "backend":
            out.append(f"    {{WindowEventKind::{event['id']}, {literal(event['id'])}, "
                       f"AlternativeIndex<{PAYLOAD_TYPES[event['payload']]}, WindowEventPayload>::value}},\n")
    out.append("};\n\n}  // namespace oriel::protocol\n")
    return "".join(out)


def camel_words(key):
    return re.findall(r"[A-Z]?[a-z0-9]+|[A-Z]+(?![a-z])", key)


def texts_header(table):
    out = [HEADER, "#pragma once\n",
           "// Every text that a page can receive from the shell, in its console or as a refusal, and\n"
           "// nothing else builds one. A text without placeholders is a constant; a text with some is a\n"
           "// function of their values, in their order in the text, and the array of the literal pieces\n"
           "// around them, for those who write the text into something larger.\n",
           "#include <array>\n#include <cstdint>\n#include <string>\n#include <string_view>\n\n"
           "#include \"oriel/port/shortened.hpp\"\n\n", "namespace oriel::texts {\n\n"]
    for key in table["texts"]:
        pieces, slots = text_parts(table, key)
        words = camel_words(key)
        constant = "k" + "".join(w[0].upper() + w[1:] for w in words)
        if not slots:
            out.append(f"inline constexpr std::string_view {constant} = {literal(pieces[0])};\n")
            continue
        out.append(f"inline constexpr std::array<std::string_view, {len(pieces)}> {constant}Pieces{{\n")
        out.append("".join(f"    {literal(piece)},\n" for piece in pieces) + "};\n")
        function = "_".join(w.lower() for w in words)
        parameters = ", ".join(f"{PLACEHOLDER_TYPES[kind]} {name}" for name, kind in slots)
        out.append(f"inline std::string {function}({parameters}) {{\n  std::string out;\n")
        for i, (name, kind) in enumerate(slots):
            if pieces[i]:
                out.append(f"  out += {constant}Pieces[{i}];\n")
            if kind == "number":
                out.append(f"  out += std::to_string({name});\n")
            elif kind == "address":
                out.append(f"  out += limits::shortened({name}, limits::kMaxAddressInText);\n")
            else:
                out.append(f"  out += {name};\n")
        if pieces[-1]:
            out.append(f"  out += {constant}Pieces[{len(slots)}];\n")
        out.append("  return out;\n}\n")
    out.append("\n}  // namespace oriel::texts\n")
    return "".join(out)


def exported_texts(table):
    """Each text as pages receive it, with {name} for each value (its type left out) and the texts
    that it names put in; texts that are only parts of others are left out."""
    named = set()
    for key, template in table["texts"].items():
        named.update(name for name, kind in PLACEHOLDER.findall(template)
                     if not kind and name in table["texts"] and name != key)
    texts = {}
    for key in table["texts"]:
        if key in named:
            continue
        pieces, slots = text_parts(table, key)
        text = pieces[0]
        for (name, _), piece in zip(slots, pieces[1:]):
            text += "{" + name + "}" + piece
        texts[key] = text
    return texts


def export(table):
    """The table as the tests read it: without its notes, with what follows from it spelt out."""
    out = json.loads(json.dumps(table))
    out.pop("about", None)
    out["windowOperationsRefused"].pop("about", None)
    for origin in out["internalOrigin"].values():
        origin["origin"] = f"{origin['scheme']}://{origin['host']}"
    for event in out["windowEvents"]:
        event["fullName"] = table["eventPrefix"] + event["name"]
    for group in out["groups"]:
        group.setdefault("carried", True)
    out["texts"] = exported_texts(table)
    return json.dumps(out, indent=2, sort_keys=True) + "\n"


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    table_path, out_dir = Path(argv[1]), Path(argv[2])
    table = json.loads(table_path.read_text(encoding="utf-8"))
    try:
        check(table)
        outputs = {
            "include/oriel/protocol.hpp": public_header(table),
            "port/include/oriel/port/protocol.hpp": port_header(table),
            "port/include/oriel/port/texts.hpp": texts_header(table),
            "port/include/oriel/port/protocol_rows.hpp": rows_header(table),
            "core/bridge/protocol_tables.hpp": core_header(table),
            "protocol.json": export(table),
        }
    except (TableFault, KeyError) as fault:
        print(f"{table_path}: {fault}", file=sys.stderr)
        return 1
    for name, text in outputs.items():
        write(out_dir / name, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
