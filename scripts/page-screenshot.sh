#!/usr/bin/env bash
# Makes the README's picture of a page (docs/page.png): the --html page of a
# real capture with a Java crash, filtered to its app's warnings and errors,
# in headless Chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build/droidtail}
chromium=${DROIDTAIL_CHROMIUM:-$(command -v chromium)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# From the capture's folder, so that the page names the file alone.
(cd "$root/tests/data/real-logs" && "$binary" -a -H 'Bluetooth\w*' -f thali-nexus5-android4.4.brief.log \
  --html "$work/page.html" com.test.thalitest >/dev/null 2>&1)
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
timeout 120 "$chromium" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" "${sandbox[@]}" --hide-scrollbars \
  --window-size=1280,1500 --screenshot="$root/docs/page.png" "file://$work/page.html#q=package:mine%20level:W" 2>/dev/null
echo "wrote $root/docs/page.png"
