# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# What the benchmark scripts and the soak share: CPU counts read from /proc,
# the simulator started on a FIFO, and the stepper that moves its game on.
# Sourced after isolate.sh (it uses wait_for, $work and pids), never run:
#
#   cpu_exact pid
#       The scheduler's CPU time of every thread of pid, in ms to the µs
#       (se.sum_exec_runtime); nothing when it is gone.
#   cpu_ticks pid
#       utime + stime of pid in seconds, to the 10 ms tick.
#   hwm_kb pid
#       Its peak resident set (VmHWM) in kB.
#   sim_start mode [launcher...]
#       Starts $TARVOLIN_BUILD's (else build/linux's) tarvolin-sim in that
#       mode (still, game) through the launcher if one is given, its commands
#       through the FIFO $work/sim.in held open on descriptor $sim_in, its
#       output in $work/sim.out; waits for its "ready" line and sets $sim.
#   sim_ask command
#       Sends one command and prints its answer, the next "= " line.
#   stepper_start
#       Sends "step" to the simulator four times a second, as its game mode
#       does, until stepper_stop: the readouts change meanwhile.

bench_build=${TARVOLIN_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/linux}

cpu_exact() {
  cat /proc/"$1"/task/*/sched 2>/dev/null | awk '/^se.sum_exec_runtime/ { t += $3 } END { printf "%.3f", t }'
}

bench_clock_ticks=$(getconf CLK_TCK)
cpu_ticks() {
  awk -v tck="$bench_clock_ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / tck }' "/proc/$1/stat"
}

hwm_kb() {
  awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"
}

sim_start() {
  local mode=$1
  shift
  mkfifo "$work/sim.in"
  exec {sim_in}<>"$work/sim.in"
  "$@" "$bench_build/tarvolin-sim" --mode "$mode" --quiet <&"$sim_in" >"$work/sim.out" 2>&1 &
  sim=$!
  pids+=("$sim")
  wait_for grep -q '^ready' "$work/sim.out"
}

sim_ask() {
  local before
  before=$(grep -c '^= ' "$work/sim.out" || true)
  echo "$1" >&"$sim_in"
  for _ in $(seq 100); do
    if [ "$(grep -c '^= ' "$work/sim.out" || true)" -gt "$before" ]; then
      grep '^= ' "$work/sim.out" | sed -n "$((before + 1))p" | cut -c3-
      return 0
    fi
    sleep 0.1
  done
  echo "$isolate_name: the simulator did not answer '$1'" >&2
  return 1
}

stepper=
stepper_start() {
  local nap
  exec {nap}<> <(:)
  (
    while :; do
      echo step >&"$sim_in"
      read -r -t 0.25 -u "$nap" || true
    done
  ) &
  stepper=$!
  pids+=("$stepper")
}

stepper_stop() {
  if [ -n "$stepper" ]; then
    kill "$stepper" 2>/dev/null || true
    wait "$stepper" 2>/dev/null || true
    stepper=
  fi
}
