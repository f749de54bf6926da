#!/usr/bin/env python3
"""Files whose reading fails part-way, as on a disk with a bad block.

    read_failures_test.py HOST FAILING_READ SCRATCH_DIR

The C library's read is replaced (FAILING_READ, through LD_PRELOAD) by one
that gives a chosen file's bytes up to an offset and fails from there with
EIO. A script, a block's CSV file and a snapshot file that fail so are a
script error (exit status 2) that names the file and the system's reason,
never an end of the file: nothing of a script whose read fails runs, and
of a block's rows only those read whole before the failure run, none
after it and no part of one.
"""
import errno
import os
import shutil
import subprocess
import sys

from emulated import preloading, program_command
HOST, FAILING_READ, SCRATCH = sys.argv[1:4]
EIO = os.strerror(errno.EIO)

ROWS = "n\n" + "".join("%d\n" % n for n in range(1, 30001))


def offset_of_row(n):
    """The offset of row n's first byte in ROWS."""
    return ROWS.index("\n%d\n" % n) + 1


BLOCK = ('print "before"\nfor each row in "rows.csv"\n  print {n}\n'
         'end for\nprint "after"\n')
BLOCK_FAILED = 'script.kvr:2:17: cannot read "rows.csv": ' + EIO


def exactly(text):
    return lambda output: output == text


def whole_rows_before(row):
    """Standard output of BLOCK when its rows stop before `row`: "before",
    then rows 1 to m, each whole, for some m from 1 to row - 1. The reader
    reads ahead, and the failure of a read ends the rows where it is seen:
    the rows read whole before it may or may not have run, but some have,
    none after it has, and no part of one."""
    def shown(output):
        lines = output.split("\n")
        ran = len(lines) - 2
        return (1 <= ran < row and lines[0] == "before" and lines[-1] == ""
                and lines[1:-1] == [str(n) for n in range(1, ran + 1)])
    return shown


# What fails, where, and what the run shows: the script, the files beside
# it, the file whose read fails and from which offset, what standard output
# holds, and the line on standard error that says why.
CASES = [
    # A block's file is opened, and read for its header, before anything
    # runs: the reader's first read of 64 KiB takes in more than the header.
    ("a block's file, in its header", BLOCK, {"rows.csv": ROWS}, "rows.csv",
     1, exactly(""), BLOCK_FAILED),
    ("a block's file, past its header in the first read", BLOCK,
     {"rows.csv": ROWS}, "rows.csv", offset_of_row(1000) + 2, exactly(""),
     BLOCK_FAILED),
    # Past the first read, as the rows run.
    ("a block's file, within a row", BLOCK, {"rows.csv": ROWS}, "rows.csv",
     offset_of_row(25000) + 2, whole_rows_before(25000), BLOCK_FAILED),
    ("a block's file, at the end of a row", BLOCK, {"rows.csv": ROWS},
     "rows.csv", offset_of_row(25000), whole_rows_before(25000),
     BLOCK_FAILED),
    ("a script, within it", "".join("print %d\n" % n for n in range(1, 2001)),
     {}, "script.kvr", 5000, exactly(""),
     'kelvoran-host: cannot read "script.kvr": ' + EIO),
    ("a snapshot file, within it",
     'print "before"\nread "s.snapshot" as s\ndump s\n',
     {"s.snapshot": None}, "s.snapshot", 20, exactly("before\n"),
     'script.kvr:2:6: cannot read "{case}/s.snapshot": ' + EIO),
]


def lay_out(case, files):
    """The case's folder with the script's files: a snapshot (None) is one
    of a total that the host writes itself."""
    os.makedirs(case, 0o700)
    for name, content in files.items():
        if content is None:
            save = subprocess.run(
                [*program_command(HOST), "--files", case, "-"],
                input='RT("A", "sum", 1, "a")\nsave as s\nwrite s to "%s"\n'
                % name, capture_output=True, text=True, timeout=60)
            if save.returncode != 0:
                return "the snapshot was not written: %r" % (save,)
            continue
        with open(os.path.join(case, name), "w") as file:
            file.write(content)
    return None


def run_case(number, what, script, files, failing, offset, shown, said):
    case = os.path.join(SCRATCH, "case%d" % number)
    problem = lay_out(case, files)
    if problem:
        return "%s: %s" % (what, problem)
    with open(os.path.join(case, "script.kvr"), "w") as file:
        file.write(script)
    environment = preloading(FAILING_READ)
    environment["KELVORAN_FAILING_READ_PATH"] = os.path.realpath(
        os.path.join(case, failing))
    environment["KELVORAN_FAILING_READ_OFFSET"] = str(offset)
    result = subprocess.run(
        [*program_command(HOST), "--quiet", "--files", case, "script.kvr"],
        cwd=case, capture_output=True, text=True, env=environment,
        timeout=60)
    said = said.format(case=case)
    if result.returncode != 2 or not shown(result.stdout) or \
            said not in result.stderr.splitlines():
        return ("%s: exit status %d (expected 2), standard error %r "
                "(expected the line %r), standard output from %r to %r"
                % (what, result.returncode, result.stderr[-300:], said,
                   result.stdout[:20], result.stdout[-40:]))
    print("%s: the run stops at the failure" % what)
    return None


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    failures = [failure for failure in (
        run_case(number, *case) for number, case in enumerate(CASES))
        if failure]
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
