"""Prints bench/run.sh's table from what it measured in WORK: WORK/memory, a line for each
command of each set ("SET NAME KIB STATUS", STATUS 124 when the command was stopped at the time
limit), and hyperfine's JSON reports WORK/SET.1.json and WORK/SET.2.json, the two rounds of a
set. Also measures the size of every release target's program, which PROGRAMS lists
(BUILD_DIR/release-programs.txt: "TARGET native|cross KIND PROGRAM LIMIT" a line, KIND the
package it ships in, tarball or zip, LIMIT the most it may weigh, in bytes).

    python3 bench/table.py WORK PROGRAMS TIME_LIMIT CR_MIB
"""
import json
import os
import statistics
import sys

work, programs, limit, cr_mib = sys.argv[1:]
limit = float(limit)

peak, timed_out, names = {}, set(), {}
with open(f"{work}/memory") as memory:
    for line in memory:
        group, name, kib, status = line.split()
        peak[group, name] = int(kib)
        names.setdefault(group, []).append(name)
        if status != "0":
            timed_out.add((group, name))
median = {}
for group in names:
    times = {}
    for path in (f"{work}/{group}.1.json", f"{work}/{group}.2.json"):
        if os.path.exists(path):
            with open(path) as report:
                for result in json.load(report)["results"]:
                    times.setdefault(result["command"], []).extend(result["times"])
    for name, values in times.items():
        median[group, name] = statistics.median(values)

rows, notes = [], []


def duration(seconds):
    return f"{seconds * 1000:.2f} ms" if seconds < 1 else f"{seconds:.2f} s"


def kib(size):
    return f"{size / 1024:.1f} KiB"


def time_row(label, group, name, other, target):
    """NAME against OTHER in GROUP; a command stopped at the time limit counts as taking it."""
    cells = []
    for command in (name, other):
        stopped = (group, command) in timed_out
        seconds = limit if stopped else median[group, command]
        text = f"> {limit:g} s (timed out)" if stopped else duration(seconds)
        cells.append((text if command == "logo2dat" else f"{text} ({command})", seconds, stopped))
    (measured, a, a_stopped), (comparison, b, b_stopped) = cells
    prefix = "> " if a_stopped else "< " if b_stopped else ""
    ratio = "" if a_stopped and b_stopped else f"{prefix}{a / b:.2f}x"
    rows.append((label, measured, comparison, ratio, target))


def size_row(label, target, path):
    """The file's size; whether a static program is static the package tests say."""
    if not os.path.isfile(path):
        rows.append((label, "-", "", "", target))
        notes.append(f"{label}: {path} does not exist; the row is left blank.")
        return
    rows.append((label, kib(os.path.getsize(path)), "", "", target))


time_row("example picture, whole process: logo2dat / baseline", "picture", "logo2dat", "baseline",
         "<= 0.65x")
time_row("  for reference: floor (minimal C) / baseline", "picture", "floor", "baseline", "-")
time_row("example picture on tmpfs: logo2dat / baseline", "tmpfs", "logo2dat", "baseline",
         "<= 0.65x")
time_row("  for reference: exit only (static C) / baseline", "tmpfs", "exit-only", "baseline", "-")
with open(programs) as listing:
    for line in listing:
        target, _, kind, path, most = line.split()
        size_row(f"{target} program ({kind}), stripped", f"<= {int(most) // 1024} KiB", path)
time_row("1 GiB first line, nine short: logo2dat / dd", "long-line", "logo2dat", "dd", "<= 1.3x")
time_row("ten lines of 100 MiB: logo2dat / wc -l", "ten-lines", "logo2dat", "wc", "(reference)")
time_row(f"{cr_mib} MiB first line of CRs: logo2dat / wc -l", "cr", "logo2dat", "wc", "<= 1.5x")
time_row(f"{cr_mib} MiB first line of x and CR in turn: logo2dat / wc -l", "x-cr", "logo2dat", "wc",
         "<= 1.5x")
time_row(f"{cr_mib} MiB first line of random bytes: logo2dat / wc -l", "random", "logo2dat", "wc",
         "<= 1.5x")

inputs = {"picture": "example picture", "long-line": "1 GiB first line",
          "ten-lines": "ten lines of 100 MiB", "cr": f"{cr_mib} MiB of CRs",
          "x-cr": f"{cr_mib} MiB of x and CR", "random": f"{cr_mib} MiB of random bytes"}
for group, text in inputs.items():
    other = names[group][1]  # the comparison: the command measured after logo2dat
    note = " (partial: timed out)" if (group, "logo2dat") in timed_out else ""
    rows.append((f"peak memory: {text}", f"{peak[group, 'logo2dat']} KiB{note}",
                 f"{peak[group, other]} KiB ({other})", "", "< 4 MiB"))
worst = max(inputs, key=lambda group: peak[group, "logo2dat"])
rows.append(("peak memory: every input, the most", f"{peak[worst, 'logo2dat']} KiB ({inputs[worst]})",
             "", "", "< 4 MiB"))

table = [("measure", "measured", "comparison", "ratio", "target")] + rows
widths = [max(len(row[column]) for row in table) for column in range(4)]
for row in table:
    print(f"{row[0]:<{widths[0]}}  {row[1]:<{widths[1]}}  {row[2]:<{widths[2]}}  "
          f"{row[3]:>{widths[3]}}  {row[4]}")
for note in notes:
    print(f"note: {note}")
print("note: baseline = bench/straightforward_baseline.cpp (g++ -O2, shared C++ runtime); floor = "
      "bench/system_call_floor.c and exit only = bench/exit_only.c (gcc -O2 -static); times are "
      "medians over two hyperfine rounds in opposite orders, memory is the most of up to three runs.")
