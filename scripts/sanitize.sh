#!/usr/bin/env bash
# Builds droidtail and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan, and runs the whole test suite there; any report fails the run.
#
# usage: scripts/sanitize.sh [thread]
#   thread: ThreadSanitizer in build-tsan instead, on the tests where threads
#   meet: several devices read at once (folds told on quiet, a kill while they
#   stream), several adb servers (their watch, devices that arrive), and the
#   interrupt's flag.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

if [ "${1:-}" = thread ]; then
  build=build-tsan
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROIDTAIL_SANITIZE_THREAD=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target droidtail devices_e2e_test fold_e2e_test live_e2e_test \
    adb_servers_e2e_test
  # The tests start the droidtail binary as a child: a report there ends it with status 66.
  export TSAN_OPTIONS="halt_on_error=1:exitcode=66"
  "$build/tests/devices_e2e_test" --gtest_filter='SeveralDevices.*'
  "$build/tests/fold_e2e_test" --gtest_filter='Fold.*'
  "$build/tests/live_e2e_test" --gtest_filter='LiveMode.CtrlC*'
  "$build/tests/adb_servers_e2e_test"
  exit 0
fi

build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROIDTAIL_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# LeakSanitizer cannot run under ptrace (some CI sandboxes): check once with the
# built binary and leave leak detection off only where it cannot work.
leaks=1
if ASAN_OPTIONS=detect_leaks=1 "$build/droidtail" --version 2>&1 >/dev/null \
    | grep -q "LeakSanitizer has encountered a fatal error"; then
  echo "sanitize.sh: LeakSanitizer does not work here; running without leak detection" >&2
  leaks=0
fi

# The tests start the droidtail binary as a child: it inherits these settings.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=$leaks:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
# The live-mode tests race a real child process: run them again and again, so
# an order of events that only holds by luck shows up here.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R 'Live|Bridge|Process' --repeat until-fail:20
