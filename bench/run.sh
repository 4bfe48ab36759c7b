#!/usr/bin/env bash
# Whole-process benchmarks: builds droidtail (Release, its own build directory),
# replays the real captures of tests/data/real-logs into a large log, and
# prints for every case the throughput, the time relative to the floor program
# and to mini (the fused reference renderer, where it covers the case) measured
# in the same run, and the peak resident memory; then the 1 MB line, the real
# bug report read through -f (when it is beside the tree), latency, a device lab
# through the real adb (when adb and ../shared/fake-adbd are there) and the
# micro-benchmarks.
#
# usage: bench/run.sh [-r RUNS] [-n LINES] [-z MIB] [-g GB_LINES] [--no-micro]
#   RUNS   timed runs per case, the best one counts (default 5)
#   LINES  lines of the large log (default 1000000); the memory-growth figure
#          compares it with its first tenth
#   MIB    the size of each zip bomb's main entry (default 256)
#   GB_LINES  lines of the generated gigabyte capture (default 9300000, about
#          1 GB; 0 leaves the gigabyte cases out)
# environment: BENCH_BUILD_DIR (default build-bench at the top of the tree),
#   MINI_SOURCE (default ../shared/perf-anchor/mini.c beside the tree; its row
#   is left out when the file is missing)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
runs=5
lines=1000000
bomb_mib=256
gb_lines=9300000
micro=1
while [ $# -gt 0 ]; do
  case $1 in
    -r) runs=$2; shift 2 ;;
    -n) lines=$2; shift 2 ;;
    -z) bomb_mib=$2; shift 2 ;;
    -g) gb_lines=$2; shift 2 ;;
    --no-micro) micro=0; shift ;;
    *) echo "usage: $0 [-r RUNS] [-n LINES] [-z MIB] [-g GB_LINES] [--no-micro]" >&2; exit 2 ;;
  esac
done
small=$((lines / 10))
seed=1
package=com.test.thalitest
mini_source=${MINI_SOURCE:-$root/../shared/perf-anchor/mini.c}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDROIDTAIL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target droidtail droidtail_floor droidtail_measure droidtail_latency droidtail_inflate \
  droidtail_first_record droidtail_screen_keys \
  render_bench indent_bench tags_bench >/dev/null

droidtail=$build/droidtail
floor=$build/bench/droidtail_floor
measure=$build/bench/droidtail_measure
inflate=$build/bench/droidtail_inflate
data=$build/bench-data
mkdir -p "$data"

mini=
if [ -f "$mini_source" ]; then
  mini=$build/bench/mini
  cc -O2 -o "$mini" "$mini_source"
fi

