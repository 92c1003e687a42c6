#!/usr/bin/env bash
# Runs the benchmarks on one core and counts the mixer's instructions per
# voice-frame with callgrind (hardware counters are often not available).
#   bash bench/run.sh [BUILD_DIR]     (default build/linux)
# Needs a built tree (scripts/build.sh) and valgrind for the counts.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/linux}"
bench="$build/bench"
for exe in mixer_bench render_bench plugin_frame_bench log_bench decode_bench; do
  [ -x "$bench/$exe" ] || { echo "bench/run.sh: $bench/$exe not built (run scripts/build.sh)" >&2; exit 1; }
done
core="$(( $(nproc) > 1 ? 1 : 0 ))"
pin=(taskset -c "$core")
command -v taskset >/dev/null || pin=()

echo "== time: mixer (t_per_voice_frame) and bare resampling limit"
"${pin[@]}" "$bench/mixer_bench" --benchmark_min_time=0.5
echo
echo "== time: a 60 s render (x_realtime: seconds of drive per second)"
"${pin[@]}" "$bench/render_bench"
echo

if ! command -v valgrind >/dev/null; then
  echo "valgrind not found: no instruction counts" >&2
  exit 0
fi
echo "== instructions per voice-frame (callgrind, 50 updates of 800 frames)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
printf '%-10s %7s %14s %16s\n' workload voices instructions per_voice_frame
for kind in engine2d engine3d bare; do
  for voices in 5 25 100; do
    out="$tmp/cg.$kind.$voices"
    frames="$(valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
                --toggle-collect='*Workload*' "$bench/mixer_bench" --count "$kind" "$voices" 50 2>/dev/null |
              sed -n 's/^voice_frames=//p')"
    ir="$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")"
    printf '%-10s %7d %14d %16.2f\n' "$kind" "$voices" "$ir" "$(awk -v a="$ir" -v b="$frames" 'BEGIN { print a / b }')"
  done
done

# ---- the plugin's own work per frame ----
# Instructions inside OnProcess, less everything the plugin calls in the
# simulator (the engine's and the game's functions: the module's imports that
# no system library provides) and the log's file I/O. Two runs of different
# length cancel the start-up; the difference over the extra frames is the cost
# of one frame. RUSKELT_BENCH_MODULE measures another build of the module.
module="${RUSKELT_BENCH_MODULE:-$build/libruskelt.so}"
toggles=(--toggle-collect='OnProcess()')
while IFS= read -r name; do
  toggles+=(--toggle-collect="$name")
done < <(nm -D --undefined-only "$module" | awk '$2 !~ /@/ && $2 !~ /^_/ || $2 ~ /^_Z/ {print $2}' | grep -v '@' |
         c++filt | grep -v '^_\|^Events::onStartup$\|^Events::onFrame$\|^Events::onMenuFrame$\|^Events::onPauseAllSounds$')
for io in 'LogFileAppend(*' 'LogFileReplace(*' fopen fopen64 fputs fflush fclose; do toggles+=(--toggle-collect="$io"); done
count_frames() {  # instances frames -> instructions collected
  local out="$tmp/frame.$1.$2"
  RUSKELT_BENCH_MODULE="$module" valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    "${toggles[@]}" "$bench/plugin_frame_bench" --count "$1" "$2" >/dev/null 2>&1
  sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out"
}
echo
echo "== the plugin's own instructions per frame (callgrind; engine, game and log file I/O excluded)"
printf '%-10s %16s\n' instances per_frame
for instances in 1 100; do
  short=20; long=120
  [ "$instances" -gt 1 ] && { short=5; long=25; }
  a="$(count_frames "$instances" "$short")"
  b="$(count_frames "$instances" "$long")"
  printf '%-10d %16d\n' "$instances" "$(( (b - a) / (long - short) ))"
done
echo
echo "== time per frame (plugin, engine and game together)"
"${pin[@]}" "$bench/plugin_frame_bench" --benchmark_min_time=0.5

echo
echo "== one log line against a bare open + write + close of the same bytes, and its system calls"
"${pin[@]}" "$bench/log_bench" --benchmark_min_time=0.5
if command -v strace >/dev/null; then
  (cd "$tmp" && strace -f -c -o "$tmp/strace.txt" "$bench/log_bench" --lines 1000 >/dev/null 2>&1 || true)
  "$bench/log_bench" --syscalls "$tmp" 2>/dev/null || true
fi

echo
echo "== decoding 16-bit, 24-bit and float WAV files: ours into the mixer's layout, libsndfile into floats"
"${pin[@]}" "$bench/decode_bench" --benchmark_min_time=0.5
