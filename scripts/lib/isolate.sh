# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# A run of its own, the one way every script here gets it: a process namespace
# with its own /proc, where the system allows one, so that a trainer finds the
# simulator of this run and no other demul.exe; and a private Xvfb that picks a
# free display itself, so that any number of runs go side by side.
# Sourced, never run:
#
#   isolate_run [--display] command [args...]
#       Replaces this shell with the command in a process namespace of its own
#       (killed with everything in it when the command ends); where the system
#       refuses one, uses the real process list, and says so when a demul.exe
#       is already running there. With --display,
#       under a private Xvfb too (scripts/with-xvfb).
#   isolate_self [--display] "$@"
#       Runs the calling script again that way, with these arguments: returns
#       in that second run, never in the first.
#   isolate_self_through launcher [args...] -- "$@"
#       The same, through another launcher that runs a command given last
#       (scripts/wine-run --host).
#   isolate_start_xvfb folder [screen]
#       Starts Xvfb (screen default 1280x1024x24) with its display number and
#       log in the folder, exports DISPLAY and sets isolate_xvfb_pid; says why
#       and fails when it does not come up within 10 s.
#   isolate_stop_xvfb
#       Stops it, if it runs.
#
# Inside the run:
#   isolate_begin
#       Makes the run's work folder, $work, and on every way out ends the
#       processes in the array pids (pids+=("$!")), waits for them and removes
#       the folder. A script's isolate_before_wait, if it has one, runs
#       between the ends and the waits.
#   wait_for command [args...]
#       Polls the command, quietly, every 0.1 s for up to $wait_seconds (10)
#       seconds; then says what it gave up on and fails.

isolate_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
isolate_name=${isolate_name:-$(basename "$0")}
isolate_xvfb_pid=

isolate_run() {
  local display=()
  if [ "${1:-}" = --display ]; then
    display=("$isolate_scripts/with-xvfb")
    shift
  fi
  if unshare --pid --fork --mount-proc true 2>/dev/null; then
    exec unshare --pid --fork --mount-proc --kill-child "${display[@]}" "$@"
  fi
  # Only worth a word when there is another emulator for a trainer to find.
  if pgrep -i '^demul\.exe' >/dev/null; then
    echo "$isolate_name: no private process namespace; the real process list is used, another demul.exe in it may be found" >&2
  fi
  exec "${display[@]}" "$@"
}

# The calling script, by a path that is the same in both runs. The variable
# that marks the second run names it and leaves the environment at once, so a
# script that this one runs is never taken for the second run of its own.
isolate_script() {
  printf '%s/%s' "$(cd "$(dirname "$0")" && pwd -P)" "$(basename "$0")"
}

isolate_self() {
  local script
  script=$(isolate_script)
  if [ "${TARVOLIN_ISOLATED:-}" = "$script" ]; then
    unset TARVOLIN_ISOLATED
    return 0
  fi
  local display=()
  if [ "${1:-}" = --display ]; then
    display=(--display)
    shift
  fi
  export TARVOLIN_ISOLATED=$script
  isolate_run "${display[@]}" "$script" "$@"
}

isolate_self_through() {
  local script launcher=()
  script=$(isolate_script)
  if [ "${TARVOLIN_ISOLATED:-}" = "$script" ]; then
    unset TARVOLIN_ISOLATED
    return 0
  fi
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    launcher+=("$1")
    shift
  done
  if [ "${1:-}" = -- ]; then
    shift
  fi
  export TARVOLIN_ISOLATED=$script
  exec "${launcher[@]}" "$script" "$@"
}

isolate_start_xvfb() {
  local folder=$1 screen=${2:-1280x1024x24} display
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
    3>"$folder/xvfb.display" </dev/null >"$folder/xvfb.log" 2>&1 &
  isolate_xvfb_pid=$!
  # The server writes its display number, in one write, once it takes clients.
  for _ in $(seq 200); do
    if [ -s "$folder/xvfb.display" ]; then
      break
    fi
    if ! kill -0 "$isolate_xvfb_pid" 2>/dev/null; then
      echo "$isolate_name: Xvfb did not start:" >&2
      cat "$folder/xvfb.log" >&2
      isolate_xvfb_pid=
      return 1
    fi
    sleep 0.05
  done
  display=$(tr -d '[:space:]' <"$folder/xvfb.display")
  if [ -z "$display" ]; then
    echo "$isolate_name: Xvfb gave no display within 10 s" >&2
    return 1
  fi
  export DISPLAY=":$display"
  unset XAUTHORITY
}

isolate_stop_xvfb() {
  if [ -n "$isolate_xvfb_pid" ]; then
    kill "$isolate_xvfb_pid" 2>/dev/null || true
    wait "$isolate_xvfb_pid" 2>/dev/null || true
    isolate_xvfb_pid=
  fi
}

isolate_begin() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$isolate_name.XXXXXX")
  pids=()
  trap isolate_end EXIT
}

isolate_end() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  if declare -F isolate_before_wait >/dev/null; then
    isolate_before_wait
  fi
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

wait_seconds=10
wait_for() {
  for _ in $(seq $((wait_seconds * 10))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "$isolate_name: gave up waiting for: $*" >&2
  return 1
}
