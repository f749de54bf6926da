#!/usr/bin/env python3
"""The reference host running a report over a large CSV file, beside awk.

    python3 bench/host_report.py [--host PATH] [--rows N] [--rounds N]
                                 [--folder DIR]

Writes a region,seller,amount file of N rows (1,000,000 by default; made
afresh from a fixed seed, so every run reads the same bytes), then, in each
round, runs the same report through kelvoran-host and through mawk, in
alternating order: per row the sum by region, by seller and a grand total
(each with the seller or the region as who text), and at the end the grand
total and the largest amount with its seller. Both must print the same two
lines. Prints each round's wall-clock times and the host's time over awk's,
then the minimum and median of each and the median of the per-round ratios.
Pin it to one core for steadier figures: taskset -c N python3 ...
"""
import argparse
import os
import random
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


def write_data(path, rows):
    generator = random.Random(SEED)
    with open(path, "w", newline="\n") as out:
        out.write("region,seller,amount\n")
        for _ in range(rows):
            out.write("%s,Seller %04d,%d.%02d\n" % (
                generator.choice(REGIONS), generator.randrange(SELLERS),
                generator.randrange(10000), generator.randrange(100)))


def timed(command, folder):
    start = time.perf_counter()
    result = subprocess.run(command, cwd=folder, capture_output=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s failed (%d): %s" % (command[0], result.returncode,
                                         result.stderr.decode()))
    return elapsed, result.stdout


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

    os.makedirs(options.folder, exist_ok=True)
    write_data(os.path.join(options.folder, "sales.csv"), options.rows)
    for name, text in (("report.kvr", SCRIPT), ("report.awk", AWK)):
        with open(os.path.join(options.folder, name), "w") as out:
            out.write(text)
    host = [os.path.abspath(options.host), "report.kvr"]
    awk = ["mawk", "-f", "report.awk", "sales.csv"]

    print("%d rows, %d rounds: seconds of wall-clock time" %
          (options.rows, options.rounds))
    print("round  host     awk      host/awk")
    hosts, awks, ratios = [], [], []
    for round in range(options.rounds):
        if round % 2 == 0:
            host_time, host_out = timed(host, options.folder)
            awk_time, awk_out = timed(awk, options.folder)
        else:
            awk_time, awk_out = timed(awk, options.folder)
            host_time, host_out = timed(host, options.folder)
        if host_out != awk_out:
            sys.exit("the host and awk disagree:\n%s---\n%s" %
                     (host_out.decode(), awk_out.decode()))
        hosts.append(host_time)
        awks.append(awk_time)
        ratios.append(host_time / awk_time)
        print("%5d  %-7.3f  %-7.3f  %.2f" % (round + 1, host_time, awk_time,
                                            ratios[-1]))
    print("host: min %.3f s, median %.3f s" % (min(hosts),
                                                statistics.median(hosts)))
    print("awk:  min %.3f s, median %.3f s" % (min(awks),
                                                statistics.median(awks)))
    print("host/awk: median %.2f (per-round %.2f to %.2f); min/min %.2f" %
          (statistics.median(ratios), min(ratios), max(ratios),
           min(hosts) / min(awks)))
    print(host_out.decode(), end="")


if __name__ == "__main__":
    main()
