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
# npm comes with some builds of nodejs; Debian's own nodejs needs its npm package.
command -v npm >/dev/null 2>&1 || installed npm || missing+=(npm)

# The Studio page's browser libraries (uPlot), exactly as package-lock.json
# pins them, from the npm registry; later builds need no network.
page_libs() {
  local page="$root/web/page"
  if [ ! -f "$page/node_modules/.package-lock.json" ] || [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
    echo "ruskelt setup: installing the Studio page's npm libraries (web/page/package-lock.json)" >&2
    (cd "$page" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error) >&2
  fi
}
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${#missing[@]}" -eq 0 ]; then
  page_libs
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
page_libs
