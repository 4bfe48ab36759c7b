#!/usr/bin/env bash
# Builds the droidtail binary alone (not the tests) and renders the bundled sample log.
# The build's output goes to build/run-sample.log and is shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
mkdir -p build
log=build/run-sample.log
echo "Building build/droidtail…" >&2
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build --target droidtail -j"$(nproc)"; } \
    >"$log" 2>&1; then
  cat "$log" >&2
  echo "run-sample.sh: the build failed (log: $log)" >&2
  exit 1
fi
# Options given to this script (say -N or -P -p) go before the followed package.
./build/droidtail "$@" com.example.notes < samples/brief.log
