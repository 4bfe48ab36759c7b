#!/usr/bin/env python3
"""Writes LINES lines replayed from real device captures, in the order given,
from the first file again once the last is used up: a workload of real lines
(real tags, messages, starts and deaths) of any length."""
import argparse
import sys


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("lines", type=int)
    parser.add_argument("captures", nargs="+")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    sources = []
    for path in args.captures:
        with open(path, "rb") as capture:
            sources.append([line if line.endswith(b"\n") else line + b"\n" for line in capture])
    written = 0
    with open(args.output, "wb") as out:
        while written < args.lines:
            for lines in sources:
                take = lines[: args.lines - written]
                out.writelines(take)
                written += len(take)
                if written >= args.lines:
                    break
    return 0


if __name__ == "__main__":
    sys.exit(main())
