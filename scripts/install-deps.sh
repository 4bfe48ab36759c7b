#!/usr/bin/env bash
# Installs the Debian packages that droidtail's build, tests and checks need,
# those that are missing only. Uses apt-get as root, sudo otherwise.
# help2man writes the man page; dpkg-dev (dpkg-shlibdeps) and file let CPack find
# the package's dependencies; the three shells load the completions in the tests.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libpcre2-dev libtomlplusplus-dev libzip-dev nlohmann-json3-dev libutf8proc-dev
  libncurses-dev libvterm-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  adb python3 clang-format
  help2man dpkg-dev file
  bash-completion zsh fish
  jq
  llvm
  chromium
)
if [[ "${1:-}" == "--with-fuzzers" ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
# lintian checks the Debian package (scripts/package.sh), and only there.
if [[ "${1:-}" == "--with-lintian" ]]; then
  packages+=(lintian)
fi
if [[ "${1:-}" == "--with-fixture-tools" ]]; then
  packages+=(proguard-cli openjdk-17-jdk-headless)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null; then
  apt_get=(sudo apt-get)
else
  echo "Missing packages: ${missing[*]}; run this script as root to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" install -y -qq "${missing[@]}" >/dev/null 2>&1 \
  || { "${apt_get[@]}" update -qq && "${apt_get[@]}" install -y -qq "${missing[@]}"; }
