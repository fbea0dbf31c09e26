#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `make run-windows` as a person meets it: scripts/run-demo-windows on "their"
# display (a private Xvfb here), the simulator's lines in the terminal, the
# trainer's window beside it; a click on its first lock button holds the
# simulator's health up, Alt+F4 on the window ends the trainer, and with it
# the simulator and everything the run made.
# Usage: run_demo_windows_test.sh SOURCE_FOLDER WINDOWS_BUILD   (exit 77: no Windows build)
set -uo pipefail

source_dir=$(cd "$1" && pwd)
build=$2
if [ -z "${DISPLAY:-}" ]; then
  exec "$source_dir/scripts/with-xvfb" "$0" "$@"
fi
for program in "$build/tarvolin.exe" "$build/demul.exe"; do
  if [ ! -f "$program" ]; then
    echo "SKIP: $program is not built (the windows preset)"
    exit 77
  fi
done
# shellcheck source=../../scripts/lib/entry_buttons.sh
source "$source_dir/scripts/lib/entry_buttons.sh"

# The run's folder lands below this one, and goes at its end.
work=$(mktemp -d "${TMPDIR:-/tmp}/run-demo-windows-test.XXXXXX")
runs=$work/tmp
mkdir "$runs"
demo=
trap '[ -n "$demo" ] && kill "$demo" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Polls a command for up to $2 seconds.
within() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
# The simulator's health in its last line.
health() { sed -n 's/^\[sim\] 血量 \([0-9-]*\) .*/\1/p' "$work/out" | tail -n 1; }
health_held() { [ "$(health)" -ge 9000 ] 2>/dev/null; }
# Processes whose folder is below the run's.
left_in_runs() {
  local p cwd
  for p in /proc/[0-9]*; do
    cwd=$(readlink "$p/cwd" 2>/dev/null) || continue
    case "$cwd" in "$runs"*) echo "${p#/proc/}" ;; esac
  done
}

TMPDIR=$runs TARVOLIN_WINDOWS_BUILD=$build "$source_dir/scripts/run-demo-windows" >"$work/out" 2>&1 &
demo=$!

window=
if within 90 xdotool search --name '^TarvolinV'; then
  window=$(xdotool search --name '^TarvolinV' | head -n 1)
else
  fail "no trainer window within 90 s"
fi
within 20 grep -q '^\[sim\] 血量' "$work/out" || fail "the simulator said nothing in the terminal"
if [ -n "$window" ]; then
  health_held && fail "the health was held before any lock was on: $(health)"
  # One cycle after the start, so the trainer has found the simulator.
  sleep 1.5
  read -r x y <<<"$(entry_button_middle 0)"
  xdotool mousemove --window "$window" "$x" "$y" click 1
  within 10 health_held || fail "the lock did not hold the health up: $(health)"

  xdotool windowfocus --sync "$window"
  xdotool key alt+F4
fi
if within 30 sh -c "! kill -0 $demo"; then
  wait "$demo"
  status=$?
  demo=
  [ "$status" = 0 ] || fail "run-demo-windows ended with $status"
  # (Wine keeps its server's sockets there too, as it does anywhere.)
  left=$(find "$runs" -mindepth 1 -maxdepth 1 -name 'run-demo-windows.*')
  [ -z "$left" ] || fail "the run left its folder: $left"
  left=$(left_in_runs)
  [ -z "$left" ] || fail "processes left in the run's folder: $left"
else
  fail "closing the trainer's window did not end the run"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- what the run said:" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "PASS"
