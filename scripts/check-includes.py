#!/usr/bin/env python3
"""Fails when the project's own #include lines form a cycle, or when a folder
includes one above it on a record's road. From the bottom: utils/, model/,
output/ (writers, status lines), input/ (bytes to records), decode/ (crash
frames in their original names), follow/ (what each
record means), view/ (how it is drawn), screen/ (the full-screen view and
its terminal), device/ (adb), cli/; the top folder
(main, the driver) wires them all. A view draws what the session decided and
never reads the deciding stages themselves. The options record is the command
line as parsed: only cli/ and the driver read it, and every stage below takes
the settings that start-up derived from it."""
import pathlib
import re
import sys

# The tree checked: src/ beside this script, or the folder named on the command line.
SRC = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# What each folder may include besides itself.
LAYERS = {
    "utils": set(),
    "model": {"utils"},
    "output": {"utils", "model"},
    "input": {"utils", "model", "output"},
    "decode": {"utils", "model", "output", "input"},
    "follow": {"utils", "model", "output", "input", "decode"},
    "view": {"utils", "model", "output", "input", "decode", "follow"},
    "screen": {"utils", "model", "output", "input", "decode", "follow", "view"},
    "device": {"utils", "model", "output", "input", "decode", "follow"},
    "cli": {"utils", "model", "output", "input", "decode", "follow", "view", "device"},
}
# Files of an allowed folder that a folder still must not include: the session's
# decisions are not a view's to read.
FORBIDDEN = {
    "view": {"follow/session.h", "follow/filters.h", "follow/lifecycle.h", "follow/tombstone.h"},
    "screen": {"follow/session.h", "follow/filters.h", "follow/lifecycle.h", "follow/tombstone.h"},
}
# The options record, and the folders that may read it.
OPTIONS = "model/cli_args.h"
READS_OPTIONS = {"cli", ""}
OPTIONS_NAME = re.compile(r"\bCliArgs\b")


def folder(path: str) -> str:
    return path.split("/")[0] if "/" in path else ""


def module(path: str) -> str:
    return path.rsplit(".", 1)[0]


def main() -> int:
    graph = {}
    problems = []
    for file in sorted(SRC.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        name = file.relative_to(SRC).as_posix()
        text = file.read_text()
        graph[name] = [inc for inc in INCLUDE.findall(text) if (SRC / inc).exists()]
        # A declaration of the record would pass by the include lines.
        if folder(name) not in READS_OPTIONS and name != OPTIONS and OPTIONS_NAME.search(text):
            problems.append(f"{name} names CliArgs, the options record: a stage takes its own settings")

    for name, includes in graph.items():
        allowed = LAYERS.get(folder(name))
        if allowed is None:
            continue
        for inc in includes:
            if folder(inc) != folder(name) and folder(inc) not in allowed:
                problems.append(f"{name} includes {inc}, a layer above it")
            elif inc in FORBIDDEN.get(folder(name), set()):
                problems.append(f"{name} includes {inc}: a view draws events, it does not decide")
            elif inc == OPTIONS and folder(name) not in READS_OPTIONS and name != OPTIONS:
                problems.append(f"{name} includes {inc}, the options record: a stage takes its own settings")

    # A header and its source file are one module: a cycle is a path from a
    # module back to itself through the include lines of its files.
    modules = {}
    for name, includes in graph.items():
        deps = modules.setdefault(module(name), set())
        deps.update(module(inc) for inc in includes if module(inc) != module(name))
    graph = {name: sorted(deps) for name, deps in modules.items()}
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in graph.get(node, []):
            if state.get(nxt) == "open":
                problems.append("include cycle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node)

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
