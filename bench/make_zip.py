#!/usr/bin/env python3
"""Writes a zip whose main entry (named by its main_entry.txt) is SIZE MiB of
one line said again and again, deflated as it is written: a zip bomb of lines
(the line "I/ShopApi ( 3025): ..."), or of empty lines with --empty."""
import argparse
import sys
import zipfile

LINE = b"I/ShopApi ( 3025): request 42 answered in 17 ms from the cache\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("mib", type=int)
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--empty", action="store_true")
    args = parser.parse_args()
    line = b"\n" if args.empty else LINE
    block = line * ((1 << 20) // len(line))
    size = args.mib << 20
    with zipfile.ZipFile(args.output, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("main_entry.txt", "main.txt")
        with archive.open("main.txt", "w", force_zip64=True) as entry:
            written = 0
            while written + len(block) <= size:
                entry.write(block)
                written += len(block)
            entry.write(line * ((size - written) // len(line)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
