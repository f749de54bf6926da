#!/usr/bin/python3
"""Draws the cost of one call, from the JSON that kelvoran-bench writes with
--benchmark_out, as two SVG files: against the number of totals (RT "sum",
insertion, RTWho and ResetTotal) and against the number of open jobs, for
the library and both peers. From the JSON that kelvoran-threads-bench
writes, it draws calls per second against the number of threads, for the
library, for the same calls in as many processes, and for the library and
both peers behind one mutex.

    /usr/bin/python3 bench/plot_curves.py RUN.json [OUTPUT_DIR]

OUTPUT_DIR is docs/ by default. Needs matplotlib (Debian's
python3-matplotlib)."""

import json
import re
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402

SIDES = [("kelvoran", "kelvoran", "-", "o"), ("std", "std peer", "--", "s"),
         ("absl", "absl peer", ":", "^")]

# Panel title, the case's name pattern with the number of totals or jobs
# as its group.
TOTALS_PANELS = [
    ('RT "sum", existing totals', r"rt_sum/name:8/totals:(\d+)/"),
    ('RT "sum", new names (0 to N totals)', r"rt_new_name/name:8/totals:0-(\d+)/"),
    ('RTWho "max"', r"rtwho/name:8/totals:(\d+)/"),
    ("ResetTotal of one name", r"reset_total/one/totals:(\d+)/"),
]
JOBS_PANEL = ('RT "sum" spread over the open jobs (10 totals each)',
              r"rt_sum/jobs:(\d+)/totals:10/")


def curves(benchmarks, pattern):
    """{side: [(x, ns per call)]} of the cases whose name matches."""
    found = {side: [] for side, *_ in SIDES}
    for b in benchmarks:
        m = re.match(pattern, b["name"] + "/")
        if not m or b.get("error_occurred"):
            continue
        for side, *_ in SIDES:
            if side + "_ns" in b:
                found[side].append((int(m.group(1)), b[side + "_ns"]))
    return {side: sorted(points) for side, points in found.items()}


def draw(axes, title, data, xlabel):
    for side, label, style, marker in SIDES:
        if data[side]:
            xs, ys = zip(*data[side])
            axes.plot(xs, ys, linestyle=style, marker=marker, label=label)
    axes.set_xscale("log")
    axes.set_ylim(bottom=0)
    axes.set_title(title, fontsize=10)
    axes.set_xlabel(xlabel)
    axes.set_ylabel("ns per call")
    axes.grid(True, which="major", alpha=0.3)
    axes.legend(fontsize=8)


THREAD_SIDES = [("threads", "kelvoran", "-", "o"),
                ("processes", "kelvoran in processes", "-.", "x"),
                ("threads", "kelvoran behind one mutex", "--", "s"),
                ("threads", "std peer behind one mutex", ":", "^"),
                ("threads", "absl peer behind one mutex", ":", "v")]


def draw_threads(run, out):
    """calls_by_threads.svg: calls per second against threads."""
    figure, axes = plt.subplots(figsize=(6, 4.5))
    for case, side, style, marker in THREAD_SIDES:
        points = sorted((f["threads"], f["calls_per_second"] / 1e6)
                        for f in run["threads"]
                        if f["case"] == case and f["side"] == side)
        if points:
            xs, ys = zip(*points)
            axes.plot(xs, ys, linestyle=style, marker=marker, label=side)
    axes.axvline(run["cores"], color="grey", alpha=0.4)
    axes.text(run["cores"], 0, " cores", color="grey", fontsize=8,
              va="bottom")
    axes.set_ylim(bottom=0)
    axes.set_title('RT "sum", each thread on a job of its own', fontsize=10)
    axes.set_xlabel("threads")
    axes.set_ylabel("million calls per second, all threads")
    axes.grid(True, which="major", alpha=0.3)
    axes.legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(out + "/calls_by_threads.svg", metadata={"Date": None})


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out = argv[2] if len(argv) > 2 else "docs"
    with open(argv[1]) as f:
        run = json.load(f)
    plt.rcParams["svg.hashsalt"] = "kelvoran"  # the same file for the same data
    if "threads" in run:
        draw_threads(run, out)
        return
    benchmarks = run["benchmarks"]

    figure, grid = plt.subplots(2, 2, figsize=(10, 7.5))
    for axes, (title, pattern) in zip(grid.flat, TOTALS_PANELS):
        draw(axes, title, curves(benchmarks, pattern),
             "totals in the job (8-character names)")
    figure.suptitle("Cost of one call against the number of totals")
    figure.tight_layout()
    figure.savefig(out + "/cost_by_totals.svg", metadata={"Date": None})

    figure, axes = plt.subplots(figsize=(6, 4.5))
    draw(axes, JOBS_PANEL[0], curves(benchmarks, JOBS_PANEL[1]), "open jobs")
    figure.tight_layout()
    figure.savefig(out + "/cost_by_jobs.svg", metadata={"Date": None})


if __name__ == "__main__":
    main(sys.argv)
