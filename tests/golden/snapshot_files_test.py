#!/usr/bin/env python3
"""Where the reference host writes and reads snapshot files, and how.

    snapshot_files_test.py HOST EXAMPLES EXPECTED_REPORT SCRATCH_DIR
                           FAILING_FSYNC

The demo runs with no options from a read-only folder, its snapshot in a
private folder that is gone at the end (and, as root, once more as another
user); a TMPDIR that is no folder stops it. A write that a file-size limit
cuts short leaves the previous snapshot whole, a link planted where the
snapshot goes is replaced and its target left alone, a new snapshot gets
mode 0600 whatever the umask, and a files folder that other users can write
to is refused before anything is written there. A relative path that leads
out of the files folder (a subfolder, "..", a link) reaches only a folder
of the user's own: a snapshot planted elsewhere is never read, and a write
through a planted link never lands in another user's folder.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

from emulated import preloading, program_command
from other_user import NOBODY, Reachable, as_nobody
HOST, EXAMPLES, EXPECTED, SCRATCH, FAILING_FSYNC = sys.argv[1:6]
failures = []


def fail(what, result=None):
    if result is not None:
        what += "\n  exit status %d\n  stdout: %s\n  stderr: %s" % (
            result.returncode, result.stdout[-400:], result.stderr[-400:])
    failures.append(what)


def folder(name, mode=0o755):
    path = os.path.join(SCRATCH, name)
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    return path


def host(arguments, cwd, script=None, tmpdir=None, before=None, program=HOST):
    environment = dict(os.environ)
    environment.pop("TMPDIR", None)
    if tmpdir is not None:
        environment["TMPDIR"] = tmpdir
    return subprocess.run([*program_command(program), *arguments], cwd=cwd,
                          input=script, capture_output=True, text=True,
                          env=environment,
                          preexec_fn=before, timeout=60)


def expected_report():
    with open(EXPECTED) as transcript:
        return transcript.read().split("--- standard error ---")[0]


def read_only_examples():
    examples = folder("installed/examples")
    for name in os.listdir(EXAMPLES):
        shutil.copy(os.path.join(EXAMPLES, name), examples)
    os.chmod(examples, 0o555)
    return examples


REACHABLE = None  # made by main()


def demo_runs_anywhere_and_leaves_nothing():
    examples = read_only_examples()
    listing = sorted(os.listdir(examples))
    tmp = folder("tmp", 0o1777)
    runs = [("this user", None, HOST, examples, tmp)]
    if REACHABLE.host:
        # Its own copy of the demo, where that user can reach it.
        theirs = REACHABLE.folder("examples")
        for name in os.listdir(EXAMPLES):
            shutil.copy(os.path.join(EXAMPLES, name), theirs)
        os.chmod(theirs, 0o555)
        runs.append(("another user after it", as_nobody, REACHABLE.host,
                     theirs, REACHABLE.folder("tmp", 0o1777)))
    else:
        print("the demo as another user: skipped, %s" % REACHABLE.skipped)
    for who, before, program, cwd, tmp in runs:
        result = host(["sales.kvr"], cwd, tmpdir=tmp, before=before,
                      program=program)
        if result.returncode != 0 or result.stdout != expected_report():
            fail("the demo, run by %s from a read-only folder" % who, result)
        if os.listdir(tmp):
            fail("the demo left %s in TMPDIR" % os.listdir(tmp))
    if sorted(os.listdir(examples)) != listing:
        fail("the demo wrote into its working folder")
    missing = os.path.join(SCRATCH, "no-such-folder")
    result = host(["sales.kvr"], examples, tmpdir=missing)
    if result.returncode != 2 or \
            'TMPDIR names "%s", which is not a folder' % missing \
            not in result.stderr:
        fail("a TMPDIR that is no folder", result)


SAVE_ONE = 'RT("a", "sum", 1, "")\nsave as s\nwrite s to "s.snapshot"\n'
SAVE_FIVE = "".join('RT("%s", "sum", 1, "")\n' % name for name in "abcde") \
    + 'save as s\nwrite s to "s.snapshot"\n'


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (2000, 2000))


def first_snapshot(name):
    """A private files folder with one total saved in s.snapshot: the
    folder, the snapshot's path and its bytes."""
    files = folder(name, 0o700)
    snapshot = os.path.join(files, "s.snapshot")
    host(["--files", files, "-"], files, SAVE_ONE)
    with open(snapshot, "rb") as file:
        return files, snapshot, file.read()


