#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tarvolin.exe in two Wine prefixes: one as `wineboot` alone makes it, as a
# player's is (no font substitutes: Wine's GUI font has no Chinese glyph),
# and the project's own (scripts/wine-run: the GUI font and 宋体 stand for
# the installed WenQuanYi Micro Hei). Above the clock, whose seconds differ,
# the two windows look the same: the first draws with the carried face, cut
# from the same font, so it shows no box where the second shows none.
# Pictures stay in OUTPUT.
# Usage: carried_face_test.sh SOURCE_FOLDER TARVOLIN_EXE OUTPUT
set -uo pipefail

source_dir=$(cd "$1" && pwd)
trainer=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Inside a Wine session: the trainer in a folder of its own, a picture of its
# window once the first refresh has filled it.
cat >"$out/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
name=$1 trainer=$2 out=$3
folder=$(mktemp -d "$out/$name.XXXXXX")
cp "$trainer" "$folder/tarvolin.exe"
wine "$folder/tarvolin.exe" >"$out/$name-trainer.log" 2>&1 &
for _ in $(seq 300); do
  id=$(xdotool search --onlyvisible --name '^TarvolinV1' 2>/dev/null | head -n1)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "${id:-}" ] || exit 3
sleep 2
import -window "$id" "$out/$name.png"
SESSION

for prefix in plain project; do
  option=()
  [ "$prefix" = plain ] && option=(--plain)
  "$source_dir/scripts/wine-run" "${option[@]}" --host bash "$out/session.sh" "$prefix" "$trainer" "$out" ||
    fail "$prefix prefix: no window to look at"
  convert "$out/$prefix.png" -crop 356x680+0+0 +repage "$out/$prefix-above-clock.png" 2>/dev/null ||
    fail "no picture of the $prefix prefix's window"
done
if [ -f "$out/plain-above-clock.png" ] && [ -f "$out/project-above-clock.png" ]; then
  differ=$(compare -metric AE -fuzz 20% "$out/plain-above-clock.png" "$out/project-above-clock.png" \
    "$out/difference.png" 2>&1 >/dev/null)
  echo "pixels that differ above the clock: $differ"
  [ "${differ%%.*}" -le 400 ] 2>/dev/null || fail "the windows differ in $differ pixels (see $out/difference.png)"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "both prefixes: the same window"
