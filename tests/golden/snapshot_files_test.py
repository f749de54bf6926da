#!/usr/bin/env python3
"""Where the reference host writes and reads snapshot files, and how.

    snapshot_files_test.py HOST EXAMPLES EXPECTED_REPORT SCRATCH_DIR

The demo runs with no options from a read-only folder, its snapshot in a
private folder that is gone at the end (and, as root, once more as another
user); a TMPDIR that is no folder stops it. A write that a file-size limit
cuts short leaves the previous snapshot whole, a link planted where the
snapshot goes is replaced and its target left alone, a new snapshot gets
mode 0600 whatever the umask, and a files folder that other users can write
to is refused before anything is written there.
"""
import os
import resource
import shutil
import subprocess
import sys

from emulated import program_command
HOST, EXAMPLES, EXPECTED, SCRATCH = sys.argv[1:5]
NOBODY = 65534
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


def host(arguments, cwd, script=None, tmpdir=None, before=None):
    environment = dict(os.environ)
    environment.pop("TMPDIR", None)
    if tmpdir is not None:
        environment["TMPDIR"] = tmpdir
    return subprocess.run([*program_command(HOST), *arguments], cwd=cwd,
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


def as_nobody():
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def demo_runs_anywhere_and_leaves_nothing():
    examples = read_only_examples()
    listing = sorted(os.listdir(examples))
    tmp = folder("tmp", 0o1777)
    runs = [("this user", None)]
    if os.geteuid() == 0:
        runs.append(("another user after it", as_nobody))
    for who, before in runs:
        result = host(["sales.kvr"], examples, tmpdir=tmp, before=before)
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


def failed_write_keeps_the_previous_snapshot():
    files = folder("files-limit", 0o700)
    snapshot = os.path.join(files, "s.snapshot")
    host(["--files", files, "-"], files, SAVE_ONE)
    with open(snapshot, "rb") as file:
        previous = file.read()
    if len(previous) != 12 + 796:
        fail("the first snapshot holds %d bytes" % len(previous))
    result = host(["--files", files, "-"], files, SAVE_FIVE,
                  before=limit_file_size)
    if result.returncode != 2 or "File too large" not in result.stderr:
        fail("a write past the file-size limit", result)
    with open(snapshot, "rb") as file:
        if file.read() != previous:
            fail("the failed write changed the previous snapshot")
    if os.listdir(files) != ["s.snapshot"]:
        fail("the failed write left %s" % os.listdir(files))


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


def main():
    if os.path.lexists(SCRATCH):
        subprocess.run(["chmod", "-R", "u+rwx", SCRATCH], check=True)
        shutil.rmtree(SCRATCH)
    os.makedirs(SCRATCH)
    os.chmod(SCRATCH, 0o755)
    demo_runs_anywhere_and_leaves_nothing()
    failed_write_keeps_the_previous_snapshot()
    planted_link_is_replaced_not_followed()
    folder_others_can_write_to_is_refused()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