def check_snapshot_kept(files, snapshot, previous, what):
    """After a failed write: the old snapshot as it was, and no other file."""
    with open(snapshot, "rb") as file:
        if file.read() != previous:
            fail("the failed %s changed the previous snapshot" % what)
    if os.listdir(files) != ["s.snapshot"]:
        fail("the failed %s left %s" % (what, os.listdir(files)))


def failed_write_keeps_the_previous_snapshot():
    files, snapshot, previous = first_snapshot("files-limit")
    if len(previous) != 12 + 796:
        fail("the first snapshot holds %d bytes" % len(previous))
    result = host(["--files", files, "-"], files, SAVE_FIVE,
                  before=limit_file_size)
    if result.returncode != 2 or "File too large" not in result.stderr:
        fail("a write past the file-size limit", result)
    check_snapshot_kept(files, snapshot, previous, "write")


def failed_flush_keeps_the_previous_snapshot():
    """A write whose flush to the disk fails (fsync, replaced by one that
    fails with EIO) is an error, and leaves the old snapshot as it was and
    no new file; a write onto a folder's name says so."""
    files, snapshot, previous = first_snapshot("files-flush")
    environment = preloading(FAILING_FSYNC)
    result = subprocess.run([*program_command(HOST), "--files", files, "-"],
                            cwd=files,
                            input=SAVE_FIVE, capture_output=True, text=True,
                            env=environment, timeout=60)
    if result.returncode != 2 or \
            'cannot write "%s": Input/output error' % snapshot \
            not in result.stderr:
        fail("a write whose fsync fails", result)
    check_snapshot_kept(files, snapshot, previous, "flush")
    os.mkdir(os.path.join(files, "adir"))
    result = host(["--files", files, "-"], files,
                  'save as s\nwrite s to "adir"\n')
    if result.returncode != 2 or 'cannot write "%s/adir": Is a directory' \
            % files not in result.stderr:
        fail("a write onto a folder's name", result)
    if sorted(os.listdir(files)) != ["adir", "s.snapshot"] or \
            os.listdir(os.path.join(files, "adir")):
        fail("the write onto a folder's name left %s" % os.listdir(files))


def absolute_paths_are_taken_as_written():
    """An absolute path is not checked against the files folder's rule: from
    a working folder of mode 0777, a write to a folder of the user's own by
    its absolute path is made, and read back."""
    shared = folder("absolute/shared", 0o777)
    safe = folder("absolute/safe", 0o700)
    target = os.path.join(safe, "a.snapshot")
    result = host(["-"], shared, 'RT("a", "sum", 1, "")\nsave as a\n'
                  'write a to "%s"\nread "%s" as b\n' % (target, target))
    if result.returncode != 0 or not os.path.isfile(target):
        fail("an absolute write from a working folder of mode 0777", result)


