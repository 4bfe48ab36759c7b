#!/usr/bin/env bash
# The --html page's figures: its size against the capture's, the run time it
# adds (instructions from callgrind, which the load does not change, and wall
# time), and in headless Chromium the time to its first drawn rows and a
# filter's answer. Reads the Pixel capture of ../shared/real-logs by default.
#
# usage: bench/page.sh [-r RUNS] [CAPTURE]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
if [ "${1:-}" = "-r" ]; then runs=$2; shift 2; fi
capture=${1:-$root/../shared/real-logs/pixel-android13.threadtime.log}
[ -f "$capture" ] || capture=$root/../../shared/real-logs/pixel-android13.threadtime.log
[ -f "$capture" ] || { echo "page.sh: no capture at $capture" >&2; exit 2; }
build=${BENCH_BUILD_DIR:-$root/build-bench}
chromium=${DROIDTAIL_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDROIDTAIL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target droidtail >/dev/null
binary=$build/droidtail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page=$work/page.html

"$binary" -a -f "$capture" --html "$page" >/dev/null 2>&1
capture_size=$(stat -c %s "$capture")
page_size=$(stat -c %s "$page")
echo "capture: $capture ($capture_size bytes, $(wc -l <"$capture") lines)"
awk -v p="$page_size" -v c="$capture_size" 'BEGIN { printf "page size: %d bytes, %.2f x the capture (target <= 2)\n", p, p / c }'

# Instructions of the run with and without the page (console to /dev/null).
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$binary" "$@" 2>&1 >/dev/null |
    sed -n 's/.*refs: *//p' | tr -d ,
}
plain=$(count -a -f "$capture")
with_page=$(count -a -f "$capture" --html "$work/counted.html")
awk -v a="$plain" -v b="$with_page" 'BEGIN {
  printf "instructions: %d without the page, %d with it: +%.0f%% (target <= +50%%)\n", a, b, (b - a) * 100 / a }'

# Wall time, the best of the runs, each case beside the other.
best() {
  local best_ms=
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}
plain_ms=$(best "$binary" -a -f "$capture")
page_ms=$(best "$binary" -a -f "$capture" --html "$work/timed.html")
echo "wall time (best of $runs): ${plain_ms} ms without the page, ${page_ms} ms with it"

if [ -z "$chromium" ]; then
  echo "no chromium: the browser's figures are left out"
  exit 0
fi
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
# The page's own figures, read back from <body>: data-ready-ms (from the
# navigation's start to the rows drawn, which the first paint follows) and
# data-filter-ms (the query of the fragment evaluated and the rows redrawn).
load() {
  local profile
  profile=$(mktemp -d)
  local start end
  start=$(date +%s%N)
  timeout 120 "$chromium" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" \
    --dump-dom "file://$page$1" 2>/dev/null | grep -o '<body[^>]*>' >"$work/body"
  end=$(date +%s%N)
  rm -rf "$profile"
  local ready filter
  ready=$(grep -o 'data-ready-ms="[^"]*"' "$work/body" | cut -d'"' -f2)
  filter=$(grep -o 'data-filter-ms="[^"]*"' "$work/body" | cut -d'"' -f2)
  echo "$ready $filter $(((end - start) / 1000000))"
}
for fragment in "" "#q=level:E" "#q=tag:ActivityManager%20-message:Start" "#q=message~:(?i)wifi|bluetooth"; do
  results=()
  for _ in $(seq "$runs"); do results+=("$(load "$fragment")"); done
  printf '%s\n' "${results[@]}" | sort -n | awk -v f="${fragment:-(no query)}" -v n="$runs" '
    { ready[NR] = $1; filter[NR] = $2; wall[NR] = $3 }
    END { m = int((n + 1) / 2); printf "%-42s rows drawn %7.1f ms, filter %6.1f ms, Chromium start to DOM %5d ms (median of %d)\n", f, ready[m], filter[m], wall[m], n }'
done
