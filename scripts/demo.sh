#!/usr/bin/env bash
# The demo: builds everything, synthesises the demo sound pack and renders the
# demo drive (examples/drives/demo.toml) through the plugin to a WAV file,
# with a plot, a telemetry table and the plugin's own log. Everything goes
# to out/demo/. It then runs the end-to-end scenario examples/full.toml
# through the simulator and prints where its log and trace are.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
echo "== Building" >&2
bash scripts/build.sh

sim="$root/build/linux/ruskelt-sim"
out="$root/out/demo"
mkdir -p "$out"

echo "== Making the demo sound pack" >&2
"$sim" make-demo-pack "$out/pack" --model 411 >/dev/null

echo "== Rendering the demo drive" >&2
"$sim" render examples/drives/demo.toml --pack "$out/pack" --out "$out/demo.wav" \
  --plot "$out/demo.svg" --telemetry "$out/demo.csv"

echo "== Running the end-to-end scenario (examples/full.toml)" >&2
rm -rf "$out/full-game"
"$sim" run examples/full.toml --game-dir "$out/full-game" --trace "$out/full-trace.jsonl"
