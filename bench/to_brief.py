#!/usr/bin/env python3
"""Rewrites threadtime records from standard input as brief ones ("L/TAG(PID): MESSAGE",
as logcat -v brief writes them): the same records in the other format, for the case that
holds threadtime beside brief. Lines that are no threadtime record pass unchanged."""
import re
import sys

RECORD = re.compile(rb"^\d\d-\d\d \d\d:\d\d:\d\d\.\d+ +(?:\S+ +)?(\d+) +\d+ ([VDIWEFA]) (.*?) ?: (.*)$", re.S)


def main() -> int:
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        found = RECORD.match(line.rstrip(b"\n"))
        if not found:
            out.write(line)
            continue
        pid, level, tag, message = found.groups()
        out.write(b"%s/%-8s(%5d): %s\n" % (level, tag.rstrip(), int(pid), message))
    return 0


if __name__ == "__main__":
    sys.exit(main())
