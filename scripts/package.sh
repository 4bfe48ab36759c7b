#!/usr/bin/env bash
# Builds the Debian package in build-package (installed under /usr) and checks it:
# its file list, lintian (which must find no error), and the binary of an unpacked copy
# (dpkg-deb -x) finding its project.toml and printing its version and help. Prints the
# package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --with-lintian

build=build-package
mkdir -p "$build"
log=$build/package.log
rm -f "$build"/droidtail_*.deb
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF &&
       cmake --build "$build" -j"$(nproc)" && (cd "$build" && cpack -G DEB); } >"$log" 2>&1; then
  cat "$log" >&2
  echo "package.sh: building the package failed (log: $log)" >&2
  exit 1
fi

version=$(sed -n 's/^version *= *"\(.*\)"/\1/p' project.toml | head -n 1)
deb="$build/droidtail_${version}_$(dpkg --print-architecture).deb"
[[ -f $deb ]] || { echo "package.sh: no $deb" >&2; ls "$build"/*.deb >&2 || true; exit 1; }

fail() { echo "package.sh: $*" >&2; exit 1; }

expected="./usr/bin/droidtail
./usr/share/bash-completion/completions/droidtail
./usr/share/doc/droidtail/changelog.gz
./usr/share/doc/droidtail/copyright
./usr/share/droidtail/project.toml
./usr/share/fish/vendor_completions.d/droidtail.fish
./usr/share/man/man1/droidtail.1.gz
./usr/share/zsh/vendor-completions/_droidtail"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[[ $files == "$expected" ]] || fail "unexpected file list in $deb:"$'\n'"$files"

fields=$(dpkg-deb -f "$deb" Package Version Recommends Depends)
grep -qx "Version: $version" <<<"$fields" || fail "version is not $version: $fields"
grep -qx "Recommends: adb" <<<"$fields" || fail "adb is not recommended: $fields"
grep -q "^Depends: .*libpcre2-8" <<<"$fields" || fail "no dependency on the PCRE2 library: $fields"
grep -q "^Depends: .*libzip" <<<"$fields" || fail "no dependency on libzip, which the binary loads to read a zip: $fields"

# Errors fail the run; warnings and notes are shown.
lintian_log=$build/lintian.log
if ! lintian --fail-on error "$deb" >"$lintian_log" 2>&1; then
  cat "$lintian_log" >&2
  fail "lintian found errors in $deb"
fi
grep -v '^running with root privileges' "$lintian_log" >&2 || true

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
[[ $("$unpacked/usr/bin/droidtail" -v) == "$version" ]] || fail "the unpacked binary does not print $version"
"$unpacked/usr/bin/droidtail" -h | grep -q "^usage: droidtail " || fail "the unpacked binary prints no help"
zgrep -q '^\.SH "EXIT STATUS"' "$unpacked/usr/share/man/man1/droidtail.1.gz" || fail "the man page has no EXIT STATUS"

echo "package.sh: $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
