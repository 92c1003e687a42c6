#!/usr/bin/env bash
# Checks the sources' layout, builds everything and runs every test: the
# Linux tests through CTest, the browser build with its tests in headless
# Chromium, the 32-bit Windows cross build, and a bounded fuzzing run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

bash scripts/setup.sh

echo "== Layout of the C++ sources (clang-format)" >&2
bash scripts/check-format.sh

echo "== Linux build and tests" >&2
bash scripts/build.sh
# The tests of the browser build run below, once that build is current.
browser_tests='^(WebCore|StudioInBrowser|StudioTxd)\.'
ctest --preset linux -j "$jobs" -E "$browser_tests"

echo "== Browser build (web preset) and its tests against the native commands" >&2
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
# One at a time: several live pages at once share the cores with each other's
# audio threads, and on a two-core machine one came late.
RUSKELT_REQUIRE_WEB=1 ctest --preset linux -R "$browser_tests" -j 1

echo "== Sanitizers: the example scenarios and the demo render (asan preset)" >&2
bash scripts/test-asan.sh

echo "== 32-bit Windows cross build" >&2
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
bash scripts/test-win32.sh

echo "== Fuzzing (bounded)" >&2
# libFuzzer's progress and its closing dump of a recommended dictionary stay
# in the log; the console gets its summary, or all of it if the run fails.
mkdir -p build
fuzz_log="$root/build/fuzz.log"
if ! bash scripts/fuzz.sh >"$fuzz_log" 2>&1; then
  cat "$fuzz_log" >&2
  echo "test.sh: the fuzzing failed; its whole output is above and in $fuzz_log" >&2
  exit 1
fi
{ sed -n '/^Done [0-9]* runs/,$p' "$fuzz_log" | grep -v '^###### ' || true; } >&2
echo "(the fuzzer's whole output: $fuzz_log)" >&2

echo "All tests passed." >&2
