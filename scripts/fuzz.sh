#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 in build-fuzz and runs each one for
# a bounded time, all at once, from the seed corpora in fuzz/corpus. Any crash,
# sanitizer report, failed check, timeout or out-of-memory fails the run; the
# input that caused it is kept in build-fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh [target...]     (default: every target)
#   FUZZ_SECONDS=75                 time per target
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --with-fuzzers

build=build-fuzz
seconds=${FUZZ_SECONDS:-75}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDROIDTAIL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

# Longest input per target: a few log lines, a long message, a long command line,
# a small bug report or zip, a small mapping.
max_len() {
  case "$1" in
    render_fuzz | mapping_fuzz) echo 8192 ;;
    wrap_fuzz | line_reader_fuzz | tombstone_fuzz | first_pass_fuzz | studio_export_fuzz) echo 4096 ;;
    log_line_fuzz | json_fuzz | query_fuzz) echo 2048 ;;
    bugreport_fuzz) echo 16384 ;;
    *) echo 1024 ;;
  esac
}

# LeakSanitizer cannot run under ptrace (some CI sandboxes).
leaks=1
if "$build/fuzz/${targets[0]}" -runs=1 -detect_leaks=1 "fuzz/corpus/${targets[0]}" 2>&1 \
    | grep -q "LeakSanitizer has encountered a fatal error"; then
  echo "fuzz.sh: LeakSanitizer does not work here; running without leak detection" >&2
  leaks=0
fi

declare -A pids
for target in "${targets[@]}"; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts" "$build/logs"
  rm -f "$artifacts"/*
  # New inputs go to the work corpus in the build tree; the seeds stay as they are.
  "$build/fuzz/$target" "$work" "fuzz/corpus/$target" \
    -dict="fuzz/$target.dict" -max_len="$(max_len "$target")" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -detect_leaks="$leaks" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$build/logs/$target.log" 2>&1 &
  pids[$target]=$!
done

failed=()
for target in "${targets[@]}"; do
  if wait "${pids[$target]}" && [[ -z "$(ls -A "$build/artifacts/$target")" ]]; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || true)
    echo "fuzz.sh: $target: no findings in ${seconds}s (${runs:-?} runs)"
  else
    failed+=("$target")
    echo "fuzz.sh: $target FAILED; log: $build/logs/$target.log" >&2
    grep -v '^#[0-9]' "$build/logs/$target.log" | tail -n 60 >&2
  fi
done
[[ ${#failed[@]} -eq 0 ]] || { echo "fuzz.sh: findings in: ${failed[*]}" >&2; exit 1; }
