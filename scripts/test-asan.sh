#!/usr/bin/env bash
# Builds the simulator and the plugin module with AddressSanitizer and
# UndefinedBehaviorSanitizer (the asan preset, nothing else of the tree) and
# runs every example scenario, the demo render and a report under them. A sanitizer
# report, a leak at exit or an unexpected exit code fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"

sim="$root/build/asan/ruskelt-sim"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Runs one command; fails on a nonzero exit or any sanitizer line on stderr.
check() {
    local name="$1"
    shift
    if ! "$@" >"$out/$name.out" 2>"$out/$name.err" || grep -q "Sanitizer" "$out/$name.err"; then
        echo "asan: $name failed: $*" >&2
        cat "$out/$name.err" >&2
        exit 1
    fi
    echo "asan: $name ok" >&2
}

for scenario in examples/*.toml; do
    name="$(basename "$scenario" .toml)"
    check "$name" "$sim" run "$scenario" --game-dir "$out/$name-game" --trace "$out/$name.jsonl"
done

check demo-pack "$sim" make-demo-pack "$out/demo-pack" --model 411
check demo-render "$sim" render examples/drives/demo.toml --pack "$out/demo-pack" --out "$out/demo.wav" \
    --plot "$out/demo.svg" --telemetry "$out/demo.csv"
# The report: its frame-rate runs and pack checks in child processes, the page
# written on two threads, a second pack, the stems.
check demo-report "$sim" render examples/drives/demo.toml --pack "$out/demo-pack" --out "$out/report.wav" \
    --report "$out/demo.html" --stems "$out/stems" --compare examples/full-pack
