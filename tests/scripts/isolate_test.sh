#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The scripts' isolation library with real namespaces, processes and Xvfb:
# a script run again in a process list of its own under a private display,
# its arguments and exit code kept, the mark of that second run never handed
# on, the fallback where no namespace is allowed, and the run's own folder and
# processes gone at its end.
# Usage: isolate_test.sh SCRIPTS_FOLDER   (exit 77: no namespace allowed here)
set -uo pipefail

scripts=$(cd "$1" && pwd)
if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
  echo "SKIP: no private process namespace on this system"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/isolate-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect_eq() { # what got wanted
  [ "$2" = "$3" ] || fail "$1: got '$2', wanted '$3'"
}

outer_ns=$(readlink /proc/self/ns/pid)

# A script as the others are written: it re-runs itself isolated, then reports.
# With NESTED set it runs a copy of itself from inside, which must isolate too.
cat >"$work/probe" <<PROBE
#!/usr/bin/env bash
set -euo pipefail
source "$scripts/lib/isolate.sh"
isolate_self \${PROBE_DISPLAY:+--display} "\$@"
echo "ns \$(readlink /proc/self/ns/pid)"
echo "processes \$(find /proc -maxdepth 1 -name '[0-9]*' | wc -l)"
echo "display \${DISPLAY:-none}"
echo "mark \${TARVOLIN_ISOLATED:-none}"
for arg in "\$@"; do echo "arg [\$arg]"; done
if [ -n "\${DISPLAY:-}" ]; then
  xdpyinfo >/dev/null 2>&1 && echo "x answers" || echo "x silent"
fi
if [ -n "\${NESTED:-}" ]; then
  NESTED= "$work/probe-copy" inner
fi
exit "\${PROBE_EXIT:-0}"
PROBE
chmod +x "$work/probe"
cp "$work/probe" "$work/probe-copy"

# Run again in a namespace of its own, under a display, arguments as given.
out=$(PROBE_DISPLAY=1 PROBE_EXIT=7 "$work/probe" "two words" "" '$HOME' 2>"$work/err")
expect_eq "exit code through the namespace and the display" "$?" 7
inner_ns=$(sed -n 's/^ns //p' <<<"$out")
[ -n "$inner_ns" ] && [ "$inner_ns" != "$outer_ns" ] || fail "not in a process namespace of its own: $out"
processes=$(sed -n 's/^processes //p' <<<"$out")
[ "${processes:-99}" -le 10 ] || fail "the process list holds $processes processes, not just the run's"
grep -q '^display :[0-9]' <<<"$out" || fail "no private display: $out"
grep -q '^x answers$' <<<"$out" || fail "the private display does not answer"
expect_eq "mark in the second run" "$(sed -n 's/^mark //p' <<<"$out")" none
expect_eq "arguments" "$(grep '^arg ' <<<"$out")" "arg [two words]
arg []
arg [\$HOME]"
[ ! -s "$work/err" ] || fail "said something on standard error: $(cat "$work/err")"

# A script started from inside an isolated one gets a namespace of its own.
out=$(NESTED=1 "$work/probe" outer 2>"$work/err")
expect_eq "exit code" "$?" 0
namespaces=$(grep -c '^ns ' <<<"$out")
expect_eq "runs reporting" "$namespaces" 2
expect_eq "distinct namespaces" "$(grep '^ns ' <<<"$out" | sort -u | wc -l)" 2
grep -q '^arg \[inner\]$' <<<"$out" || fail "the inner script did not run: $out"
grep -q '^display none$' <<<"$out" || fail "a display without --display: $out"

# No namespace allowed, and a demul.exe in the real list for a trainer to
# find instead: said once, and the script runs in the real list.
mkdir "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/unshare"
chmod +x "$work/bin/unshare"
cp "$(command -v sleep)" "$work/bin/demul.exe"
"$work/bin/demul.exe" 300 &
other_emulator=$!
out=$(PATH="$work/bin:$PATH" PROBE_EXIT=3 "$work/probe" alone 2>"$work/err")
expect_eq "exit code without a namespace" "$?" 3
expect_eq "namespace without one" "$(sed -n 's/^ns //p' <<<"$out")" "$outer_ns"
grep -q '^arg \[alone\]$' <<<"$out" || fail "the script did not run again: $out"
expect_eq "warnings" "$(grep -c 'probe: no private process namespace' "$work/err")" 1
kill "$other_emulator"
wait "$other_emulator" 2>/dev/null

# The run's folder and processes, and polling.
cat >"$work/run" <<RUN
#!/usr/bin/env bash
set -euo pipefail
source "$scripts/lib/isolate.sh"
isolate_begin
echo "\$work"
sleep 300 &
pids+=("\$!")
echo "\$!"
wait_seconds=1
wait_for test -d "\$work" || exit 10
if wait_for false; then exit 11; fi
exit 5
RUN
chmod +x "$work/run"
out=$("$work/run" 2>"$work/err")
expect_eq "exit code after the cleanup" "$?" 5
folder=$(sed -n 1p <<<"$out")
sleeper=$(sed -n 2p <<<"$out")
[ -n "$folder" ] && [ ! -e "$folder" ] || fail "the run's folder '$folder' is still there"
if [ -n "$sleeper" ] && kill -0 "$sleeper" 2>/dev/null; then
  fail "the run's process $sleeper outlived it"
  kill "$sleeper"
fi
expect_eq "giving up" "$(cat "$work/err")" "run: gave up waiting for: false"

# with-xvfb: the command's exit code, a display that answers, no server left.
out=$("$scripts/with-xvfb" sh -c 'xdpyinfo >/dev/null && echo "$DISPLAY $QT_QPA_PLATFORM $(pgrep -P "$PPID" -x Xvfb)"; exit 4')
expect_eq "with-xvfb's exit code" "$?" 4
grep -q '^:[0-9]* xcb [0-9]*$' <<<"$out" || fail "with-xvfb gave no display: '$out'"
server=${out##* }
if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
  fail "with-xvfb left its server $server behind"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "all passed"
