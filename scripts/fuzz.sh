#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, ASan and UBSan), writes the
# seed corpus and fuzzes the WAV decoder, the log doctor and the drive and
# scenario parsers. Fails if the fuzzer finds a crash, a leak, a timeout or a
# broken invariant.
# Each target runs a fixed number of inputs from a fixed seed, so that every
# machine tries the same inputs and the run passes or fails alike everywhere;
# a slow machine stops early at a time cap, trying a prefix of the same inputs.
#   RUSKELT_FUZZ_SECONDS  time cap of each target (default 180)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${RUSKELT_FUZZ_SECONDS:-180}"
# About a minute each on one core of a current machine.
wav_runs=2000000
log_runs=20000
parser_runs=700000

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target wav_decoder_fuzz wav_seeds log_doctor_fuzz \
  drive_file_fuzz scenario_fuzz -j "$(nproc)"

work="build/fuzz/wav"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
build/fuzz/fuzz/wav_seeds "$work/seeds"

# New inputs go to corpus/, the seeds are read from seeds/. Inputs stay small
# (the decoder's logic lives in the headers), and no single allocation may
# exceed 64 MB: far more than any input of max_len can justify.
build/fuzz/fuzz/wav_decoder_fuzz "$work/corpus" "$work/seeds" \
  -runs=${wav_runs} -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=1024 -malloc_limit_mb=64 \
  -timeout=10 -seed=1 -artifact_prefix="$work/artifacts/" -print_final_stats=1

# The log doctor, from a few logs in its seeds folder (a game's, one saved
# again as UTF-8 and as UTF-16, one of failures; each input's first byte says
# where it is split in two).
work="build/fuzz/log"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
build/fuzz/fuzz/log_doctor_fuzz "$work/corpus" fuzz/log_seeds \
  -runs=${log_runs} -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=1024 -malloc_limit_mb=64 \
  -timeout=10 -seed=1 -artifact_prefix="$work/artifacts/" -print_final_stats=1

# The drive file's and the scenario's parsers, seeded with the shipped ones.
for target in drive_file scenario; do
  work="build/fuzz/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
  if [ "$target" = drive_file ]; then cp examples/drives/*.toml "$work/seeds/"; else cp examples/*.toml "$work/seeds/"; fi
  "build/fuzz/fuzz/${target}_fuzz" "$work/corpus" "$work/seeds" \
    -runs=${parser_runs} -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=1024 -malloc_limit_mb=64 \
    -timeout=10 -seed=1 -artifact_prefix="$work/artifacts/" -print_final_stats=1
done
