#!/usr/bin/env bash
# Checks the 32-bit Windows build (build/win32, made by scripts/test.sh):
# what Ruskelt.asi imports and exports, the player's two zips, what the stand-in
# fmod.dll exports, then under wine the win32 layer's tests and the game
# stand-in: the end-to-end scenario against the native simulator
# (build/linux), once more from a game folder with non-ASCII letters in its
# name, a game without fmod.dll, two executables the plugin does not know
# (it must hook nothing), and a game that ends its process with the plugin
# still loaded (it must end, within a time limit, with its log complete).
# RUSKELT_LINUX_BUILD and RUSKELT_WIN32_BUILD point at other build folders.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
win="${RUSKELT_WIN32_BUILD:-$root/build/win32}"
asi="$win/Ruskelt.asi"

echo "== Ruskelt.asi imports" >&2
[ -f "$asi" ] || { echo "test-win32: $asi is missing (build the win32 preset first)" >&2; exit 1; }
imports="$(i686-w64-mingw32-objdump -p "$asi" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')"
if [ "$imports" != "kernel32.dll msvcrt.dll " ]; then
  echo "test-win32: Ruskelt.asi must import only KERNEL32 and msvcrt, imports: $imports" >&2
  exit 1
fi
exports="$(i686-w64-mingw32-objdump -p "$asi" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -c '\[' || true)"
if [ "$exports" -gt 1 ]; then
  echo "test-win32: Ruskelt.asi exports symbols, it must export none" >&2
  exit 1
fi
echo "Ruskelt.asi imports: $imports" >&2

echo "== package" >&2
cmake --build "$win" --target package >/dev/null
bash "$root/scripts/test-package.sh" "$(ls -t "$win"/Ruskelt-[0-9]*.zip | head -n 1)" \
  "$(ls -t "$win"/Ruskelt-demo-pack-*.zip | head -n 1)"

# ---- under wine: the win32 layer's tests, then the stand-in ----
# A prefix of our own under the build folder (made on first use, ~8 s).
export WINEPREFIX="$win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Everything the checks below run, before wine is asked to start any of it
# (after a build of the package target alone, wine's own error is cryptic).
linux="${RUSKELT_LINUX_BUILD:-$root/build/linux}"
sim="$linux/ruskelt-sim"
standin="$win/standin/ruskelt-standin.exe"
scenario="$root/tests/win32/e2e.toml"
for f in "$sim" "$linux/libruskelt.so" "$standin" "$win/standin/fmod/fmod.dll" "$win/tests/win32_layer_tests.exe"; do
  [ -f "$f" ] || { echo "test-win32: $f is missing (scripts/test.sh builds it)" >&2; exit 1; }
done

echo "== win32 layer tests under wine" >&2
status=0
(cd "$win/tests" && timeout 300 wine ./win32_layer_tests.exe --gtest_brief=1 </dev/null) >"$win/tests/layer.out" 2>&1 || status=$?
sed 's/\r$//' "$win/tests/layer.out" >&2
if [ "$status" -ne 0 ] || ! sed 's/\r$//' "$win/tests/layer.out" | grep -q '^\[  PASSED  \]'; then
  echo "test-win32: the win32 layer tests failed (exit status $status)" >&2
  exit 1
fi

# The real fmod.dll exports its C API under the plain names; so must ours.
echo "== stand-in fmod.dll exports" >&2
fmod_exports="$(i686-w64-mingw32-objdump -p "$win/standin/fmod/fmod.dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^.*\] //p')"
if ! grep -qx 'FMOD_System_Create' <<<"$fmod_exports" || grep -q '@' <<<"$fmod_exports"; then
  echo "test-win32: the stand-in fmod.dll must export plain C names, exports: $(tr '\n' ' ' <<<"$fmod_exports")" >&2
  exit 1
fi
echo "fmod.dll exports $(wc -l <<<"$fmod_exports") plain names" >&2

out="$win/e2e"
rm -rf "$out/native" "$out/native-exit" "$out/wine" "$out/wine-non-ascii" "$out/no-fmod" "$out/unknown-exe" \
  "$out/process-exit"
# The trace is refused when its folder does not exist: the native run's is made here.
mkdir -p "$out/native"

