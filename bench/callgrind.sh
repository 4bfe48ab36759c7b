#!/usr/bin/env bash
# Instructions per input line, and where they go, for one case: a figure that
# does not depend on the machine's load, unlike the times of bench/run.sh.
# Runs the Release build of bench/run.sh under callgrind on the first LINES
# lines replayed from the real captures (as bench/run.sh replays them).
#
# usage: bench/callgrind.sh [-n LINES] [-i FILE] [-e NAME=VALUE]... [-- DROIDTAIL_ARGS...]
#   e.g. bench/callgrind.sh -e COLUMNS=100 -- -P -p
#   FILE: the input in place of the replay (its lines are counted); standard
#   input is then the file itself, so a first pass over a capture is measured too
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
lines=50000
input=
env_args=()
while [ $# -gt 0 ]; do
  case $1 in
    -n) lines=$2; shift 2 ;;
    -i) input=$2; shift 2 ;;
    -e) env_args+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [-n LINES] [-i FILE] [-e NAME=VALUE]... [-- DROIDTAIL_ARGS...]" >&2; exit 2 ;;
  esac
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDROIDTAIL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target droidtail >/dev/null
data=$build/bench-data
mkdir -p "$data"
if [ -n "$input" ]; then
  lines=$(wc -l < "$input")
else
  input=$data/replay-$lines.txt
  [ -s "$input" ] || python3 "$root/bench/replay.py" "$lines" "$root"/tests/data/real-logs/*.brief.log -o "$input"
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
env -u COLUMNS "${env_args[@]}" valgrind --tool=callgrind --callgrind-out-file="$out" \
  "$build/droidtail" "$@" < "$input" > /dev/null 2> "$out.log" || { cat "$out.log" >&2; exit 1; }
total=$(grep -o 'Collected : [0-9]*' "$out.log" | grep -o '[0-9]*$')
rm -f "$out.log"
awk -v t="$total" -v n="$lines" 'BEGIN { printf "%d instructions per line (%d lines, start-up included)\n\n", t / n, n }'
echo "inclusive instructions per line, by function (the top ones):"
callgrind_annotate --inclusive=yes "$out" 2>/dev/null | python3 -c '
import re, sys
lines = int(sys.argv[1])
shown = 0
for row in sys.stdin:
    m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(.*)", row)
    if not m or "file:function" in row or "PROGRAM TOTALS" in row:
        continue
    name = re.sub(r"\s*\[[^]]*\]$", "", m.group(2))     # the object file
    name = name.split(":", 1)[1] if ":" in name else name  # the source file
    name = re.sub(r"\(.*", "", name.replace("(anonymous namespace)::", ""))  # the parameters
    if not name or name.startswith(("0x", "__libc_start")) or name in ("main", "droidtail::run"):
        continue
    print("%8d  %s" % (int(m.group(1).replace(",", "")) // lines, name))
    shown += 1
    if shown == 25:
        break
' "$lines"
