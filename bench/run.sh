#!/usr/bin/env bash
# Runs the benchmarks on one core (the report's on all cores and on two) and
# counts instructions with callgrind (hardware counters are often not
# available): the mixer's per voice-frame,
# the engine calls' per instance and frame, the plugin's own per game frame;
# checks the peak memory of an hour's render and scenario. Also: one log line
# against a bare open + write + close (time and system calls), and WAV
# decoding against libsndfile.
#   bash bench/run.sh [BUILD_DIR]     (default build/linux)
# Needs a built tree (scripts/build.sh) and valgrind for the counts.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/linux}"
bench="$build/bench"
for exe in mixer_bench render_bench check_bench check_memory_bench report_bench log_doctor_bench journal_bench memory_bench plugin_frame_bench log_bench decode_bench; do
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
echo "== time: the engine's calls of one voiced vehicle per frame, journal off / kept / read"
"${pin[@]}" "$bench/journal_bench" --benchmark_min_time=0.5
echo
echo "== peak resident memory of an hour (limit 64 MB; flat: no more after 3,600 s than after 600 s, but for the plot)"
for what in render plot scenario run; do "$bench/memory_bench" "$what" | grep peak_rss; done
echo
echo "== time: ruskelt-sim check of the six-sound demo pack (target under 500 ms)"
"${pin[@]}" "$bench/check_bench"
echo
echo "== peak resident memory of check on one large loop, over its decoded size (limit 3)"
"$bench/check_memory_bench"
echo
echo "== time: render --report against the plain render, the 60 s and the demo drive (report_x: multiple of the plain render's time; target <= 3 on two cores)"
# Wall time, with the report's child processes and threads on the free cores:
# on all of them, then on two (the smallest machine the project runs on).
"$bench/report_bench"
if [ "$(nproc)" -ge 2 ] && command -v taskset >/dev/null; then
  echo "   on two cores (taskset -c 0,1):"
  taskset -c 0,1 "$bench/report_bench"
fi
echo
echo "== time: the log doctor over a 100 MB log (goal: s_per_100MB < 2, peak_rss_growth_MB flat)"
"${pin[@]}" "$bench/log_doctor_bench"
echo

echo "== time: one log line against a bare open + write + close of the same bytes (ratio: log / bare)"
"${pin[@]}" "$bench/log_bench" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_/ { gsub(/"/, "", $1); t[$1] = $4; printf "%-28s %10.0f ns\n", $1, $4 }
           END { if (t["BM_BareOpenWriteClose"] > 0) printf "log line / bare: %.2fx\n", t["BM_LogLine"] / t["BM_BareOpenWriteClose"] }'
if command -v strace >/dev/null; then
  calls() { strace -f -c -o "$1" "$bench/log_bench" "$2" "$3" >/dev/null 2>&1; awk '$NF == "total" { print $4 }' "$1"; }
  stmp="$(mktemp -d)"
  for mode in --lines --bare; do
    a="$(calls "$stmp/a" "$mode" 0)"; b="$(calls "$stmp/b" "$mode" 1000)"
    printf 'system calls per line (%s): %s\n' "${mode#--}" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b - a) / 1000 }')"
  done
  rm -rf "$stmp"
fi
echo
echo "== time: decoding 16-bit, 24-bit and float WAV (ours one pass into the mixer's layout, the former two passes, libsndfile)"
# Medians of six runs taken in random order, so that the load of the machine
# falls on both sides alike.
"${pin[@]}" "$bench/decode_bench" --benchmark_min_time=0.2 --benchmark_repetitions=6 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_.*_median"/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); split($1, p, "/"); key = p[2] "/" p[3]; bps[p[1], key] = $6; keys[key] = 1;
                     printf "%-40s %8.2f GB/s\n", $1, $6 / 1e9 }
           END { for (k in keys) {
                   if (bps["BM_Libsndfile", k] > 0) printf "memory %-22s ours/libsndfile %.2fx (before: %.2fx)\n", k, bps["BM_OnePass", k] / bps["BM_Libsndfile", k], bps["BM_TwoPass", k] / bps["BM_Libsndfile", k]
                   if (bps["BM_OnePassAndFold", k] > 0) printf "memory %-22s ours with the mono fold made/libsndfile %.2fx\n", k, bps["BM_OnePassAndFold", k] / bps["BM_Libsndfile", k]
                   if (bps["BM_FileLibsndfile", k] > 0) printf "file   %-22s ours/libsndfile %.2fx\n", k, bps["BM_FileOurs", k] / bps["BM_FileLibsndfile", k] } }' | sort
echo
echo "== time: one game frame with 1 and 100 voiced instances (plugin, engine and game together)"
"${pin[@]}" "$bench/plugin_frame_bench" --benchmark_min_time=0.5
echo

echo "== Ruskelt Studio in headless Chromium on two cores: ready to drive, in-page render beside the native one, live CPU, memory"
if [ -f "$root/build/web/Ruskelt-Studio.html" ] && [ -x "$bench/studio_bench" ]; then
  studio_pin=(taskset -c 0,1)
  { command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; } || studio_pin=()
  "${studio_pin[@]}" "$bench/studio_bench" --page "$root/build/web/Ruskelt-Studio.html"
else
  echo "(build/web/Ruskelt-Studio.html not built: cmake --preset web && cmake --build --preset web)"
fi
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
echo
echo "== instructions per instance and frame of the engine's calls (callgrind, 50 frames)"
printf '%-8s %9s %14s %20s\n' journal instances instructions per_instance_frame
for mode in off kept read; do
  for instances in 1 100; do
    out="$tmp/cg.journal.$mode.$instances"
    frames="$(valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
                --toggle-collect='*Workload*' "$bench/journal_bench" --count "$mode" "$instances" 50 2>/dev/null |
              sed -n 's/^instance_frames=//p')"
    ir="$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")"
    printf '%-8s %9d %14d %20.0f\n' "$mode" "$instances" "$ir" "$(awk -v a="$ir" -v b="$frames" 'BEGIN { print a / b }')"
  done
done

echo
echo "== the plugin's own instructions per game frame (callgrind; the engine's and the game's calls and the log's file I/O left out)"
bash "$root/bench/frame_instructions.sh" "$bench" "${RUSKELT_BENCH_MODULE:-$build/libruskelt.so}" 1 100