# Real lines: every brief capture in turn, again and again.
big=$data/replay-$lines.txt
little=$data/replay-$small.txt
if [ ! -s "$big" ]; then
  python3 "$root/bench/replay.py" "$lines" "$root"/tests/data/real-logs/*.brief.log -o "$big.tmp"
  mv "$big.tmp" "$big"
fi
# The generator is a stream: its first tenth is the smaller log.
[ -s "$little" ] || head -n "$small" "$big" > "$little"
# One real session in both formats (the MT8168 captures), for the threadtime
# case beside the same records in brief; the excerpt in the tree stands in for
# the whole threadtime capture where ../shared is not beside the tree.
session_brief=$data/replay-mt8168-brief-$lines.txt
session_threadtime=$data/replay-mt8168-threadtime-$lines.txt
threadtime_capture=$root/../shared/real-logs/mt8168-android13.threadtime.log
[ -f "$threadtime_capture" ] || threadtime_capture=$root/tests/data/real-logs/mt8168-android13-media.threadtime.log
[ -s "$session_brief" ] ||
  python3 "$root/bench/replay.py" "$lines" "$root/tests/data/real-logs/mt8168-android13.brief.log" -o "$session_brief"
[ -s "$session_threadtime" ] || python3 "$root/bench/replay.py" "$lines" "$threadtime_capture" -o "$session_threadtime"
# Both real threadtime captures, and the same records rewritten to brief.
both_threadtime=$data/replay-threadtime-both-$lines.txt
both_brief=$data/replay-threadtime-both-brief-$lines.txt
pixel_capture=$root/../shared/real-logs/pixel-android13.threadtime.log
if [ ! -s "$both_threadtime" ] && [ -f "$pixel_capture" ]; then
  python3 "$root/bench/replay.py" "$lines" "$threadtime_capture" "$pixel_capture" -o "$both_threadtime"
fi
if [ -s "$both_threadtime" ] && [ ! -s "$both_brief" ]; then
  python3 "$root/bench/to_brief.py" < "$both_threadtime" > "$both_brief"
fi
# A crash-heavy replay for --mapping and --symbols: the large log with a Java
# crash of the retrace fixture or a tombstone of a native library built here
# after every tenth line.
symbols=$data/symbols
if [ ! -s "$symbols/libcrashy.so" ]; then
  mkdir -p "$symbols"
  cc -shared -fPIC -g -O2 -Wl,--build-id -o "$symbols/libcrashy.so" "$root/tests/data/symbolize/crashy.c"
fi
crashes=$data/replay-crashes-$lines.txt
[ -s "$crashes" ] ||
  python3 "$root/bench/crash_replay.py" "$big" "$root/tests/data/retrace/crash.brief.log" "$symbols/libcrashy.so" -o "$crashes"
huge_line=$data/one-1mb-line.txt
if [ ! -s "$huge_line" ]; then
  python3 - "$huge_line" <<'EOF'
import sys
words = "request surface buffer frame binder looper Grüße загрузка 日志 cache token window".split()
text, i = [], 0
size = 0
while size < 1 << 20:
    w = words[(i * 7 + i // 5) % len(words)]
    text.append(w)
    size += len(w.encode()) + 1
    i += 1
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write("I/ShopApi ( 3025): " + " ".join(text) + "\n")
EOF
fi

echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -r)"
echo "commit:  $(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet HEAD -- src || echo ' + uncommitted changes in src/')"
echo "input:   $lines lines replayed from the real captures, $(($(stat -c %s "$big") / 1024 / 1024)) MiB ($big); best of $runs runs; output to /dev/null"
echo

# row NAME TARGET FLOOR_FILE MINI MEASURE_OPTIONS... -- DROIDTAIL_ARGS...
#   times the floor (writing to FLOOR_FILE too, when given), mini with the same
#   options when MINI is "mini" (and mini is built), and droidtail on the large
#   log, and prints one table row: droidtail's lines per second, the times, the
#   ratio to the floor against the target, the ratio to mini, droidtail's peak
#   RSS and CPU times.
row() {
  local name=$1 target=$2 floor_file=$3 with_mini=$4
  shift 4
  local input=$big
  if [ "$1" = "--input" ]; then input=$2; shift 2; fi
  local env_opts=()
  while [ "$1" != "--" ]; do env_opts+=("$1"); shift; done
  shift
  local floor_cmd=("$floor")
  [ -n "$floor_file" ] && floor_cmd+=("$floor_file")
  read -r f_best _ f_rss _ _ < <("$measure" -r "$runs" -i "$input" -- "${floor_cmd[@]}")
  local m_best=0
  if [ "$with_mini" = mini ] && [ -n "$mini" ]; then
    read -r m_best _ _ _ _ < <("$measure" -r "$runs" -i "$input" "${env_opts[@]}" -- "$mini" "$@")
  fi
  # Status lines (the PIDs a capture names, --json's notes) are not the case's output.
  read -r d_best _ d_rss d_user d_sys < <("$measure" -r "$runs" -i "$input" "${env_opts[@]}" -- "$droidtail" "$@" 2>/dev/null)
  awk -v n="$name" -v t="$target" -v l="$lines" -v fb="$f_best" -v mb="$m_best" -v db="$d_best" -v rss="$d_rss" \
      -v u="$d_user" -v s="$d_sys" 'BEGIN {
    r = db / fb
    verdict = (t == "-") ? "" : (r <= t ? " (met)" : " (MISSED)")
    mini = (mb > 0) ? sprintf("%4.2f / %4.2f", mb / fb, db / mb) : "     -     "
    printf "| %-26s | %9.0f | %7.3f s | %6.3f s | %5.2f | %-16s | %-12s | %6.1f MiB | %5.2f + %4.2f s |\n",
           n, l / db, db, fb, r, (t == "-" ? "-" : "<= " t verdict), mini, rss / 1024, u, s
  }'
}

echo "| case                       | lines/s   | droidtail | floor    | ratio | target           | mini, ÷mini  | peak RSS   | user + sys     |"
echo "|----------------------------|-----------|-----------|----------|-------|------------------|--------------|------------|----------------|"
row "default" 1.5 "" mini -u COLUMNS --
row "followed package" 1.0 "" - -u COLUMNS -- "$package"
row "-P -p, COLUMNS=100" 1.8 "" mini -e COLUMNS=100 -- -P -p
row "-I" 1.5 "" - -u COLUMNS -- -I
row "-o FILE" - "$data/floor-out.txt" - -u COLUMNS -- -o "$data/droidtail-out.txt"
row "default, COLUMNS=1000" - "" - -e COLUMNS=1000 --
row "-H two patterns" 1.8 "" - -u COLUMNS -- -H 'Exception|error' -H '\d+ms'
row "-H, issue's two" 1.8 "" - -u COLUMNS -- -H 'Exception|error' -H '\d+ ms'
row "--json" 1.3 "" - -u COLUMNS -- --json
row "-q three terms, all kept" - "" - -u COLUMNS -- -q 'level:V -tag:NoSuchTag -message:"no such text"'
row "MT8168 session, brief" - "" mini --input "$session_brief" -u COLUMNS --
row "same, threadtime" 1.6 "" - --input "$session_threadtime" -u COLUMNS --
row "same, threadtime -T" - "" - --input "$session_threadtime" -u COLUMNS -- -T
# The capture is standard input, a regular file: read once first for the PIDs it names.
row "same, systemui, pre-read" - "" - --input "$session_threadtime" -u COLUMNS -- com.android.systemui
if [ -s "$both_threadtime" ]; then
  row "2 threadtime captures" - "" - --input "$both_threadtime" -u COLUMNS --
  row "same records, brief" - "" mini --input "$both_brief" -u COLUMNS --
fi
row "crash-heavy, -a" - "" - --input "$crashes" -u COLUMNS -- -a
if command -v llvm-symbolizer >/dev/null; then
  row "same, --mapping --symbols" - "" - --input "$crashes" -u COLUMNS -- -a \
    --mapping "$root/tests/data/retrace/mapping.txt" --symbols "$symbols"
fi
# Devices through the fake adb of the tests: one device streaming the large
# log, and two devices streaming half of it each (the device column shows
# with several). Standard input is a terminal, as a device's stream asks.
devices=$data/fake-adb-devices-$lines
if [ ! -s "$devices/B/logcat.out" ]; then
  mkdir -p "$devices/ONE" "$devices/A" "$devices/B"
  printf 'List of devices attached\nONE\tdevice\nA\tdevice\nB\tdevice\n\n' > "$devices/devices.out"
  for serial in ONE A B; do
    cp "$devices/devices.out" "$devices/$serial/devices.out"
    echo "USER PID PPID VSZ RSS WCHAN ADDR S NAME" > "$devices/$serial/ps-A.out"
    echo "Model $serial" > "$devices/$serial/getprop.out"
  done
  cp "$big" "$devices/ONE/logcat.out"
  head -n $((lines / 2)) "$big" > "$devices/A/logcat.out"
  tail -n +$((lines / 2 + 1)) "$big" > "$devices/B/logcat.out"
fi
fake_adb=(-t -e "PATH=$root/tests/fake_adb:$PATH" -e "FAKE_ADB_DIR=$devices" -u COLUMNS)
row "1 device, --show-device" - "" - "${fake_adb[@]}" -- -s ONE -a --show-device
row "2 devices, half each" - "" - "${fake_adb[@]}" -- -s A -s B -a
rm -f "$data/floor-out.txt" "$data/droidtail-out.txt"
echo

# pair NAME TARGET INPUT MEASURE_OPTIONS... -- BASE_ARGS... --- CASE_ARGS...
#   times droidtail with BASE_ARGS and with CASE_ARGS, RUNS of each taking turns
#   (so that a change in the machine's load falls on both), standard input
#   INPUT ("-": none, the arguments name the file), and prints the best of each,
#   the ratio against TARGET and the peak RSS of both.
pair() {
  local name=$1 target=$2 input=$3
  shift 3
  local opts=() base=() with=()
  while [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  while [ "$1" != "---" ]; do base+=("$1"); shift; done
  shift
  with=("$@")
  [ "$input" != "-" ] && opts+=(-i "$input")
  local times=$data/pair-times.txt t rss
  : > "$times"
  for _ in $(seq "$runs"); do
    read -r t _ rss _ _ < <("$measure" -r 1 "${opts[@]}" -- "$droidtail" "${base[@]}" 2>/dev/null)
    echo "base $t $rss" >> "$times"
    read -r t _ rss _ _ < <("$measure" -r 1 "${opts[@]}" -- "$droidtail" "${with[@]}" 2>/dev/null)
    echo "with $t $rss" >> "$times"
  done
  awk -v n="$name" -v target="$target" '
    { if (!($1 in best) || $2 < best[$1]) best[$1] = $2; if ($3 > rss[$1]) rss[$1] = $3 }
    END {
      r = best["with"] / best["base"]
      printf "%-44s %7.3f s against %7.3f s: %5.2f x (target <= %s: %s); peak RSS %.1f and %.1f MiB\n",
             n ":", best["with"], best["base"], r, target, (r <= target ? "met" : "MISSED"), rss["with"] / 1024, rss["base"] / 1024
    }' "$times"
  rm -f "$times"
}

# The time to the first record: start-up and the first read, the output a pipe;
# the floor shows how long a process of its own takes to say anything here.
first_record=$build/bench/droidtail_first_record
brief_capture=$root/tests/data/real-logs/thali-nexus5-android4.4.brief.log
read -r ff fm _ _ < <("$first_record" -r 30 -i "$brief_capture" -m GC_CONCURRENT -- "$floor")
awk -v b="$ff" -v m="$fm" 'BEGIN { printf "first record: the floor %.2f ms (median %.2f)\n", b * 1000, m * 1000 }'
# first NAME MARKER INPUT ARGS...: the time to MARKER, the first record's text.
first() {
  local name=$1 marker=$2 input=$3
  shift 3
  read -r b m _ _ < <("$first_record" -r 30 -i "$input" -m "$marker" -u COLUMNS -- "$droidtail" "$@" 2>/dev/null) || true
  if [ -z "${b:-}" ]; then echo "first record, $name: failed" >&2; return; fi
  awk -v n="$name" -v b="$b" -v m="$m" 'BEGIN {
    printf "first record, %-44s %6.2f ms (median %.2f; target < 2 ms: %s)\n", n ":", b * 1000, m * 1000, (b < 0.002 ? "met" : "MISSED")
  }'
}
first "brief capture on standard input" GC_CONCURRENT "$brief_capture" -a
if [ -f "$pixel_capture" ]; then
  first "-f threadtime capture (3.5 MB)" "t show warning" /dev/null -a -f "$pixel_capture"
  first "-f the same, a package (its first pass)" com.android.vending /dev/null com.google.android.gms -f "$pixel_capture"
fi
for dir in "$root/.." "$root/../.."; do
  zip_report=$dir/shared/real-logs/bugreport-mt8168-android13.zip
  if [ -f "$zip_report" ]; then
    first "-f bug report zip" "Changes in ProcessRecord{336fc56" /dev/null -a -f "$zip_report"
    break
  fi
done
echo

# The views that came last: each against the same run without it.
pair "--html FILE, added to the default" 1.5 "$big" -u COLUMNS -- --- --html "$data/page.html"
rm -f "$data/page.html"
# Links are drawn on a terminal only: the output is a pseudo-terminal, read as fast as it comes.
pair "--source-root links, crash-heavy, terminal" 1.05 "$crashes" -T -- -a --mapping "$root/tests/data/retrace/mapping.txt" --- \
  -a --mapping "$root/tests/data/retrace/mapping.txt" --source-root "$root/tests/data/retrace/src"
if command -v llvm-symbolizer >/dev/null; then
  pair "crash-heavy, --mapping --symbols against -a" 2.0 "$crashes" -u COLUMNS -- -a --- \
    -a --mapping "$root/tests/data/retrace/mapping.txt" --symbols "$symbols"
fi
# What a real mapping takes in memory, against its size.
real_mapping=$root/../shared/mappings/statusbarlyric-r8-2.2.71.mapping.txt
if [ -f "$real_mapping" ]; then
  read -r _ _ m_without _ _ < <("$measure" -r 3 -i "$little" -u COLUMNS -- "$droidtail" -a)
  read -r _ _ m_with _ _ < <("$measure" -r 3 -i "$little" -u COLUMNS -- "$droidtail" -a --mapping "$real_mapping")
  awk -v a="$m_without" -v b="$m_with" -v s="$(stat -c %s "$real_mapping")" 'BEGIN {
    printf "mapping in memory: %.0f KiB more peak RSS for a %.0f KiB mapping: %.2f x its size\n", b - a, s / 1024, (b - a) * 1024 / s
  }'
fi
# The full-screen view following the large log to its end, beside the streaming view (bench/screen_keys.cpp).
"$build/bench/droidtail_screen_keys" "$droidtail" "$big" > "$data/screen.txt"
awk '/to \/dev\/null:/ { null = $(NF - 1) } /--interactive to the end:/ { screen = $(NF - 1) }
     /memory held/ { rss = $(NF - 1) }
     END { printf "--interactive to the end: %d ms, the streaming view to /dev/null %d ms: %.2f x (target <= 1.5: %s); VmHWM %.0f MiB\n",
                  screen, null, screen / null, (screen / null <= 1.5 ? "met" : "MISSED"), rss / 1024 }' "$data/screen.txt"
rm -f "$data/screen.txt"
echo

# A gigabyte capture: generated in brief (bench/gen_log.py; its first tenth is
# the 100 MB one: the generator is a stream), and the MT8168 threadtime session
# replayed to 1 GB, for the first pass of a package beside following its PID.
if [ "$gb_lines" -gt 0 ]; then
  gb=$data/gen-$gb_lines.txt
  gb_tenth=$data/gen-$((gb_lines / 10)).txt
  if [ ! -s "$gb" ]; then
    python3 "$root/bench/gen_log.py" "$gb_lines" -o "$gb.tmp"
    mv "$gb.tmp" "$gb"
  fi
  [ -s "$gb_tenth" ] || head -n $((gb_lines / 10)) "$gb" > "$gb_tenth"
  gb_threadtime=$data/replay-mt8168-threadtime-1gb.txt
  if [ ! -s "$gb_threadtime" ]; then
    per_line=$(awk -v b="$(stat -c %s "$threadtime_capture")" -v l="$(wc -l < "$threadtime_capture")" \
      'BEGIN { printf "%d", 1000000000 / (b / l) + 1 }')
    python3 "$root/bench/replay.py" "$per_line" "$threadtime_capture" -o "$gb_threadtime.tmp"
    mv "$gb_threadtime.tmp" "$gb_threadtime"
  fi
  gb_runs=$(( runs < 3 ? runs : 3 ))
  # big_case NAME INPUT ARGS...: best, peak RSS of droidtail on INPUT (standard input).
  big_case() {
    local name=$1 input=$2
    shift 2
    read -r t _ rss u s < <("$measure" -r "$gb_runs" -i "$input" -u COLUMNS -- "$droidtail" "$@" 2>/dev/null)
    echo "$name $t $rss $u $s"
  }
  {
    read -r _ gf _ _ _ < <("$measure" -r "$gb_runs" -i "$gb" -- "$floor")
    read -r _ tf _ _ _ < <("$measure" -r "$gb_runs" -i "$gb_tenth" -- "$floor")
    echo "floor $gf"
    echo "floor-tenth $tf"
    big_case all "$gb" -a
    big_case summary "$gb" --summary
    big_case all-tenth "$gb_tenth" -a
    big_case threadtime-all "$gb_threadtime" -a
    big_case threadtime-summary "$gb_threadtime" --summary
  } > "$data/gb-times.txt"
  awk -v mb="$(($(stat -c %s "$gb") / 1000000))" -v lines="$gb_lines" \
      -v tmb="$(($(stat -c %s "$gb_threadtime") / 1000000))" -v tlines="$(wc -l < "$gb_threadtime")" '
    { t[$1] = $2; rss[$1] = $3 / 1024 }
    function verdict(ok) { return ok ? "met" : "MISSED" }
    END {
      printf "gigabyte, brief (%d MB, %d lines), -a: %.2f s, floor %.2f s: %.2f x (target <= 1.5: %s); peak RSS %.1f MiB (target <= 64: %s)\n",
             mb, lines, t["all"], t["floor"], t["all"] / t["floor"], verdict(t["all"] / t["floor"] <= 1.5), rss["all"], verdict(rss["all"] <= 64)
      printf "gigabyte, brief, --summary: %.2f s, %.2f x -a (target <= 1: %s); peak RSS %.1f MiB (target <= 64: %s)\n",
             t["summary"], t["summary"] / t["all"], verdict(t["summary"] <= t["all"]), rss["summary"], verdict(rss["summary"] <= 64)
      per_gb = t["all"] / lines * 1e9; per_tenth = t["all-tenth"] / (lines / 10) * 1e9
      printf "gigabyte, brief, -a, a line: %.0f ns at 1 GB, %.0f ns at 100 MB: %.2f x (floor %.0f and %.0f ns)\n",
             per_gb, per_tenth, per_gb / per_tenth, t["floor"] / lines * 1e9, t["floor-tenth"] / (lines / 10) * 1e9
      printf "gigabyte, threadtime (%d MB, %d lines), -a: %.2f s; peak RSS %.1f MiB (target <= 64: %s)\n",
             tmb, tlines, t["threadtime-all"], rss["threadtime-all"], verdict(rss["threadtime-all"] <= 64)
      printf "gigabyte, threadtime, --summary: %.2f s, %.2f x -a (target <= 1: %s); peak RSS %.1f MiB (target <= 64: %s)\n",
             t["threadtime-summary"], t["threadtime-summary"] / t["threadtime-all"],
             verdict(t["threadtime-summary"] <= t["threadtime-all"]), rss["threadtime-summary"], verdict(rss["threadtime-summary"] <= 64)
    }' "$data/gb-times.txt"
  rm -f "$data/gb-times.txt"
  gb_pid=$("$droidtail" -N com.android.systemui -f "$gb_threadtime" 2>&1 >/dev/null | sed -n 's/.*: following PIDs\{0,1\} \([0-9]*\).*/\1/p')
  gb_pid=${gb_pid%%$'\n'*}
  if [ -n "$gb_pid" ]; then
    saved_runs=$runs
    runs=$gb_runs
    pair "gigabyte, threadtime, PKG -f FILE against PID $gb_pid" 1.3 - -u COLUMNS -- "$gb_pid" -f "$gb_threadtime" --- \
      com.android.systemui -f "$gb_threadtime"
    runs=$saved_runs
  fi
  echo
