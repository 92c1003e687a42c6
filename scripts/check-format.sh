#!/usr/bin/env bash
# Checks the layout of every C++ file of the tree (src, sim, tests, bench,
# fuzz, web; vendored code left out) against .clang-format with Debian's
# clang-format 14. Lists each file that differs and exits 1 if any does.
#   bash scripts/check-format.sh          check
#   bash scripts/check-format.sh --fix    rewrite the files that differ in place
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

fix=0
case "${1:-}" in
  "") ;;
  --fix) fix=1 ;;
  *) echo "usage: bash scripts/check-format.sh [--fix]" >&2; exit 2 ;;
esac

format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null; then format="$candidate"; break; fi
done
if [ -z "$format" ]; then
  echo "check-format.sh: clang-format not found (Debian: apt-get install clang-format)" >&2
  exit 2
fi
version="$("$format" --version)"
case "$version" in
  *"version 14."*) ;;
  *) echo "check-format.sh: $version; the layout is defined by clang-format 14, others may differ" >&2 ;;
esac

# The tracked files in a checkout; otherwise (an unpacked source tree) every one there.
dirs=(src sim tests bench fuzz web)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${dirs[@]}" | grep -E '\.(cpp|h)$' | grep -v '/vendor/')
else
  mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -not -path '*/vendor/*' 2>/dev/null | sort)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format.sh: no C++ files found" >&2
  exit 2
fi

differ=()
for f in "${files[@]}"; do
  if ! "$format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then differ+=("$f"); fi
done

if [ "${#differ[@]}" -eq 0 ]; then
  echo "check-format.sh: ${#files[@]} files, all as .clang-format lays them out"
  exit 0
fi
if [ "$fix" -eq 1 ]; then
  "$format" --style=file -i "${differ[@]}"
  echo "check-format.sh: rewrote ${#differ[@]} of ${#files[@]} files"
  exit 0
fi
printf '%s\n' "${differ[@]}"
echo "check-format.sh: ${#differ[@]} of ${#files[@]} files differ from .clang-format's layout (see: $format --style=file FILE | diff FILE -; fix: bash scripts/check-format.sh --fix)" >&2
exit 1
