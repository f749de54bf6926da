#!/usr/bin/env python3
"""The reference host running a report over a large CSV file, beside awk,
GNU datamash and Miller computing the same sums.

    python3 bench/host_report.py [--host PATH] [--rows N] [--rounds N]
                                 [--folder DIR]

Writes a region,seller,amount file of N rows (1,000,000 by default; made
afresh from a fixed seed, so every run reads the same bytes), then, in each
round, runs the same report through kelvoran-host and through each peer, in
an order that turns by one each round: per row the sum by region, by seller
and a grand total (each with the seller or the region as who text), and at
the end the grand total and the largest amount with its seller.

- awk (mawk) and Miller (mlr) do it all in one pass and must print the
  host's two lines.
- GNU datamash has no running sums by several keys at once, nor the text
  beside a maximum: it makes three passes, the sums by region and by seller
  (each sorting the rows, as its grouping needs) and the grand total with
  the maximum, which must be the host's figures. Its time is the three
  passes' together.

A peer that is not installed is left out, and named. Prints each round's
wall-clock times, then for each program the minimum and median and the
median of the per-round ratios of the host's time over its own. Pin it to
one core for steadier figures: taskset -c N python3 ...
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

REGIONS = ["North", "South", "East", "West", "Central"]
SELLERS = 1000
SEED = 20260101

# The report as a report designer writes it for the host.
SCRIPT = """\
trace off
for each row in "sales.csv"
  RT({region}, "sum", {amount}, {seller})
  RT({seller}, "sum", {amount}, {region})
  RT("Total", "sum", {amount}, {seller})
end for
print "Total: " & RT("Total", "fetchsum"):.2
print "Largest: " & RT("Total", "fetchmax"):.2 & " by " & RTWho("Total", "max")
"""

# The same sums, the maximum and its seller (the first of equal ones).
AWK = """\
BEGIN { FS = "," }
NR == 1 { next }
{
  byRegion[$1] += $3
  bySeller[$2] += $3
  total += $3
  if (NR == 2 || $3 + 0 > max) { max = $3 + 0; maxSeller = $2 }
}
END {
  printf "Total: %.2f\\n", total
  printf "Largest: %.2f by %s\\n", max, maxSeller
}
"""

MILLER = """\
@byRegion[$region] += $amount;
@bySeller[$seller] += $amount;
@total += $amount;
if (NR == 1 || $amount > @max) { @max = $amount; @maxSeller = $seller }
end {
  print "Total: " . fmtnum(@total, "%.2f");
  print "Largest: " . fmtnum(@max, "%.2f") . " by " . @maxSeller;
}
"""


def write_data(path, rows):
    generator = random.Random(SEED)
    with open(path, "w", newline="\n") as out:
        out.write("region,seller,amount\n")
        for _ in range(rows):
            out.write("%s,Seller %04d,%d.%02d\n" % (
                generator.choice(REGIONS), generator.randrange(SELLERS),
                generator.randrange(10000), generator.randrange(100)))


def timed(command, folder, stdin=None):
    """The wall-clock time and the output of one run of `command`."""
    with open(os.path.join(folder, stdin)) if stdin else open(os.devnull) as i:
        start = time.perf_counter()
        result = subprocess.run(command, cwd=folder, stdin=i,
                                capture_output=True)
        elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s failed (%d): %s" % (command[0], result.returncode,
                                         result.stderr.decode()))
    return elapsed, result.stdout.decode()


def datamash_run(folder):
    """datamash's three passes: their time together, and the grand total and
    the maximum in the host's words."""
    passes = [["datamash", "-t,", "--header-in", "-s", "-g", "1", "sum", "3"],
              ["datamash", "-t,", "--header-in", "-s", "-g", "2", "sum", "3"],
              ["datamash", "-t,", "--header-in", "-R", "2", "sum", "3", "max",
               "3"]]
    total_time, output = 0, ""
    for command in passes:
        elapsed, output = timed(command, folder, stdin="sales.csv")
        total_time += elapsed
    total, largest = output.strip().split(",")
    return total_time, "Total: %s\nLargest: %s" % (total, largest)


def figures_only(host_out):
    """The host's two lines without the seller, as datamash gives them."""
    return re.sub(r" by .*", "", host_out.strip())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.path.join(
        here, "..", "build", "bench", "tools", "kelvoran-host",
        "kelvoran-host"))
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--folder", default=os.path.join(
        here, "..", "build", "bench", "host-report"))
    options = parser.parse_args()

    folder = options.folder
    os.makedirs(folder, exist_ok=True)
    write_data(os.path.join(folder, "sales.csv"), options.rows)
    for name, text in (("report.kvr", SCRIPT), ("report.awk", AWK),
                       ("report.mlr", MILLER)):
        with open(os.path.join(folder, name), "w") as out:
            out.write(text)
    host = [os.path.abspath(options.host), "report.kvr"]

    # Each program: its name, and a run giving its time and what it must
    # print, or the host's output turned into what it prints.
    programs = [("host", lambda: timed(host, folder), None),
                ("awk", lambda: timed(["mawk", "-f", "report.awk",
                                       "sales.csv"], folder), None)]
    if shutil.which("datamash"):
        programs.append(("datamash", lambda: datamash_run(folder),
                         figures_only))
    if shutil.which("mlr"):
        programs.append(("Miller", lambda: timed(
            ["mlr", "--icsv", "--opprint", "put", "-q", "-f", "report.mlr",
             "sales.csv"], folder), None))
    missing = [name for name, tool in (("datamash", "datamash"),
                                       ("Miller", "mlr"))
               if not shutil.which(tool)]

    names = [name for name, _, _ in programs]
    print("%d rows, %d rounds: seconds of wall-clock time%s" % (
        options.rows, options.rounds,
        "; not installed: " + ", ".join(missing) if missing else ""))
    print("round  " + "  ".join("%-8s" % name for name in names))
    times = {name: [] for name in names}
    host_out = None
    for round in range(options.rounds):
        shift = round % len(programs)
        outputs = {}
        for name, run, _ in programs[shift:] + programs[:shift]:
            elapsed, outputs[name] = run()
            times[name].append(elapsed)
        host_out = outputs["host"]
        for name, _, expected in programs:
            want = expected(host_out) if expected else host_out
            if outputs[name].strip() != want.strip():
                sys.exit("the host and %s disagree:\n%s---\n%s" %
                         (name, host_out, outputs[name]))
        print("%5d  " % (round + 1) +
              "  ".join("%-8.3f" % times[name][-1] for name in names))
    print("program   min      median   host/program: median of rounds "
          "(range)")
    for name in names:
        line = "%-8s  %-7.3f  %-7.3f" % (name, min(times[name]),
                                        statistics.median(times[name]))
        if name != "host":
            ratios = [h / t for h, t in zip(times["host"], times[name])]
            line += "  %.2f (%.2f to %.2f)" % (
                statistics.median(ratios), min(ratios), max(ratios))
        print(line)
    print(host_out, end="")


if __name__ == "__main__":
    main()