fi

read -r _ _ rss_small _ _ < <("$measure" -r 1 -i "$little" -u COLUMNS -- "$droidtail")
read -r _ _ rss_big _ _ < <("$measure" -r 1 -i "$big" -u COLUMNS -- "$droidtail")
awk -v s="$rss_small" -v b="$rss_big" -v ns="$small" -v nb="$lines" 'BEGIN {
  printf "memory:  peak RSS %.1f MiB at %d lines, %.1f MiB at %d lines: growth %.2f MiB (target <= 16 MiB, growth < 2 MiB)\n",
         s / 1024, ns, b / 1024, nb, (b - s) / 1024
}'

read -r h_best _ h_rss _ _ < <("$measure" -r "$runs" -i "$huge_line" -e COLUMNS=120 -- "$droidtail")
awk -v t="$h_best" -v r="$h_rss" 'BEGIN {
  printf "1 MB line, COLUMNS=120: %.1f ms for the whole process, peak RSS %.1f MiB (target < 50 ms)\n", t * 1000, r / 1024
}'
# The real bug report through -f: 25 MB of main text in a 3 MB zip, inflated
# once as a stream; its logcat sections (a few MB) are kept from that pass for its log.
report=
for dir in "$root/.." "$root/../.."; do
  if [ -f "$dir/shared/real-logs/bugreport-mt8168-android13.zip" ]; then
    report=$dir/shared/real-logs/bugreport-mt8168-android13.zip
    break
  fi
