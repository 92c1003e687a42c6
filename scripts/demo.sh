#!/usr/bin/env bash
# The demo: builds everything, synthesises the demo sound pack and renders the
# demo drive (examples/drives/demo.toml) through the plugin to a WAV file,
# with a plot, a telemetry table, the report page and the plugin's own log. Everything goes
# to out/demo/. It then runs the end-to-end scenario examples/full.toml
# through the simulator and reads its log with `ruskelt-sim log`.
# It prints only its results; the build's output goes to out/demo/build.log
# (printed in full if the build fails).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$root/out/demo"
mkdir -p "$out"

bash scripts/setup.sh
build_log="$out/build.log"
if ! bash scripts/build.sh >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "demo: the build failed; its output is above and in $build_log" >&2
  exit 1
fi
echo "build: ok (output in $build_log)"

sim="$root/build/linux/ruskelt-sim"
"$sim" make-demo-pack "$out/pack" --model 411 >/dev/null
echo "pack: $out/pack/rskt"

"$sim" render examples/drives/demo.toml --pack "$out/pack" --out "$out/demo.wav" \
  --plot "$out/demo.svg" --telemetry "$out/demo.csv" --report "$out/demo.html"

rm -rf "$out/full-game"
"$sim" run examples/full.toml --game-dir "$out/full-game" --trace "$out/full-trace.jsonl"
# The scenario's pack has faults on purpose (model 412): the doctor's exit code 1 says so.
"$sim" log "$out/full-game/Ruskelt_log.txt" --html "$out/full-log.html" >"$out/full-log.txt" || [ $? -eq 1 ]
echo "log doctor: $out/full-log.txt, $out/full-log.html"
