#!/usr/bin/env python3
"""Fails when the project's own #include lines form a cycle, or when a lower
layer includes a higher one (utils/ needs nothing of ours above it, model/
needs only utils/ and itself)."""
import pathlib
import re
import sys

SRC = pathlib.Path(__file__).resolve().parent.parent / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# What each folder may include besides itself.
LAYERS = {"utils": set(), "model": {"utils"}}


def folder(path: str) -> str:
    return path.split("/")[0] if "/" in path else ""


def module(path: str) -> str:
    return path.rsplit(".", 1)[0]


def main() -> int:
    graph = {}
    for file in sorted(SRC.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        name = file.relative_to(SRC).as_posix()
        graph[name] = [inc for inc in INCLUDE.findall(file.read_text()) if (SRC / inc).exists()]

    problems = []
    for name, includes in graph.items():
        allowed = LAYERS.get(folder(name))
        if allowed is None:
            continue
        for inc in includes:
            if folder(inc) != folder(name) and folder(inc) not in allowed:
                problems.append(f"{name} includes {inc}, a layer above it")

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