done
if [ -n "$report" ]; then
  for args in "-a" "com.android.systemui" "--json -a"; do
    # The options are words on purpose; --json sends the status lines to standard error.
    # shellcheck disable=SC2086
    read -r r_best _ r_rss _ _ < <("$measure" -r "$runs" -u COLUMNS -- "$droidtail" -f "$report" $args 2>"$data/report.err") || true
    if [ -z "${r_best:-}" ]; then
      cat "$data/report.err" >&2
      exit 1
    fi
    awk -v a="$args" -v t="$r_best" -v r="$r_rss" 'BEGIN {
      printf "bug report zip, -f FILE %-22s %6.1f ms for the whole process, peak RSS %.1f MiB\n", a ":", t * 1000, r / 1024
    }'
  done
  rm -f "$data/report.err"
  # What the report's run is measured against: one inflate of its main entry
  # (as -f reads it), and the plain render of the same records from a plain capture.
  entry=$(unzip -p "$report" main_entry.txt)
  sections=$data/report-sections.txt
  [ -s "$sections" ] || unzip -p "$report" "$entry" | python3 "$root/bench/log_sections.py" > "$sections"
  read -r i_best _ _ _ _ < <("$measure" -r "$runs" -- "$inflate" "$report")
  read -r p_best _ _ _ _ < <("$measure" -r "$runs" -i "$sections" -u COLUMNS -- "$droidtail" -a)
  read -r b_best _ _ _ _ < <("$measure" -r "$runs" -u COLUMNS -- "$droidtail" -f "$report" -a)
  awk -v i="$i_best" -v p="$p_best" -v b="$b_best" 'BEGIN {
    printf "bug report zip: one inflate %.1f ms + the same records plain -a %.1f ms = %.1f ms; -f FILE -a %.1f ms: %.2f x (target <= 1.3)\n",
           i * 1000, p * 1000, (i + p) * 1000, b * 1000, b / (i + p)
  }'
