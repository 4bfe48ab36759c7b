#!/usr/bin/env bash
# Builds droidtail and renders the bundled sample log.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
# Options given to this script (say -N or -P -p) go before the followed package.
./build/droidtail "$@" com.example.notes < samples/brief.log
