#!/usr/bin/env python3
"""A library planted where the reference host looks for its own.

    planted_library_test.py HOST PLANTED_LIBRARY SCRATCH_DIR

Each case lays out a copy of the host and, where the host finds its
library, a library whose constructor writes a marker file; then changes
one mode, owner or link as another user of the machine could, and runs the
copy with no --library, and the built host with --library naming the file.
A refused library must never have been loaded: the marker is absent. The
cases that only root can set up (another owner, a root-owned sticky
folder) are skipped for other users.
"""
import os
import shutil
import subprocess
import sys

from emulated import program_command
from other_user import NOBODY, Reachable, as_nobody
HOST, PLANTED, SCRATCH = sys.argv[1:4]
NAME = "libkelvoran.so"
ROOT = os.geteuid() == 0


def lay_out(case):
    """case/top/tools/kelvoran-host/kelvoran-host and case/top/NAME: where
    the build tree's host finds its library, two folders up."""
    top = os.path.join(case, "top")
    programs = os.path.join(top, "tools", "kelvoran-host")
    os.makedirs(programs)
    for folder in (case, top, os.path.join(top, "tools"), programs):
        os.chmod(folder, 0o755)
    host = os.path.join(programs, "kelvoran-host")
    shutil.copy2(HOST, host)
    library = os.path.join(top, NAME)
    shutil.copyfile(PLANTED, library)
    os.chmod(library, 0o644)
    return top, host, library


def linked(case, top, library):
    """The library's place holds a link to a library elsewhere."""
    elsewhere = os.path.join(case, "elsewhere")
    os.mkdir(elsewhere, 0o755)
    target = os.path.join(elsewhere, NAME)
    os.rename(library, target)
    os.symlink(target, library)


# (what, how the attack is set up, what the refusal says; None: loaded)
CASES = [
    ("nothing changed", lambda case, top, library: None, None),
    ("the library writable by its group",
     lambda case, top, library: os.chmod(library, 0o664),
     "it may be changed by users other than its owner (mode 0664)"),
    ("the library writable by all",
     lambda case, top, library: os.chmod(library, 0o646),
     "it may be changed by users other than its owner (mode 0646)"),
    ("its folder writable by all",
     lambda case, top, library: os.chmod(top, 0o777),
     'the folder "%(top)s" may be changed by users other than its owner '
     "(mode 0777)"),
    ("a folder above it writable by its group",
     lambda case, top, library: os.chmod(case, 0o775),
     'the folder "%(case)s" may be changed by users other than its owner '
     "(mode 0775)"),
    ("a link in the library's place", linked,
     "it is a symbolic link: name the file itself"),
]
if ROOT:
    CASES += [
        ("the library owned by another user",
         lambda case, top, library: os.chown(library, NOBODY, -1),
         "it belongs to user %d, neither this user nor root" % NOBODY),
        ("its folder owned by another user",
         lambda case, top, library: os.chown(top, NOBODY, -1),
         'the folder "%%(top)s" belongs to user %d, neither this user nor '
         "root" % NOBODY),
        ("a folder above it writable by all, root's and sticky as /tmp",
         lambda case, top, library: os.chmod(case, 0o1777), None),
    ]


def run(command, marker):
    environment = dict(os.environ, KELVORAN_PLANTED_MARKER=marker)
    return subprocess.run(command, capture_output=True, text=True,
                          env=environment, timeout=60)


def check(what, way, command, marker, refusal):
    """Returns a list of failures, empty when the run did as expected."""
    if os.path.exists(marker):
        os.remove(marker)
    result = run(command, marker)
    loaded = os.path.exists(marker)
    said = result.stderr.strip()
    if refusal is None:
        if not loaded:
            return ["%s, %s: not loaded: %s" % (what, way, said)]
        return []
    failures = []
    if loaded:
        failures.append("%s, %s: the planted library was loaded" % (what, way))
    if result.returncode != 1 or refusal not in said:
        failures.append("%s, %s: exit status %d, expected 1 and %r in: %s"
                        % (what, way, result.returncode, refusal, said))
    return failures