else
  echo "bug report zip: skipped, no shared/real-logs/bugreport-mt8168-android13.zip beside the tree"
fi
# The pre-read's cost: a 25 MB capture named by a package is read once for the
# PIDs it names, then rendered. Measured against the same render with no first
# pass: the PID that pass finds, followed directly (a pipe would gather the
# evidence as it goes instead, which is not the same work).
pre_read=$data/replay-mt8168-threadtime-25mb.txt
if [ ! -s "$pre_read" ]; then
  per_line=$(awk -v b="$(stat -c %s "$threadtime_capture")" -v l="$(wc -l < "$threadtime_capture")" \
    'BEGIN { printf "%d", 25000000 / (b / l) + 1 }')
  python3 "$root/bench/replay.py" "$per_line" "$threadtime_capture" -o "$pre_read"
fi
pre_package=com.android.systemui
pre_pid=$("$droidtail" -N "$pre_package" < "$pre_read" 2>&1 >/dev/null | sed -n 's/.*: following PIDs\{0,1\} \([0-9]*\).*/\1/p')
pre_pid=${pre_pid%%$'\n'*}
if [ -n "$pre_pid" ]; then
  # The two runs take turns, so that a change in the machine's load falls on both.
  pre_times=$data/pre-read-times.txt
  : > "$pre_times"
  for _ in $(seq $((runs * 4))); do
    read -r t _ _ u s < <("$measure" -r 1 -i "$pre_read" -u COLUMNS -- "$droidtail" -N "$pre_package" 2>/dev/null)
    echo "with $t $u $s" >> "$pre_times"
    read -r t _ _ u s < <("$measure" -r 1 -i "$pre_read" -u COLUMNS -- "$droidtail" -N "$pre_pid" 2>/dev/null)
    echo "without $t $u $s" >> "$pre_times"
  done
  sort -k1,1 -k2,2g "$pre_times" | awk -v n="$pre_package" -v p="$pre_pid" -v mb="$(($(stat -c %s "$pre_read") / 1000000))" '
    { t[$1, ++c[$1]] = $2; cpu[$1] += $3 + $4 }
    END {
      for (k in c) { best[k] = t[k, 1]; median[k] = t[k, int((c[k] + 1) / 2)] }
      printf "pre-read, %d MB capture: %s %.1f ms (median %.1f), PID %s alone %.1f ms (median %.1f): %.2f x, median %.2f x (target <= 1.3); mean CPU %.1f against %.1f ms\n",
             mb, n, best["with"] * 1000, median["with"] * 1000, p, best["without"] * 1000, median["without"] * 1000,
             best["with"] / best["without"], median["with"] / median["without"],
             cpu["with"] / c["with"] * 1000, cpu["without"] / c["without"] * 1000
    }'
  rm -f "$pre_times"
