#!/usr/bin/env bash
# Checks the 32-bit Windows build (build/win32, made by scripts/test.sh):
# what Ruskelt.asi imports and exports, the player's zip, then under wine the
# win32 layer's tests and the game stand-in: the end-to-end scenario against
# the native simulator (build/linux), and a game without fmod.dll.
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

echo "== win32 layer tests under wine" >&2
status=0
(cd "$win/tests" && timeout 300 wine ./win32_layer_tests.exe --gtest_brief=1 </dev/null) >"$win/tests/layer.out" 2>&1 || status=$?
sed 's/\r$//' "$win/tests/layer.out" >&2
if [ "$status" -ne 0 ] || ! sed 's/\r$//' "$win/tests/layer.out" | grep -q '^\[  PASSED  \]'; then
  echo "test-win32: the win32 layer tests failed (exit status $status)" >&2
  exit 1
fi

linux="${RUSKELT_LINUX_BUILD:-$root/build/linux}"
sim="$linux/ruskelt-sim"
standin="$win/standin/ruskelt-standin.exe"
scenario="$root/tests/win32/e2e.toml"
for f in "$sim" "$linux/libruskelt.so" "$standin" "$win/standin/fmod/fmod.dll" "$win/tests/win32_layer_tests.exe"; do
  [ -f "$f" ] || { echo "test-win32: $f is missing (scripts/test.sh builds it)" >&2; exit 1; }
done
out="$win/e2e"
rm -rf "$out/native" "$out/wine" "$out/no-fmod"
mkdir -p "$out"

echo "== native run of $(basename "$scenario")" >&2
"$sim" run "$scenario" --game-dir "$out/native/game" --trace "$out/native/trace.jsonl" >"$out/native.out"

echo "== stand-in run under wine" >&2
status=0
timeout 300 wine "$standin" "Z:$scenario" --game-dir "Z:$out/wine/game" --plugin "Z:$asi" \
  --trace "Z:$out/wine/trace.jsonl" \
  --native-log "Z:$out/native/game/Ruskelt_log.txt" --native-trace "Z:$out/native/trace.jsonl" \
  --native-game-dir "$out/native/game" \
  --expect-log "FMOD init result r=0" --expect-log "LoadFMODLogo: loaded logo.txd" \
  --expect-log "Played test.wav" --expect-log "PlayOverlayOnceIfReady: played 'backfire' for model=411" \
  --expect-log "MuteGameVehicleAudio: done model=411" --expect-log "RuskeltPlugin destructed" \
  >"$out/wine.out" 2>&1 </dev/null || status=$?
sed 's/\r$//' "$out/wine.out" >&2
last="$(sed 's/\r$//' "$out/wine.out" | tail -n 1)"
# Under wine a crashed process may exit 0: both the status and the last line must say so.
if [ "$status" -ne 0 ] || [ "$last" != "ruskelt-standin: passed" ]; then
  echo "test-win32: the stand-in run failed (exit status $status)" >&2
  exit 1
fi

echo "== stand-in run under wine without fmod.dll" >&2
status=0
timeout 300 wine "$standin" "Z:$root/tests/win32/no-fmod.toml" --game-dir "Z:$out/no-fmod/game" --plugin "Z:$asi" --no-fmod \
  --expect-log "InitFMOD: starting..." --expect-log "FMOD create failed r=1001" \
  --expect-log "RuskeltPlugin destructed" --reject-log "FMOD init result r=0" \
  >"$out/no-fmod.out" 2>&1 </dev/null || status=$?
sed 's/\r$//' "$out/no-fmod.out" >&2
last="$(sed 's/\r$//' "$out/no-fmod.out" | tail -n 1)"
if [ "$status" -ne 0 ] || [ "$last" != "ruskelt-standin: passed" ]; then
  echo "test-win32: the stand-in run without fmod.dll failed (exit status $status)" >&2
  exit 1
fi
echo "test-win32: passed" >&2
