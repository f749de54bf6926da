#!/usr/bin/env python3
"""The memory that the reference host takes for a CSV record is bounded by
the record limit, whatever the record holds.

    csv_memory_test.py PEAK_MEMORY HOST SCRATCH_DIR plain|sanitized|threads

Each file below is refused with the record limit's message, and the host's
peak resident memory (the kernel's count for the finished process) stays
within a few times the limit above that of the same script over a small
file: a row of 40,000,000 commas, a header of 20,000,001 empty names, a
quoted field of 20,000,000 doubled quotes, which is twice as long in the
file as in memory, and a plain and a quoted field of 40,000,000 bytes. PEAK_MEMORY (peak_memory.c) runs the host and reports
its peak. A sanitized host is allowed twice as much: its sanitizer keeps
freed memory aside for a while, and a shadow of what it uses. A host under
ThreadSanitizer, whose shadow is four times what it shadows, is allowed
four times as much.
"""
import os
import subprocess
import sys

PEAK_MEMORY, HOST, SCRATCH = map(os.path.abspath, sys.argv[1:4])
ALLOWANCE = {"plain": 4, "sanitized": 8, "threads": 16}[sys.argv[4]]
LIMIT = 1 << 20  # kMaxRecordBytes
# What a refused record may add to the host's peak: the reader's buffer,
# doubled from 64 KiB while a record fills it, to 2 MiB for a record of the
# limit's cost, and the 1 MiB that it was before, while it is copied.
MOST_ADDED = ALLOWANCE * LIMIT
TOO_LONG = "line %d: record longer than %d bytes"

CASES = [
    # name, the file's bytes (before, a byte repeated, times, after), the
    # line of the record refused
    ("commas.csv", (b"a,b\n1,2\n", b",", 40000000, b"\n"), 3),
    ("empty_names.csv", (b"", b",", 20000000, b"\n1\n"), 1),
    ("doubled_quotes.csv", (b"a\n\"", b"\"\"", 20000000, b"\"\n"), 2),
    ("long_field.csv", (b"a\n", b"x", 40000000, b"\n"), 2),
    ("long_quoted_field.csv", (b"a\n\"", b"q", 40000000, b"\"\n"), 2),
]


def write(name, parts):
    before, repeated, times, after = parts
    with open(os.path.join(SCRATCH, name), "wb") as out:
        out.write(before)
        block = repeated * 1000000
        for _ in range(times // 1000000):
            out.write(block)
        out.write(repeated * (times % 1000000))
        out.write(after)


def run(name):
    """The host's exit status, standard error and peak memory in bytes for
    a script that reads every row of `name`."""
    script = os.path.join(SCRATCH, name + ".kvr")
    with open(script, "w") as out:
        out.write('for each row in "%s"\nend for\n' % name)
    result = subprocess.run([PEAK_MEMORY, HOST, "--quiet", script],
                            cwd=SCRATCH, capture_output=True, timeout=60)
    peak, status = map(int, result.stdout.split()[-2:])
    return status, result.stderr.decode(), peak * 1024


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    with open(os.path.join(SCRATCH, "small.csv"), "wb") as out:
        out.write(b"a,b\n1,2\n")
    status, errors, baseline = run("small.csv")
    failures = []
    if status != 0:
        failures.append("small.csv: exit status %d: %s" % (status, errors))
    for name, parts, line in CASES:
        write(name, parts)
        status, errors, peak = run(name)
        os.remove(os.path.join(SCRATCH, name))
        message = '"%s": %s' % (name, TOO_LONG % (line, LIMIT))
        if status != 2 or message not in errors:
            failures.append("%s: exit status %d, not 2 with %s:\n  %s" %
                            (name, status, message, errors.strip()))
        added = peak - baseline
        print("%s: peak %.1f MiB, %.1f MiB above a small file's" %
              (name, peak / 2**20, added / 2**20))
        if added > MOST_ADDED:
            failures.append("%s: the peak is %.1f MiB above a small file's, "
                            "more than %.0f MiB" %
                            (name, added / 2**20, MOST_ADDED / 2**20))
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