else
  echo "pre-read: skipped, the capture names no PID for $pre_package"
fi
# Zip bombs: a main entry of one line again and again, or of empty lines; per
# byte, no input shape should cost more than twice what ordinary lines do.
bomb_lines=$data/bomb-lines-$bomb_mib.zip
bomb_empty=$data/bomb-empty-$bomb_mib.zip
[ -s "$bomb_lines" ] || python3 "$root/bench/make_zip.py" "$bomb_mib" -o "$bomb_lines"
[ -s "$bomb_empty" ] || python3 "$root/bench/make_zip.py" "$bomb_mib" --empty -o "$bomb_empty"
bomb_runs=$(( runs < 3 ? runs : 3 ))
read -r bl_best _ bl_rss _ _ < <("$measure" -r "$bomb_runs" -u COLUMNS -- "$droidtail" -f "$bomb_lines")
read -r be_best _ be_rss _ _ < <("$measure" -r "$bomb_runs" -u COLUMNS -- "$droidtail" -f "$bomb_empty")
read -r bi_best _ _ _ _ < <("$measure" -r "$bomb_runs" -- "$inflate" "$bomb_empty")
awk -v m="$bomb_mib" -v l="$bl_best" -v e="$be_best" -v i="$bi_best" -v lr="$bl_rss" -v er="$be_rss" 'BEGIN {
  printf "zip bomb, %d MiB of lines:       %6.2f s (%.1f s a GiB), peak RSS %.1f MiB\n", m, l, l * 1024 / m, lr / 1024
  printf "zip bomb, %d MiB of empty lines: %6.2f s (%.1f s a GiB), peak RSS %.1f MiB: %.2f x the lines per byte (target <= 2); inflating it alone %.2f s\n",
         m, e, e * 1024 / m, er / 1024, e / l, i
}'
printf "latency: "
"$build/bench/droidtail_latency" "$droidtail" 5000 200

# A device lab through the real adb: 20 fake devices on 2 private servers, 2,000 lines/s each.
if command -v adb >/dev/null && [ -f "$root/../shared/fake-adbd/fake_adbd.py" ]; then
  python3 "$root/bench/lab_bench.py" "$droidtail" --servers 2 --devices 20 --rate 2000 --seconds 10 --stall 5
fi

if [ "$micro" = 1 ]; then
  for bench in render_bench indent_bench tags_bench; do
    echo
    "$build/bench/$bench" --benchmark_min_time=0.2 2>/dev/null
  done
fi
