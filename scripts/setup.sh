#!/usr/bin/env bash
# Installs what the build needs on a Debian machine: only the packages that
# are missing. As root it runs apt-get itself; otherwise it prints the exact
# command and stops.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libtomlplusplus-dev libcli11-dev libsndfile1-dev
  nlohmann-json3-dev libebur128-dev libfftw3-dev libkissfft-dev libpng-dev
  chromium unzip
  nodejs
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  clang libclang-rt-14-dev
  zip
  emscripten node-acorn
)
# wine32 is an i386 package: the i386 architecture must be enabled for it.
wine_packages=(wine wine32:i386)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
need_i386=0
for p in "${wine_packages[@]}"; do
  if ! installed "$p"; then
    missing+=("$p")
    need_i386=1
  fi
done
if [ "$need_i386" = 1 ] && dpkg --print-foreign-architectures | grep -qx i386; then need_i386=0; fi

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "ruskelt setup: these packages are missing: ${missing[*]}" >&2
  echo "Run as root (or ask an administrator to run):" >&2
  [ "$need_i386" = 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "ruskelt setup: installing ${missing[*]}" >&2
[ "$need_i386" = 1 ] && dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
