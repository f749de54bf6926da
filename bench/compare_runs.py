#!/usr/bin/python3
"""Sets the ratios of several runs of kelvoran-bench side by side, from the
JSON that each wrote with --benchmark_out, as a Markdown table: for each
case and reference, the ratio of every run and the largest difference
between two of them.

    /usr/bin/python3 bench/compare_runs.py RUN1.json RUN2.json [...]"""

import json
import sys


def ratios(path):
    """{(case, reference): ratio} of one run, in the run's order."""
    with open(path) as f:
        benchmarks = json.load(f)["benchmarks"]
    found = {}
    for b in benchmarks:
        if b.get("error_occurred"):
            continue
        case = b["name"].split("/iterations:")[0]
        for key, value in b.items():
            if key.endswith("_ratio"):
                found[(case, key[: -len("_ratio")])] = value
    return found


def main(paths):
    if len(paths) < 2:
        sys.exit(__doc__)
    runs = [ratios(p) for p in paths]
    header = " | ".join("run %d" % (i + 1) for i in range(len(runs)))
    print("| case | reference | %s | largest difference |" % header)
    print("|---|---|%s---|" % ("---|" * len(runs)))
    worst = 0.0
    for key in runs[0]:
        values = [r.get(key) for r in runs]
        if None in values:
            continue
        spread = max(values) - min(values)
        worst = max(worst, spread)
        print("| %s | %s | %s | %.2f |" % (
            key[0], key[1], " | ".join("%.2f" % v for v in values), spread))
    print("\nlargest difference between runs: %.2f" % worst)


if __name__ == "__main__":
    main(sys.argv[1:])
