#!/usr/bin/env python3
"""Rewrites a threadtime log (logcat -v threadtime, with or without the year,
usec/nsec, zone and uid modifiers) as the brief log of the same records.

Every record line becomes "L/TAG(PID): message" as logcat -v brief writes it:
the tag (up to the first ": ", stripped) padded to 8 bytes, the PID right-aligned
in 5. Every other line (dividers, records without a message) is copied as it is,
so line N of the output belongs to line N of the input. Bytes are kept as they
are: no decoding, carriage returns stay.

usage: threadtime_to_brief.py < IN.threadtime.log > OUT.brief.log
"""

import re
import sys

RECORD = re.compile(
    rb"^(?:\d{4}-)?\d\d-\d\d \d\d:\d\d:\d\d\.(?:\d{9}|\d{6}|\d{3})(?: [+-]\d{4})?"
    rb" +(?:\w+ +)?(\d+) +\d+ ([A-Z]) (.*?): (.*)$")


def main():
    lines = sys.stdin.buffer.read().split(b"\n")
    out = []
    for line in lines:
        match = RECORD.match(line)
        if match:
            pid, letter, tag, message = match.groups()
            line = b"%s/%-8s(%5s): %s" % (letter, tag.strip(b" \t"), pid, message)
        out.append(line)
    sys.stdout.buffer.write(b"\n".join(out))


if __name__ == "__main__":
    main()
