#!/usr/bin/env bash
# Checks the player's two zips as a player gets them: unpacked, their top
# level is what goes into the game folder; every text has CR LF line ends,
# links to nothing and names only files that the zips hold or that the
# player is told to bring (or the game, the plugin writes).
#   scripts/test-package.sh PLAYER.zip DEMO-PACK.zip
# Before the real zips, the same checks run on spoilt copies of them, each of
# which must be refused: a check that passes everything proves nothing.
set -euo pipefail
player_zip="$1"
demo_zip="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Files the notes may name that are in neither zip: what the player brings,
# what the game has or an ASI loader puts beside it, what the plugin writes
# (and the logo line's "logo.txd").
external="gta_sa.exe fmod.dll fmodL.dll fmod.txd logo.txd Ruskelt_log.txt vorbisFile.dll vorbisHooked.dll dinput8.dll $(basename "$player_zip") $(basename "$demo_zip")"

fail() { echo "test-package: $*" >&2; return 1; }

# check PLAYER_DIR DEMO_DIR: the unpacked zips.
check() {
  local p="$1" d="$2" f
  local want_player="Ruskelt-README.txt Ruskelt-Studio.html Ruskelt.asi rskt rskt/README.txt rskt/test.wav"
  local got
  got="$(cd "$p" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
  [ "$got" = "$want_player " ] || { fail "player zip: layout is '$got', want '$want_player '"; return 1; }
  head -c 2 "$p/Ruskelt.asi" | grep -q '^MZ' || { fail "player zip: Ruskelt.asi is not a DLL"; return 1; }
  got="$(cd "$d" && find . -mindepth 1 -maxdepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')"
  local want_demo="Ruskelt-Studio.html Ruskelt-demo-pack-README.txt rskt "
  [ "$got" = "$want_demo" ] || { fail "demo pack zip: top level is '$got', want '$want_demo'"; return 1; }
  # Ruskelt Studio: the same page in both, one self-contained HTML file.
  cmp -s "$p/Ruskelt-Studio.html" "$d/Ruskelt-Studio.html" || { fail "the two zips hold different Ruskelt-Studio.html"; return 1; }
  head -c 15 "$p/Ruskelt-Studio.html" | grep -q '^<!DOCTYPE html>' || { fail "Ruskelt-Studio.html is not an HTML page"; return 1; }
  if LC_ALL=C grep -Eq '<(script|link|img|iframe)[^>]* (src|href)="https?:' "$p/Ruskelt-Studio.html"; then
    fail "Ruskelt-Studio.html loads something from the network"; return 1
  fi
  for f in test.wav 411/idle.wav 411/engine.wav 411/wind.wav 411/shiftup.wav 411/shiftdn.wav 411/backfire.wav; do
    [ -f "$d/rskt/$f" ] || { fail "demo pack zip: rskt/$f is missing"; return 1; }
  done
  for f in $(cd "$p" && find . -name '*.wav') $(cd "$d" && find . -name '*.wav' | sed 's|^|DEMO/|'); do
    local path="$p/$f"
    case "$f" in DEMO/*) path="$d/${f#DEMO/}" ;; esac
    [ "$(head -c 4 "$path")" = RIFF ] && [ "$(dd if="$path" bs=1 skip=8 count=4 2>/dev/null)" = WAVE ] ||
      { fail "$f is not a RIFF WAVE file"; return 1; }
  done
  # Every name in the zips, for the texts to name.
  local present
  present="$( (cd "$p" && find . -type f; cd "$d" && find . -type f) | sed 's|.*/||' | sort -u | tr '\n' ' ')"
  for f in $(cd "$p" && find . -type f -name '*.txt') $(cd "$d" && find . -type f -name '*.txt' | sed 's|^|DEMO/|'); do
    local path="$p/$f"
    case "$f" in DEMO/*) path="$d/${f#DEMO/}" ;; esac
    [ -s "$path" ] || { fail "$f is empty"; return 1; }
    # Each line (as grep splits at LF) must end in CR, hold no other CR, and
    # the file must end in CR LF.
    if LC_ALL=C grep -q -e $'[^\r]$' -e '^$' "$path" || LC_ALL=C grep -q $'\r.' "$path" ||
       [ "$(tail -c 2 "$path" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
      fail "$f: a line does not end in CR LF"; return 1
    fi
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$path"; then
      fail "$f: not plain ASCII text"; return 1
    fi
    if LC_ALL=C grep -Eiq 'https?://|www\.|\]\(|\.md\b' "$path"; then
      fail "$f: links to something outside the zip: $(LC_ALL=C grep -Eio 'https?://[^ ]*|www\.[^ ]*|\]\([^)]*\)|[^ ]*\.md\b' "$path" | head -n 1)"
      return 1
    fi
    local name
    for name in $(LC_ALL=C grep -Eo '[A-Za-z0-9_.-]+\.(txt|wav|asi|dll|exe|txd|zip|ini|md)\b' "$path" | sort -u); do
      case " $present $external " in
        *" $name "*) ;;
        *) fail "$f names $name, which is in neither zip"; return 1 ;;
      esac
    done
  done
  return 0
}

unpack() { rm -rf "$2" && mkdir -p "$2" && unzip -q "$1" -d "$2"; }

unpack "$player_zip" "$work/good/player"
unpack "$demo_zip" "$work/good/demo"

# The spoilt copies: name | what is done to them.
spoil() {
  local row="$1"
  rm -rf "$work/bad" && cp -r "$work/good" "$work/bad"
  case "$row" in
    "a version folder on top") mv "$work/bad/player" "$work/bad/Ruskelt-x" && mkdir "$work/bad/player" &&
                               mv "$work/bad/Ruskelt-x" "$work/bad/player/" ;;
    "LF line ends") sed -i 's/\r$//' "$work/bad/player/Ruskelt-README.txt" ;;
    "a last line without its line end") printf 'end' >>"$work/bad/player/rskt/README.txt" ;;
    "a link to a document") printf 'See docs/install.md\r\n' >>"$work/bad/player/Ruskelt-README.txt" ;;
    "a file that is not there") printf 'Copy ruskelt-extra.dll too.\r\n' >>"$work/bad/player/Ruskelt-README.txt" ;;
    "the chime left out") rm "$work/bad/player/rskt/test.wav" ;;
    "a sound missing from the demo pack") rm "$work/bad/demo/rskt/411/engine.wav" ;;
    "the Studio left out of the demo pack") rm "$work/bad/demo/Ruskelt-Studio.html" ;;
    "a Studio that loads a script") printf '<script src="https://example.org/x.js"></script>' >>"$work/bad/player/Ruskelt-Studio.html"
                                    cp "$work/bad/player/Ruskelt-Studio.html" "$work/bad/demo/" ;;
  esac
}
rows=("a version folder on top" "LF line ends" "a last line without its line end" "a link to a document"
      "a file that is not there" "the chime left out" "a sound missing from the demo pack"
      "the Studio left out of the demo pack" "a Studio that loads a script")
for row in "${rows[@]}"; do
  spoil "$row"
  if check "$work/bad/player" "$work/bad/demo" 2>/dev/null; then
    echo "test-package: the check passed the spoilt zips of row '$row'" >&2
    exit 1
  fi
done

check "$work/good/player" "$work/good/demo" || exit 1
echo "test-package: $(basename "$player_zip") and $(basename "$demo_zip") passed" >&2
