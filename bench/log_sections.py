#!/usr/bin/env python3
"""Writes the lines of a bug report's logcat sections (their headings and
closing lines left out) as a plain capture: the same records as the report
gives, for its case beside a plain render of them. Reads the report's main
text from standard input (unzip -p)."""
import re
import sys

SECTION = re.compile(rb"^------ .* ------$")
LOGCAT_HEADING = re.compile(rb"^------ .*\((?:\S*/)?logcat(?: [^)]*)?\) ------$")


def main() -> int:
    in_log = False
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        stripped = line.strip()
        if stripped.startswith(b"------ ") and SECTION.match(stripped):
            in_log = bool(LOGCAT_HEADING.match(stripped))
            continue
        if in_log:
            out.write(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
