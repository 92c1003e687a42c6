#!/usr/bin/env bash
# Configures and builds the Linux tree (plugin module, simulator, tests).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
