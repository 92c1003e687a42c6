#!/usr/bin/env bash
# Checks the 32-bit Windows build (build/win32, made by scripts/test.sh):
# what Ruskelt.asi imports, then the game stand-in under wine against the
# native simulator (build/linux).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
win="$root/build/win32"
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
