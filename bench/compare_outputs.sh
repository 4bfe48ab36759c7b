#!/usr/bin/env bash
# Old and new binaries on every real capture: the same bytes on standard output
# and standard error, and the same exit status, for each option set below. A
# speed change must not move a byte; run this with the binary before the change
# and the one after.
#
# usage: bench/compare_outputs.sh OLD_DROIDTAIL NEW_DROIDTAIL [CAPTURE]...
#   with no CAPTURE: every capture of ../shared/real-logs, ../shared/outside-logs
#   and tests/data/real-logs (the bug report zip among them)
# prints one line per capture and a total; exits 1 when any output differs.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_DROIDTAIL NEW_DROIDTAIL [CAPTURE]..." >&2; exit 2; }
old=$1
new=$2
shift 2
captures=("$@")
if [ ${#captures[@]} -eq 0 ]; then
  for dir in "$root/../shared/real-logs" "$root/../shared/outside-logs" "$root/tests/data/real-logs"; do
    [ -d "$dir" ] || continue
    for file in "$dir"/*; do
      case $file in *.md | */ps-* | */devices-* | */dumpsys-*) continue ;; esac
      captures+=("$file")
    done
  done
fi

# Each option set: COLUMNS, then droidtail's arguments (before -f CAPTURE).
option_sets=(
  "80 -a"
  "80"
  "100 -a -P -p"
  "120 -a -T -I"
  "1000 -a -N"
  "60 -a -c"
  "80 -a --json"
  "80 -a --summary"
  "80 -a -H Exception|error -H \\d+ms"
  "80 -a -q level:W"
  "80 -a --fold"
  "80 -a -c --mapping $root/tests/data/retrace/mapping.txt"
  "80 com.android.systemui"
  "80 com.google.android.gms -P"
)

work=$(mktemp -d "${TMPDIR:-/tmp}/compare-outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
differ=0
runs=0
for capture in "${captures[@]}"; do
  bad=0
  for set in "${option_sets[@]}"; do
    read -r columns args <<< "$set"
    # The option words are split on purpose; each set holds no spaces within a word.
    # shellcheck disable=SC2086
    for which in old new; do
      binary=$old
      [ "$which" = new ] && binary=$new
      env -u COLUMNS COLUMNS="$columns" "$binary" $args -f "$capture" \
        > "$work/$which.out" 2> "$work/$which.err" < /dev/null
      echo $? > "$work/$which.status"
    done
    runs=$((runs + 1))
    if ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.err" "$work/new.err" ||
       ! cmp -s "$work/old.status" "$work/new.status"; then
      echo "DIFFERS: COLUMNS=$columns droidtail $args -f $capture"
      bad=$((bad + 1))
    fi
  done
  [ "$bad" -eq 0 ] && echo "same: $capture (${#option_sets[@]} option sets)"
  differ=$((differ + bad))
done
echo "$runs runs on ${#captures[@]} captures: $differ differ"
[ "$differ" -eq 0 ]