def copied_away():
    """The host alone, away from any library: the message says that the
    path it names is the program's own fixed place, and how to give
    another."""
    case = os.path.join(SCRATCH, "copied-away")
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(case)
    host = os.path.join(case, "kelvoran-host")
    shutil.copy2(HOST, host)
    result = subprocess.run([*program_command(host), "--version"],
                            capture_output=True, text=True, timeout=60)
    hint = ("that is where this program looks for its library, a place fixed "
            "relative to the folder it lies in; name another with --library")
    if result.returncode != 1 or hint not in result.stderr:
        return ["a host copied away from its library: exit status %d, "
                "expected 1 and %r in: %s" % (result.returncode, hint,
                                               result.stderr)]
    return []


def not_regular_files():
    """--library naming a FIFO (never waited on) or a folder."""
    failures = []
    case = os.path.join(SCRATCH, "not-regular")
    shutil.rmtree(case, ignore_errors=True)
    os.makedirs(case)
    fifo = os.path.join(case, "fifo.so")
    os.mkfifo(fifo)
    folder = os.path.join(case, "folder.so")
    os.mkdir(folder)
    for what, path in (("a FIFO", fifo), ("a folder", folder)):
        result = subprocess.run(
            [*program_command(HOST), "--library", path, "--version"],
            capture_output=True, text=True, timeout=60)
        if result.returncode != 1 or \
                "it is not a regular file" not in result.stderr:
            failures.append("--library naming %s: exit status %d: %s"
                            % (what, result.returncode, result.stderr))
    return failures


def sticky_folder_of_the_users_own():
    """A sticky folder that all may write to is trusted only when root owns
    it: run as another user, a library in a folder of that user's own with
    mode 1777 is refused and never loaded. The copy of the host it runs lies
    under /tmp, where that user can reach it wherever the checkout is."""
    reachable = Reachable(HOST)
    if not reachable.host:
        print("a sticky folder of the user's own: skipped, %s"
              % reachable.skipped)
        return []
    try:
        sticky = reachable.folder("sticky", 0o1777, NOBODY)
        library = os.path.join(sticky, NAME)
        shutil.copyfile(PLANTED, library)
        os.chown(library, NOBODY, NOBODY)
        marker = os.path.join(sticky, "marker")
        result = subprocess.run(
            [*program_command(reachable.host), "--library", library,
             "--version"],
            capture_output=True,
            text=True, timeout=60, preexec_fn=as_nobody,
            env=dict(os.environ, KELVORAN_PLANTED_MARKER=marker))
        refusal = ('the folder "%s" may be changed by users other than its '
                   "owner (mode 1777)" % os.path.realpath(sticky))
        failures = []
        if os.path.exists(marker):
            failures.append("a sticky folder of the user's own: the library "
                            "was loaded")
        if result.returncode != 1 or refusal not in result.stderr:
            failures.append("a sticky folder of the user's own: exit status "
                            "%d, expected 1 and %r in: %s"
                            % (result.returncode, refusal, result.stderr))
        return failures
    finally:
        reachable.remove()


def main():
    failures = copied_away() + not_regular_files() + \
        sticky_folder_of_the_users_own()
    for number, (what, attack, refusal) in enumerate(CASES):
        case = os.path.join(SCRATCH, "case-%d" % number)
        if os.path.lexists(case):
            subprocess.run(["chmod", "-R", "u+rwx", case], check=True)
            shutil.rmtree(case)
        os.makedirs(case)
        top, host, library = lay_out(case)
        attack(case, top, library)
        if refusal is not None:
            refusal %= {"case": os.path.realpath(case),
                        "top": os.path.realpath(top)}
        marker = os.path.join(SCRATCH, "marker-%d" % number)
        failures += check(what, "found by default",
                          [*program_command(host), "--version"], marker,
                          refusal)
        failures += check(what, "given with --library",
                          [*program_command(HOST), "--library", library,
                           "--version"], marker, refusal)
    for failure in failures:
        print(failure)
    print("%d cases, %d failures" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