# One stand-in run: its output shown, its exit status 0 and its last line as
# given (under wine a crashed process may exit 0: both must say so).
standin_run() {
  local what="$1" log="$2" want="$3"
  shift 3
  local status=0
  timeout 300 wine "$standin" "$@" >"$log" 2>&1 </dev/null || status=$?
  sed 's/\r$//' "$log" >&2
  local last
  last="$(sed 's/\r$//' "$log" | tail -n 1)"
  if [ "$status" -ne 0 ] || [ "$last" != "$want" ]; then
    echo "test-win32: the stand-in run $what failed (exit status $status)" >&2
    exit 1
  fi
}

echo "== native run of $(basename "$scenario")" >&2
"$sim" run "$scenario" --game-dir "$out/native/game" --trace "$out/native/trace.jsonl" >"$out/native.out"

e2e_expect=(--expect-log "FMOD init result r=0" --expect-log "LoadFMODLogo: loaded logo.txd"
  --expect-log "Played test.wav" --expect-log "PlayOverlayOnceIfReady: played 'backfire' for model=411"
  --expect-log "MuteGameVehicleAudio: done model=411" --expect-log "RuskeltPlugin destructed")

echo "== stand-in run under wine" >&2
standin_run "" "$out/wine.out" "ruskelt-standin: passed" "Z:$scenario" --game-dir "Z:$out/wine/game" --plugin "Z:$asi" \
  --trace "Z:$out/wine/trace.jsonl" \
  --native-log "Z:$out/native/game/Ruskelt_log.txt" --native-trace "Z:$out/native/trace.jsonl" \
  --native-game-dir "$out/native/game" "${e2e_expect[@]}"

# fmod.dll reads its file names as UTF-8, the game's paths are ANSI: from
# such a folder every sound must still load (the log matches the native one).
echo "== stand-in run under wine from a folder with non-ASCII letters" >&2
standin_run "from a non-ASCII folder" "$out/wine-non-ascii.out" "ruskelt-standin: passed" "Z:$scenario" \
  --game-dir "Z:$out/wine-non-ascii/Jogos São Paulo/Ñandú – Šibenik" --plugin "Z:$asi" \
  --native-log "Z:$out/native/game/Ruskelt_log.txt" --native-game-dir "$out/native/game" "${e2e_expect[@]}"

echo "== stand-in run under wine without fmod.dll" >&2
standin_run "without fmod.dll" "$out/no-fmod.out" "ruskelt-standin: passed" "Z:$root/tests/win32/no-fmod.toml" \
  --game-dir "Z:$out/no-fmod/game" --plugin "Z:$asi" --no-fmod \
  --expect-log "InitFMOD: starting..." --expect-log "FMOD create failed r=1001" \
  --expect-log "RuskeltPlugin destructed" --reject-log "FMOD init result r=0"

# Executables the plugin does not know: it loads, hooks nothing (the stand-in
# checks every site's bytes after loading, after each step and before
# unloading), says so once, and the game runs to its end.
for word in 0x53EC8B56 unreadable; do
  echo "== stand-in run under wine on an unknown executable ($word)" >&2
  standin_run "on an unknown executable ($word)" "$out/unknown-exe-$word.out" "ruskelt-standin: passed" "Z:$scenario" \
    --game-dir "Z:$out/unknown-exe/$word" --plugin "Z:$asi" --exe-word "$word" \
    --expect-log "RuskeltPlugin constructed (menu/pause handlers attached)" --expect-log "RuskeltPlugin destructed" \
    --reject-log "InitFMOD: starting..."
done

# Leaving the game: the process ends with the plugin loaded, its destructors
# run in the exit with fmod.dll's thread already gone. It must end within the
# time limit, its log the native one's plus the line that FMOD was left alone.
echo "== native run of process-exit.toml" >&2
"$sim" run "$root/tests/win32/process-exit.toml" --game-dir "$out/native-exit/game" >"$out/native-exit.out"
echo "== stand-in run under wine ending its process with the plugin loaded" >&2
standin_run "ending its process" "$out/process-exit.out" "ruskelt-standin: passed (process exit)" \
  "Z:$root/tests/win32/process-exit.toml" --game-dir "Z:$out/process-exit/game" --plugin "Z:$asi" \
  --process-exit --exit-time-limit 60 \
  --native-log "Z:$out/native-exit/game/Ruskelt_log.txt" --native-game-dir "$out/native-exit/game" \
  --expect-log "Played test.wav" --expect-log "ShutdownAudio: process exiting, FMOD left to the system"
echo "test-win32: passed" >&2
