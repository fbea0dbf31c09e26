#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The benchmark scripts' report maths and Markdown, written once.

The shell scripts measure and hand over what they measured as `key value`
lines on standard input (or files, for a profile); this module works out the
ratios, shares and verdicts and prints the report's tables.

  bench_report.py at-rest     the program at rest (scripts/bench-at-rest)
  bench_report.py host-list   the same on the host's own process list
  bench_report.py wine        tarvolin.exe at rest under Wine (scripts/bench-at-rest-windows)
  bench_report.py helper      the helper where the kernel refuses the trainer (scripts/bench-helper)
  bench_report.py profile SECONDS FILE...
                              callgrind_annotate --inclusive=yes outputs, one a thread
"""

import re
import statistics
import sys


class Figures(dict):
    """`key value` lines; a value is a number where it reads as one."""

    @classmethod
    def read(cls, lines):
        figures = cls()
        for line in lines:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, _, value = line.partition(" ")
            try:
                figures[key] = float(value)
            except ValueError:
                figures[key] = value
        return figures

    def number(self, key):
        value = self.get(key)
        if not isinstance(value, float):
            raise SystemExit("bench_report: no figure %s (got %r)" % (key, value))
        return value


def verdict(ratio, goal):
    return "met" if ratio <= goal else "MISSED"


def ratio(a, b):
    return a / b if b else float("inf")


def table(header, rows):
    """A Markdown table; a header cell starting with '>' is right-aligned."""
    cells = [h.lstrip(">") for h in header]
    rule = ["---:" if h.startswith(">") else "---" for h in header]
    out = ["| " + " | ".join(cells) + " |", "|" + "|".join(rule) + "|"]
    for row in rows:
        row = list(row) + [""] * (len(header) - len(row))
        out.append("| " + " | ".join(str(c) for c in row) + " |")
    return "\n".join(out)


def fmt(value, digits):
    return "%.*f" % (digits, value)


# --- the program at rest -------------------------------------------------


def cpu_rows(f, extra, share_goal=None, walker_goal=None):
    span = f.number("span")
    cycle_us = f.number("cycle_us")
    budget_ms = span * cycle_us / 1000
    trainer_ms = f.number("trainer_ticks_ms")
    trainer_exact = f.number("trainer_exact_ms")
    walker_ms = f.number("walker_ms")
    walker_ratio = ratio(trainer_exact, walker_ms)
    trainer_share = trainer_exact / (span * 10)
    walker_share = walker_ms / (span * 10)
    r = ratio(trainer_ms, budget_ms)
    rows = [
        ["trainer's CPU (utime+stime) against %s s × one cycle (%s µs; its floor %s µs)"
         % (fmt(span, 3), fmt(cycle_us, 3), fmt(f.number("floor_us"), 3)),
         "%.0f ms" % trainer_ms, "%s ms" % fmt(budget_ms, 1), fmt(r, 2), "≤ 1.5", verdict(r, 1.5)],
        ["the same from the scheduler's count, all threads", "%s ms" % fmt(trainer_exact, 1),
         "%s ms" % fmt(budget_ms, 1), fmt(ratio(trainer_exact, budget_ms), 2), "", ""],
        ["trainer's CPU (scheduler's count) against the naive walker beside it, 13 plain walks a second",
         "%s ms" % fmt(trainer_exact, 1), "%s ms" % fmt(walker_ms, 1), fmt(walker_ratio, 3)]
        + (["≤ %.2f" % walker_goal, verdict(walker_ratio, walker_goal)] if walker_goal else ["", ""]),
        ["share of one core: the trainer", "%s %%" % fmt(trainer_share, 3), "", ""]
        + (["≤ %.2f %%" % share_goal, verdict(trainer_share, share_goal)] if share_goal else ["", ""]),
        ["share of one core: the naive walker", "%s %%" % fmt(walker_share, 2), "", "", "", ""],
    ]
    return rows


AT_REST_HEADER = ["the program at rest, %s s with all twelve locks on, %d processes in the list",
                  ">figure", ">against", ">ratio", ">goal", ""]


def at_rest(f):
    extra = int(f.number("extra"))
    header = list(AT_REST_HEADER)
    header[0] = header[0] % (fmt(f.number("span"), 3), int(f.number("processes")))
    walker_goal = 0.10 if extra > 0 else None
    share_goal = 0.30 if extra == 300 else None
    rows = cpu_rows(f, extra, share_goal, walker_goal)
    if extra == 0:
        rows += still_window_rows(f)
        rss = ratio(f.number("trainer_hwm_kb"), f.number("bare_hwm_kb"))
        rows += [
            ["peak RSS (VmHWM) against the still Qt window", "%d kB" % f.number("trainer_hwm_kb"),
             "%d kB" % f.number("bare_hwm_kb"), fmt(rss, 2), "≤ 1.2", verdict(rss, 1.2)],
            ["launch to the first completed cycle (median of 5; window created after %s ms)"
             % f["created_ms"], "%s ms" % f["first_cycle_ms"], "", "", "≈ 1000 by design", ""],
            ["inside the program (20 s): one cycle, median", "%s µs" % f["probe_cycle_us"], "", "", "", ""],
            ["… of which the runtime's calls (texts, captions, timer)", "%s µs" % f["probe_runtime_us"],
             "", "", "", ""],
            ["… main thread outside the cycles (painting, X, timers), per cycle", "%s µs" % f["probe_outside_us"],
             "", "", "", ""],
        ]
    print(table(header, rows))


def still_window_rows(f):
    """The trainer against the still window of the same controls, both
    started in each order, side by side on one display."""
    rows = []
    trainer_total = 0.0
    still_total = 0.0
    for order, what in (("trainer_first", "trainer started first"), ("still_first", "still window started first")):
        trainer = f.number(order + "_trainer_ms")
        still = f.number(order + "_still_ms")
        trainer_total += trainer
        still_total += still
        rows.append(["trainer against the still Qt window of the same controls, %s s side by side, %s"
                     % (fmt(f.number(order + "_span"), 1), what),
                     "%s ms" % fmt(trainer, 1), "%s ms" % fmt(still, 1), fmt(ratio(trainer, still), 2), "", ""])
    both = ratio(trainer_total, still_total)
    rows.append(["… both orders together", "%s ms" % fmt(trainer_total, 1), "%s ms" % fmt(still_total, 1),
                 fmt(both, 2), "≤ 3", verdict(both, 3)])
    return rows


def host_list(f):
    header = ["the program at rest on this host's own process list and %d sleeping processes, %s s, all twelve"
              " locks on, %d processes in the list (%d kernel threads), as uid %d"
              % (f.number("extra"), fmt(f.number("span"), 3), f.number("processes"), f.number("kernel_threads"),
                 f.number("uid")),
              ">figure", ">against", ">ratio", ">goal", ""]
    span = f.number("span")
    trainer = f.number("trainer_exact_ms")
    walker = f.number("walker_ms")
    share = trainer / (span * 10)
    r = ratio(trainer, walker)
    rows = [
        ["trainer's CPU (scheduler's count) against the naive walker beside it, 13 plain walks a second",
         "%s ms" % fmt(trainer, 1), "%s ms" % fmt(walker, 1), fmt(r, 3), "≤ 0.05", verdict(r, 0.05)],
        ["share of one core: the trainer", "%s %%" % fmt(share, 3), "", "", "≤ 0.10 %", verdict(share, 0.10)],
        ["share of one core: the naive walker", "%s %%" % fmt(walker / (span * 10), 2), "", "", "", ""],
    ]
    print(table(header, rows))


# --- tarvolin.exe at rest under Wine --------------------------------------


def wine(f):
    """Each program with its own wineserver, side by side, in both orders;
    medians of the rounds."""
    names = f["programs"].split(",")
    rounds = int(f.number("rounds"))
    per = {}
    for name in names:
        per[name] = [f.number("%s_%d_ms" % (name, i)) for i in range(rounds)]
    still = statistics.median(per["still"])
    header = ["at rest under Wine, %s s a round, %d rounds in alternating orders, all twelve locks on (medians)"
              % (fmt(f.number("span"), 1), rounds),
              ">program + its wineserver", ">of which the wineserver", ">against the still window", ">goal", ""]
    rows = []
    for name in names:
        label = f.get(name + "_label", name)
        median = statistics.median(per[name])
        server = statistics.median([f.number("%s_%d_server_ms" % (name, i)) for i in range(rounds)])
        rows.append([label, "%s ms" % fmt(median, 1), "%s ms" % fmt(server, 1),
                     "" if name == "still" else fmt(ratio(median, still), 2), "", ""])
    pairs = [(a, b) for a in names for b in names if a != b and a == "now" and b != "still"]
    for a, b in pairs:
        r = statistics.median([ratio(x, y) for x, y in zip(per[a], per[b])])
        goal = f.get(b + "_goal")
        rows.append(["%s against %s (median of the rounds' ratios)" % (f.get(a + "_label", a), f.get(b + "_label", b)),
                     "", "", fmt(r, 3)] + (["≤ %s" % goal, verdict(r, float(goal))] if goal else ["", ""]))
    print(table(header, rows))


# --- the helper ----------------------------------------------------------


def helper(f):
    span = f.number("span")
    print("The trainer at rest beside one simulator, %s s with all twelve locks on, as uid %d; %s; the copies side"
          " by side, started in one order and then, for a second span, in the other."
          % (fmt(span, 1), f.number("uid"), f["scope_note"]))
    print()
    rows = []
    for stage in ("after", "before"):
        if stage + "_label" not in f:
            continue
        label = f[stage + "_label"]
        sums = {}
        for copy in ("plain", "refused"):
            trainer = f.number("%s_%s_trainer_ms" % (stage, copy))
            helper_ms = f.number("%s_%s_helper_ms" % (stage, copy))
            sums[copy] = (trainer, helper_ms, f.get("%s_%s_helper_started" % (stage, copy)) == "yes")
        plain = sums["plain"][0] + sums["plain"][1]
        refused = sums["refused"][0] + sums["refused"][1]
        r = ratio(refused, plain)
        spans = 2 * span
        rows.append([label, "the kernel's (process_vm_readv/writev)", "%s ms" % fmt(sums["plain"][0], 1),
                     "%s ms" % fmt(sums["plain"][1], 1) if sums["plain"][2] else "none started",
                     "%s ms" % fmt(plain, 1), "", "", ""])
        rows.append([label, "refused, through its helper", "%s ms" % fmt(sums["refused"][0], 1),
                     "%s ms (%.0f µs a cycle)" % (fmt(sums["refused"][1], 1), sums["refused"][1] * 1000 / spans),
                     "%s ms" % fmt(refused, 1), fmt(r, 2), "≤ 1.2", verdict(r, 1.2)])
        for order in ("plain_first", "refused_first"):
            key = "%s_%s_ratio" % (stage, order)
            if key in f:
                rows.append([label, "… the span with the %s copy started first" % order.split("_")[0], "", "", "",
                             fmt(f.number(key), 2), "", ""])
    print(table(["build", "transfers", ">trainer's CPU (both spans)", ">its helper's CPU", ">together",
                 ">against the plain copy", ">goal", ""], rows))
    print()
    print("One cycle through the helper: twelve reads and twelve writes, asked again and again by bench/helper_bench;")
    print("medians of one cycle's wall time (sent to answered) and of the helper's own CPU time a cycle"
          " (over 31 batches of 100 cycles).")
    print()
    rows = []
    what = {"simulator": "the simulator", "wine-sized": "Wine-sized maps stand-in"}
    for stage in ("after", "before"):
        if stage + "_label" not in f or stage + "_simulator-wall-median-us" not in f:
            continue
        for target in ("simulator", "wine-sized"):
            key = "%s_%s-" % (stage, target)
            rows.append([f[stage + "_label"], what[target], "%d" % f.number(key + "maps-lines"),
                         "%d" % f.number(key + "requests-per-cycle"), fmt(f.number(key + "wall-median-us"), 1),
                         fmt(f.number(key + "helper-cpu-median-us"), 1)])
    if "before_simulator-wall-median-us" in f:
        for target in ("simulator", "wine-sized"):
            rows.append(["before ÷ this build", what[target], "", "",
                         "%s×" % fmt(ratio(f.number("before_%s-wall-median-us" % target),
                                           f.number("after_%s-wall-median-us" % target)), 1),
                         "%s×" % fmt(ratio(f.number("before_%s-helper-cpu-median-us" % target),
                                           f.number("after_%s-helper-cpu-median-us" % target)), 1)])
    print(table(["build", "emulator", ">maps lines", ">requests a cycle", ">wall µs a cycle",
                 ">helper's CPU µs a cycle"], rows))


# --- a callgrind profile --------------------------------------------------

# What the profile names, each by a part of its demangled name; inclusive.
PROFILE_ROWS = [
    ("painting: every widget the repaint manager draws, and the flush to X", "QWidgetRepaintManager::sync"),
    ("… the clock's label (`DecoratedLabel::paintEvent`)", "DecoratedLabel::paintEvent"),
    ("… … `QPainter::drawRoundedRect`", "QPainter::drawRoundedRect"),
    ("… … the cached decoration drawn (`QPainter::drawPixmap`)", "QPainter::drawPixmap"),
    ("… every label's text (`QLabel::paintEvent`)", "QLabel::paintEvent"),
    ("… the window's background (`WindowBackground::eventFilter`)", "WindowBackground::eventFilter"),
    ("the refresh cycle (`onRefreshTimer`)", "tarvolin::onRefreshTimer"),
    ("… the process lookup (`findProcessByName`)", "tarvolin::findProcessByName"),
    ("… `QtRuntime::setControlProperty`", "QtRuntime::setControlProperty"),
    ("… … `setOneLineText`", "QtRuntime::setOneLineText"),
    ("… … … `squeezedToFit`", "tarvolin::squeezedToFit"),
    ("text measured (`QFontMetrics::horizontalAdvance`)", "QFontMetrics::horizontalAdvance"),
    ("text shaped (HarfBuzz, `hb_shape_plan_execute`)", "hb_shape_plan_execute"),
]

LINE = re.compile(r"^\s*([0-9,]+)\s+(?:\([0-9.]+%\)\s+)?(.*?)(?: \[[^\]]*\])?$")


def read_annotation(path):
    total = 0
    functions = {}
    with open(path, encoding="utf-8", errors="replace") as text:
        for line in text:
            m = LINE.match(line)
            if not m:
                continue
            count = int(m.group(1).replace(",", ""))
            name = m.group(2)
            if name == "PROGRAM TOTALS":
                total = count
                continue
            _, _, function = name.partition(":")
            functions[function or name] = max(functions.get(function or name, 0), count)
    return total, functions


def profile(seconds, paths):
    # callgrind leaves an empty file for the process beside one a thread.
    threads = [t for t in (read_annotation(p) for p in paths) if t[0]]
    total = sum(t for t, _ in threads)
    if not total:
        raise SystemExit("bench_report: the profile counted nothing")
    rows = []
    for what, part in PROFILE_ROWS:
        count = 0
        for _, functions in threads:
            # The outermost frame that matches holds the rest: the largest count.
            matches = [c for name, c in functions.items() if part in name]
            count += max(matches, default=0)
        rows.append([what, "{:,}".format(count), "%.1f %%" % (100.0 * count / total)])
    for i, (t, _) in enumerate(threads):
        if i == 0 or t * 100 >= total:
            rows.append(["thread %d%s" % (i + 1, " (the main thread)" if i == 0 else ""),
                         "{:,}".format(t), "%.1f %%" % (100.0 * t / total)])
    rest = sum(t for t, _ in threads[1:])
    rows.append(["the %d other threads (X events, D-Bus, Qt's pool) together" % (len(threads) - 1),
                 "{:,}".format(rest), "%.1f %%" % (100.0 * rest / total)])
    print(table(["%s s at rest, all twelve locks on: %s instructions in all (%s a second)"
                 % (seconds, "{:,}".format(total), "{:,}".format(total // int(seconds))),
                 ">instructions", ">share"], rows))


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    what = argv[1]
    if what == "profile":
        profile(argv[2], argv[3:])
        return
    f = Figures.read(sys.stdin)
    {"at-rest": at_rest, "host-list": host_list, "wine": wine, "helper": helper}[what](f)


if __name__ == "__main__":
    main(sys.argv)