def private_folder_and_tmpdir():
    """`private folder` with a TMPDIR that others may write to is refused at
    that statement, after the ones before it ran; an empty TMPDIR is /tmp,
    where the folder is made and removed."""
    shared = folder("tmpdir-shared", 0o777)
    own = folder("tmpdir-own", 0o700)
    result = host(["-"], own, 'print "before"\nprivate folder\n'
                  'print "after"\n', tmpdir=shared)
    said = ('<stdin>:2:1: cannot make a private folder in "%s": the folder '
            '"%s" may be changed by users other than its owner (mode 0777)'
            % (shared, os.path.realpath(shared)))
    if result.returncode != 2 or result.stdout != "before\n" or \
            said not in result.stderr:
        fail("a TMPDIR of mode 0777: expected %r" % said, result)
    if os.listdir(shared):
        fail("a private folder was made in a TMPDIR of mode 0777: %s"
             % os.listdir(shared))
    # Empty: /tmp. The run is held writing its report into a pipe until
    # its folder, with a snapshot of a name of this run's, is seen there.
    name = "empty-tmpdir-%d.snapshot" % os.getpid()
    with open(os.path.join(own, "rows.csv"), "w") as rows:
        rows.write("n\n" + "".join("%d\n" % n for n in range(20000)))
    script = ('private folder\nsave as s\nwrite s to "%s"\n'
              'for each row in "rows.csv"\n  print {n} & " rows"\nend for\n'
              % name)
    with open(os.path.join(own, "empty.kvr"), "w") as file:
        file.write(script)
    run = subprocess.Popen([*program_command(HOST), "empty.kvr"], cwd=own,
                           env=dict(os.environ, TMPDIR=""),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    seen = None
    for _ in range(500):
        seen = [entry for entry in os.listdir("/tmp")
                if entry.startswith("kelvoran-") and
                os.path.exists(os.path.join("/tmp", entry, name))]
        if seen:
            break
        time.sleep(0.02)
    run.communicate(timeout=60)
    if not seen or run.returncode != 0:
        fail("with TMPDIR empty, no private folder in /tmp held the snapshot"
             " (exit status %d)" % run.returncode)
    elif os.path.exists(os.path.join("/tmp", seen[0])):
        fail("with TMPDIR empty, /tmp/%s was left behind" % seen[0])


def planted_link_is_replaced_not_followed():
    files = folder("files-link", 0o700)
    victim = os.path.join(SCRATCH, "victim")
    with open(victim, "w") as file:
        file.write("not a snapshot")
    snapshot = os.path.join(files, "s.snapshot")
    if os.path.lexists(snapshot):
        os.remove(snapshot)
    os.symlink(victim, snapshot)
    result = host(["--files", files, "-"], files, SAVE_ONE,
                  before=lambda: os.umask(0))
    with open(victim) as file:
        if file.read() != "not a snapshot":
            fail("the write followed the link to its target")
    if os.path.islink(snapshot) or result.returncode != 0:
        fail("the link was not replaced by the snapshot", result)
    elif os.stat(snapshot).st_mode & 0o7777 != 0o600:
        fail("the snapshot has mode %o under umask 0, not 0600"
             % (os.stat(snapshot).st_mode & 0o7777))


def folder_others_can_write_to_is_refused():
    for mode in (0o777, 0o1777, 0o770):
        files = folder("files-shared-%o" % mode, mode)
        for given in (["--files", files], []):
            result = host([*given, "-"], files, SAVE_ONE)
            said = "may be changed by users other than its owner (mode %04o)" \
                % mode
            if result.returncode != 2 or said not in result.stderr:
                fail("a files folder of mode %o, %s" % (
                    mode, "given" if given else "the working folder"), result)
            if os.listdir(files):
                fail("a write went into a folder of mode %o" % mode)


def plant(folder, name):
    """A snapshot that another user put in `folder`: a total of 999999."""
    path = os.path.join(folder, name)
    result = host(["-"], SCRATCH,
                  'RT("Year", "max", 999999, "attacker was here")\n'
                  'save as s\nwrite s to "%s"\n' % path)
    if result.returncode != 0:
        fail("planting %s" % path, result)
    if os.geteuid() == 0:
        os.chown(path, NOBODY, NOBODY)
        os.chmod(path, 0o644)
    return path


READ_PLANTED = 'read "%s" as s\nrestore from s\nprint RTWho("Year", "max")\n'


def paths_out_of_the_files_folder_are_refused():
    own = folder("leaving/own", 0o700)
    drop = folder("leaving/own/drop", 0o777)
    shared = folder("leaving/shared", 0o1777)
    plant(drop, "in.snap")
    plant(shared, "planted.snap")
    attacker = folder("leaving/attacker", 0o777)
    if os.geteuid() == 0:
        os.chown(attacker, NOBODY, NOBODY)
        os.chmod(attacker, 0o755)
    link = os.path.join(own, "sub")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(attacker, link)
    attacker_said = ("belongs to user %d, neither this user nor root" % NOBODY
                     if os.geteuid() == 0 else
                     "may be changed by users other than its owner (mode 0777)")
    # (what, script, TMPDIR, the folder named, why)
    cases = [
        ("a subfolder that others can write to",
         READ_PLANTED % "drop/in.snap", None, drop,
         "may be changed by users other than its owner (mode 0777)"),
        ('".." out to a folder that others can write to',
         READ_PLANTED % "../shared/planted.snap", None, shared,
         "may be changed by users other than its owner (mode 1777)"),
        ('".." out of the private folder',
         "private folder\n" + READ_PLANTED % "../planted.snap", shared, shared,
         "may be changed by users other than its owner (mode 1777)"),
        ("a write through a link in a subfolder",
         'RT("Year", "sum", 1, "me")\nsave as s\nwrite s to "sub/s.snap"\n',
         None, attacker, attacker_said),
    ]
    for what, script, tmpdir, named, why in cases:
        result = host(["-"], own, script, tmpdir=tmpdir)
        said = 'the folder "%s" %s' % (os.path.realpath(named), why)
        if result.returncode != 2 or said not in result.stderr or \
                "attacker was here" in result.stdout:
            fail("%s: expected exit status 2 and %r" % (what, said), result)
    if os.listdir(attacker):
        fail("a write through a planted link put %s in another user's folder"
             % os.listdir(attacker))
    # A subfolder of the user's own is fine.
    mine = folder("leaving/own/mine", 0o700)
    result = host(["-"], own, 'RT("Year", "sum", 1, "me")\nsave as s\n'
                  'write s to "mine/s.snap"\nread "mine/s.snap" as t\n')
    if result.returncode != 0 or os.listdir(mine) != ["s.snap"]:
        fail("a write and read in a subfolder of the user's own", result)


def checked_before_the_run():
    """A write or read whose files folder is refused stops the script before
    any of it runs: nothing of the report is printed. Only another user
    meets a folder that it cannot write to (root may write in any)."""
    report = 'print "the report"\n'
    shared = folder("before/shared", 0o777)
    for given in ([], ["--files", shared]):
        result = host([*given, "-"], shared, report + SAVE_ONE)
        if result.returncode != 2 or "the report" in result.stdout or \
                "(mode 0777)" not in result.stderr:
            fail("a write into a shared folder, %s, checked before the run"
                 % ("given" if given else "the working folder"), result)
    if not REACHABLE.host:
        print("folders another user cannot write to: skipped, %s"
              % REACHABLE.skipped)
        return
    # Root's folder, which that user may read and not write, with root's
    # snapshot in it, readable by all.
    locked = REACHABLE.folder("locked")
    host(["-"], locked, SAVE_ONE)
    os.chmod(os.path.join(locked, "s.snapshot"), 0o644)
    anywhere = REACHABLE.folder("anywhere")
    read = 'read "s.snapshot" as t\ndump t\n'
    for given, cwd, named in (([], locked, "the working folder"),
                              (["--files", locked], anywhere,
                               "the files folder")):
        said = '%s "%s" %sis not writable' % (
            named, locked, "(--files) " if given else "")
        result = host([*given, "-"], cwd, report + SAVE_ONE, before=as_nobody,
                      program=REACHABLE.host)
        if result.returncode != 2 or "the report" in result.stdout or \
                said not in result.stderr:
            fail("another user's write into %s it cannot write to: "
                 "expected %r before the run" % (named, said), result)
        result = host([*given, "-"], cwd, read, before=as_nobody,
                      program=REACHABLE.host)
        if result.returncode != 0 or "1 record, 808 bytes" not in result.stdout:
            fail("another user's read from %s it cannot write to" % named,
                 result)


def private_folder_removed_at_signals():
    """A run that a signal ends removes its private folder, and ends as the
    signal asks. The host is held writing its report into a pipe that
    nobody reads, after the snapshot is written."""
    files = folder("signals", 0o700)
    with open(os.path.join(files, "rows.csv"), "w") as rows:
        rows.write("n\n" + "".join("%d\n" % n for n in range(20000)))
    script = os.path.join(files, "held.kvr")
    with open(script, "w") as file:
        file.write('private folder\nsave as s\nwrite s to "s.snapshot"\n'
                   'for each row in "rows.csv"\n'
                   '  print {n} & " of the rows that fill the pipe"\n'
                   'end for\n')
    for ending in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        tmp = folder("signals-tmp-%d" % ending, 0o1777)
        environment = dict(os.environ, TMPDIR=tmp)
        # SIGINT as a script's run gets it: not ignored by the shell.
        run = subprocess.Popen([*program_command(HOST), script], cwd=files,
                               env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(
                                   signal.SIGINT, signal.SIG_DFL))
        written = False
        for _ in range(500):
            made = [os.path.join(tmp, name) for name in os.listdir(tmp)]
            if any(os.path.exists(os.path.join(m, "s.snapshot"))
                   for m in made):
                written = True
                break
            time.sleep(0.02)
        run.send_signal(ending)
        run.communicate(timeout=60)
        name = signal.Signals(ending).name
        if not written:
            fail("%s: the snapshot was never written in the private folder"
                 % name)
        if run.returncode != -ending:
            fail("%s: the host ended with %d, not by the signal"
                 % (name, run.returncode))
        if os.listdir(tmp):
            fail("%s left %s behind" % (name, os.listdir(tmp)))


def main():
    if os.path.lexists(SCRATCH):
        subprocess.run(["chmod", "-R", "u+rwx", SCRATCH], check=True)
        shutil.rmtree(SCRATCH)
    os.makedirs(SCRATCH)
    os.chmod(SCRATCH, 0o755)
    global REACHABLE
    REACHABLE = Reachable(HOST)
    try:
        demo_runs_anywhere_and_leaves_nothing()
        failed_write_keeps_the_previous_snapshot()
        failed_flush_keeps_the_previous_snapshot()
        absolute_paths_are_taken_as_written()
        private_folder_and_tmpdir()
        planted_link_is_replaced_not_followed()
        folder_others_can_write_to_is_refused()
        paths_out_of_the_files_folder_are_refused()
        checked_before_the_run()
        private_folder_removed_at_signals()
    finally:
        REACHABLE.remove()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
