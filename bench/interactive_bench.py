#!/usr/bin/env python3
"""The full-screen view following a capture to its end, beside the streaming view.

usage: interactive_bench.py DROIDTAIL CAPTURE [-r RUNS] [--rows N] [--columns N]

Runs `DROIDTAIL --interactive -f CAPTURE` in a pseudo-terminal of ROWS x COLUMNS
and times it from the start until its status line says the input has ended
("│ END │"), then quits it with q; beside it, in turns, the streaming view of
the same capture into the same kind of terminal (read to its end) and to
/dev/null. Prints the best of RUNS for each, the ratios, and the full-screen
view's peak RSS.
"""
import argparse
import fcntl
import os
import pty
import struct
import subprocess
import sys
import termios
import time

END_MARKER = " \u2502 END \u2502".encode()


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def in_terminal(argv, rows, columns, marker=None):
    """Runs argv on a new pseudo-terminal; returns (seconds to the marker or to
    the end of its output, peak RSS in KiB)."""
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("COLUMNS", None)
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        set_size(sys.stdin.fileno(), rows, columns)
        os.execvpe(argv[0], argv, env)
    seen = b""
    reached = None
    while True:
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # EIO: the child has closed the terminal
            break
        if not chunk:
            break
        if reached is None and marker is not None:
            seen = seen[-len(marker):] + chunk
            if marker in seen:
                reached = time.perf_counter() - start
                os.write(master, b"q")
    _, status, usage = os.wait4(pid, 0)
    os.close(master)
    if reached is None:
        reached = time.perf_counter() - start
        if marker is not None:
            sys.exit("interactive_bench: %s never showed the end of its input" % argv[0])
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("interactive_bench: %s exited with status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    return reached, usage.ru_maxrss


def to_null(argv):
    env = dict(os.environ)
    env.pop("COLUMNS", None)
    start = time.perf_counter()
    subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, env=env, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("droidtail")
    parser.add_argument("capture")
    parser.add_argument("-r", "--runs", type=int, default=3)
    parser.add_argument("--rows", type=int, default=50)
    parser.add_argument("--columns", type=int, default=120)
    args = parser.parse_args()
    common = [args.droidtail, "-f", args.capture]
    screen, stream_tty, stream_null, rss = [], [], [], 0
    for _ in range(args.runs):
        seconds, peak = in_terminal(common + ["--interactive"], args.rows, args.columns, END_MARKER)
        screen.append(seconds)
        rss = max(rss, peak)
        stream_tty.append(in_terminal(common, args.rows, args.columns)[0])
        stream_null.append(to_null(common))
    s, t, n = min(screen), min(stream_tty), min(stream_null)
    print("--interactive to the end: %.3f s (peak RSS %.1f MiB); the streaming view into the same terminal %.3f s: "
          "%.2f x; to /dev/null %.3f s: %.2f x (target <= 1.5)" % (s, rss / 1024, t, s / t, n, s / n))


if __name__ == "__main__":
    main()
