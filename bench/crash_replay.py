#!/usr/bin/env python3
"""Writes a crash-heavy log for the --mapping and --symbols cases: the lines of
BASE with, after every tenth of them, in turn the lines of a Java crash (a
retrace fixture, its names obfuscated) or a native backtrace of LIBRARY (three
frames at its functions' addresses, with its build ID, and one of libc)."""
import argparse
import re
import subprocess
import sys

DEVICE_PATH = "/data/app/~~Xq==/com.example.crashy-Yw==/lib/x86_64/libcrashy.so"


def native_lines(library: str) -> list:
    notes = subprocess.run(["readelf", "-n", library], check=True, capture_output=True, text=True).stdout
    build_id = re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)
    symbols = subprocess.run(["nm", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    # The library's own functions (its exported ones), each frame a few bytes into one.
    addresses = [int(row.split()[0], 16) for row in symbols.splitlines() if row.split()[1:2] == ["T"]]
    lines = [
        b"F/libc    ( 4242): Fatal signal 11 (SIGSEGV), code 1 (SEGV_MAPERR), fault addr 0x1c in tid 4242 (crashy)\n",
        b"I/DEBUG   (  190): *** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***\n",
        b"I/DEBUG   (  190): pid: 4242, tid: 4242, name: crashy  >>> com.example.crashy <<<\n",
        b"I/DEBUG   (  190): backtrace:\n",
    ]
    for number, address in enumerate((sorted(addresses) * 3)[:3]):
        lines.append(("I/DEBUG   (  190):     #%02d pc %016x  %s (BuildId: %s)\n"
                      % (number, address + 4, DEVICE_PATH, build_id)).encode())
    lines.append(b"I/DEBUG   (  190):     #03 pc 00000000000c5fd8  /apex/com.android.runtime/lib64/bionic/libc.so\n")
    return lines


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("base")
    parser.add_argument("java_crash")
    parser.add_argument("library")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    with open(args.java_crash, "rb") as crash:
        # The crash without its start and its end: the PID is not followed, -a shows it all.
        java = [line for line in crash if b"AndroidRuntime" in line]
    native = native_lines(args.library)
    with open(args.base, "rb") as base, open(args.output, "wb") as out:
        for number, line in enumerate(base, 1):
            out.write(line)
            if number % 10 == 0:
                out.writelines(java if (number // 10) % 2 else native)
    return 0


if __name__ == "__main__":
    sys.exit(main())
