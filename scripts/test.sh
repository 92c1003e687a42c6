#!/usr/bin/env bash
# Builds everything and runs every test: the Linux tests through CTest, the
# 32-bit Windows cross build, and a bounded fuzzing run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/setup.sh

echo "== Linux build and tests" >&2
bash scripts/build.sh
ctest --preset linux -j "$jobs"

echo "== Sanitizers: the example scenarios and the demo render (asan preset)" >&2
bash scripts/test-asan.sh

echo "== 32-bit Windows cross build" >&2
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
bash scripts/test-win32.sh

echo "== Fuzzing (bounded)" >&2
bash scripts/fuzz.sh

echo "All tests passed." >&2
