#!/usr/bin/env bash
# The plugin's own instructions per game frame, counted by callgrind:
# everything inside OnProcess less the functions the plugin calls in the
# simulator (the engine's and the game's: the module's imports that no system
# library provides) and the log's file I/O. Two runs of different length
# cancel the start-up; the difference over the extra frames is one frame.
#   bash bench/frame_instructions.sh BENCH_DIR MODULE INSTANCES...
set -euo pipefail
bench="$1"; module="$2"; shift 2
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
toggles=(--toggle-collect='OnProcess()')
while IFS= read -r name; do
  toggles+=(--toggle-collect="$name")
done < <(nm -D --undefined-only "$module" | awk '{print $NF}' | grep '^_Z' | grep -v '@' | c++filt |
         grep -v '^Events::on[A-Za-z]*$')
# The log's file I/O: our seam, and the C library's stream calls of older builds.
for io in 'LogFileAppend(*' 'LogFileReplace(*' 'fopen' 'fopen64' 'fputs' 'fflush' 'fclose'; do
  toggles+=(--toggle-collect="$io")
done
count() {  # instances frames -> instructions collected
  local out="$tmp/cg.$1.$2"
  RUSKELT_BENCH_MODULE="$module" valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    "${toggles[@]}" "$bench/plugin_frame_bench" --count "$1" "$2" >"$tmp/stdout" 2>/dev/null
  sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out"
}
printf '%-10s %14s\n' instances per_frame
for instances in "$@"; do
  short=20; long=220
  [ "$instances" -gt 10 ] && { short=4; long=24; }
  a="$(count "$instances" "$short")"
  b="$(count "$instances" "$long")"
  printf '%-10d %14d\n' "$instances" "$(( (b - a) / (long - short) ))"
done
