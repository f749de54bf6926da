#!/usr/bin/env python3
"""The reference host at a terminal, driven through a pseudo-terminal.

    terminal_test.py HOST FILES_DIR editing|plain

Types into the interactive mode as a person would and checks what comes
back: the banner, the prompt, a call, an error that does not end the
session, help, quit and exit with the status so far, Ctrl-C that abandons
the line typed or stops a long statement and the session goes on, Ctrl-D
that leaves. With line editing (libedit) also the arrow keys, editing
within the line, and the history kept in $HOME/.kelvoran_history across
sessions, none with --no-history and none when standard input is a pipe;
and a history file that another user could have planted (a link, a FIFO, a
hard link, a file or a home folder of another user's) left as it was; run
as root, also the history of a user who is not root, as that user: read and
written in a home of its own, refused in a home, below a folder or from a
file that another user, root among them, controls.
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import signal
import stat
import tempfile
import termios
import time
import traceback

from emulated import program_command
from other_user import NOBODY, Reachable, as_nobody
UP = b"\x1b[A"
LEFT = b"\x1b[D"
END_OF_INPUT = b"\x04"
INTERRUPT = b"\x03"
TIMEOUT = 20.0


class Failure(Exception):
    pass


class Session:
    """One run of the host on a pseudo-terminal."""

    def __init__(self, host, files, home, editing, *options, before=None):
        """`before`, when given, runs in the child before the host starts
        (as_nobody, to run it as another user)."""
        self.output = b""
        self.seen = 0  # where the next expect starts looking
        self.editing = editing
        env = {"HOME": home, "TERM": "xterm", "LANG": "C.UTF-8",
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # The child only starts the host: if that fails, it says why on
            # the terminal and ends, never going on with the tests' code (a
            # second run of them, which would remove the parent's folders).
            try:
                if before is not None:
                    before()
                run = program_command(host)
                os.execve(run[0], [*run, "--files", files, *options], env)
            except BaseException:
                traceback.print_exc()
            os._exit(127)

    def until(self, text):
        """Waits for `text`; returns what came before it."""
        start = self.seen
        self.expect(text)
        return self.output[start:self.seen - len(text)].decode()

    def expect(self, text):
        """Waits until `text` appears after what was matched before."""
        wanted = text.encode()
        deadline = time.monotonic() + TIMEOUT
        while True:
            found = self.output.find(wanted, self.seen)
            if found >= 0:
                self.seen = found + len(wanted)
                return
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise Failure("expected %r; the terminal shows:\n%s"
                              % (text, self.output.decode(errors="replace")))

    def prompt(self):
        """Waits for the prompt and, with line editing, for the editor to
        take the terminal out of line mode: keys typed before that are
        read by the terminal's own line discipline, not by the editor."""
        self.expect("kvr> ")
        deadline = time.monotonic() + TIMEOUT
        while self.editing and termios.tcgetattr(self.fd)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise Failure("the line editor never took the terminal")
            time.sleep(0.01)

    def type(self, keys):
        os.write(self.fd, keys)

    def finish(self, keys=END_OF_INPUT):
        """Types `keys` (by default the end of the input) at the prompt and
        waits for the host to end; returns its exit status."""
        self.type(keys)
        deadline = time.monotonic() + TIMEOUT
        while True:
            self._read(0.1)
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                raise Failure("the host did not end at the end of the input;"
                              " the terminal shows:\n"
                              + self.output.decode(errors="replace"))
        os.close(self.fd)
        return os.waitstatus_to_exitcode(status)

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 4096)
        except OSError:  # the host has ended and closed the terminal
            return False
        self.output += chunk
        return bool(chunk)


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_status(session, wanted, keys=END_OF_INPUT):
    status = session.finish(keys)
    check(status == wanted, "exit status %d, expected %d; the terminal "
          "showed:\n%s" % (status, wanted,
                           session.output.decode(errors="replace")))


def calls_and_errors(session, editing):
    """A call, a recalled and an edited call, an error, then more calls."""
    session.prompt()
    session.type(b'RT("A", "sum", 5, "x")\r')
    session.expect('RT("A", "sum", 5, "x") = 5')
    session.prompt()
    if editing:
        session.type(UP + b"\r")  # the same call again
        session.expect('RT("A", "sum", 5, "x") = 10')
        session.prompt()
        # A comma left out, put in after moving back over ' "y")'.
        session.type(b'RT("B", "sum", 7 "y")' + LEFT * 5 + b",\r")
        session.expect('RT("B", "sum", 7, "y") = 7')
        session.prompt()
        # Bytes beyond ASCII reach the library as typed.
        session.type('RT("Café", "max", 1, "Zoë")\r'.encode())
        session.expect('RT("Café", "max", 1, "Zoë") = 1')
        session.prompt()
        session.type('RTWho("Café", "max")\r'.encode())
        session.expect('RTWho("Café", "max") = "Zoë"')
        session.prompt()
    session.type(b'Nope(1)\r')
    session.expect('<stdin>:')
    session.expect('unknown function "Nope"')
    session.prompt()
    # A block over a folder is refused when its "end for" completes it; the
    # session, and the job's totals, go on.
    session.type(b'for each row in "/"\r')
    session.expect("...> ")
    session.type(b'end for\r')
    session.expect('cannot read "/": it is a folder')
    session.prompt()
    session.type(b'RT("A", "fetchsum")\r')
    session.expect('RT("A", "fetchsum") = %d' % (10 if editing else 5))
    session.prompt()


def test_session(host, files, home, editing):
    session = Session(host, files, home, editing)
    session.expect("kelvoran-host ")
    # Two short lines: what runs, then how to get help and leave.
    banner = session.until("help lists the statements, quit or Ctrl-D "
                           "leaves\r\n")
    check(banner.endswith(")\r\n") and "\n" not in banner[:-1],
          "the banner's first line: %r" % banner)
    calls_and_errors(session, editing)
    check_status(session, 2)  # an error was reported


def test_help_quit_and_exit(host, files, home, editing):
    """help lists the statements; quit and exit leave with the status so
    far, and are statements only at the prompt, not in a script."""
    session = Session(host, files, home, editing)
    session.prompt()
    session.type(b"help\r")
    session.expect("Statements, one a line")
    session.expect("for each row in")
    session.expect("private folder")
    session.prompt()
    session.type(b'RT("A", "sum", 2, "x")\r')
    session.expect('RT("A", "sum", 2, "x") = 2')
    session.prompt()
    check_status(session, 0, b"  quit\r")
    session = Session(host, files, home, editing)
    session.prompt()
    session.type(b"Nope(1)\r")
    session.expect('unknown function "Nope"')
    session.prompt()
    check_status(session, 2, b"exit\r")
    # A save that fails is no script error, but the status says it failed.
    session = Session(host, files, home, editing)
    session.prompt()
    session.type(b"job 9\r")
    session.prompt()
    session.type(b"save as s\r")
    session.expect("save as s ! failed (result 1): job 9 was never started")
    session.prompt()
    check_status(session, 3, b"quit\r")
    session = Session(host, files, home, editing, "--quiet")
    session.prompt()
    check(b"help lists" not in session.output,
          "--quiet showed the banner: %r" % session.output)
    check_status(session, 0, b"quit\r")
    result = subprocess.run([*program_command(host), "--files", files, "-"],
                            input=b"quit\n",
                            capture_output=True, env={"HOME": home})
    check(result.returncode == 2 and b"quit" in result.stderr,
          "a piped script took quit as a statement: %r" % (result,))


def test_private_folder_at_the_prompt(host, home, editing, top):
    """At the prompt a write's files folder is checked before the line runs;
    once `private folder` has run, on a line before, writes go to its
    folder, and a files folder that others may write to is no reason to
    refuse them."""
    shared = os.path.join(top, "shared-files")
    os.mkdir(shared)
    os.chmod(shared, 0o777)
    session = Session(host, shared, home, editing)
    for line, shown in ((b"save as s", "save as s = 0 records, 12 bytes"),
                        (b'write s to "s.snap"', "(mode 0777)"),
                        (b"private folder", "private folder"),
                        (b'write s to "s.snap"',
                         'write s to "s.snap" = 12 bytes')):
        session.prompt()
        session.type(line + b"\r")
        session.expect(shown)
    session.prompt()
    check_status(session, 2)
    check(os.listdir(shared) == [], "a write went into the shared files "
          "folder: %s" % os.listdir(shared))


def test_interrupt(host, files, home, editing, top):
    """Ctrl-C abandons the line being typed, and a block not yet ended;
    during a long statement it stops the statement, keeps what it did,
    and the session goes on."""
    session = Session(host, files, home, editing)
    session.prompt()
    session.type(b'RT("I", "sum", 5, "x")')
    session.expect('RT("I", "sum", 5, "x")')
    session.type(INTERRUPT)
    session.prompt()
    session.type(b'RT("I", "fetchcount")\r')
    session.expect('RT("I", "fetchcount") = 0')  # the abandoned call never ran
    session.prompt()
    session.type(b'for each row in "rows.csv"\r')
    session.expect("...> ")
    session.type(INTERRUPT)
    session.prompt()  # the block is abandoned with its line
    # Four hundred million calls: a statement that runs for many seconds,
    # and says so after each outer row. Ctrl-C is typed once it is seen to
    # run: typed before the host has read the last line, however long a
    # loaded machine keeps the host waiting, it would abandon the block.
    rows = os.path.join(top, "rows.csv")
    with open(rows, "w") as csv:
        csv.write("n\n" + "1\n" * 20000)
    session.type(b"trace off\r")
    session.prompt()
    session.type(b'for each row in "%s"\r' % rows.encode())
    session.expect("...> ")
    session.type(b'for each row in "%s"\r' % rows.encode())
    session.expect("...> ")
    session.type(b'RT("Long", "sum", {n}, "")\r')
    session.expect("...> ")
    session.type(b"end for\r")
    session.expect("...> ")
    session.type(b'print "outer row done"\r')
    session.expect("...> ")
    session.type(b"end for\r")
    session.expect("\r\nouter row done\r\n")
    session.type(INTERRUPT)
    session.expect("<stdin>:")
    session.expect("stopped by Ctrl-C")
    session.prompt()
    session.type(b'trace on\r')
    session.prompt()
    session.type(b'RT("Long", "fetchsum")\r')
    session.expect('RT("Long", "fetchsum") = ')
    done = session.until("\r\n")
    check(20000 <= int(done) < 20000 * 20000, "the stopped statement made "
          "%s calls, not some of its 400000000 after a whole outer row"
          % done)
    session.prompt()
    check_status(session, 2)  # the stopped statement did not complete


def test_history(host, files, home):
    history = os.path.join(home, ".kelvoran_history")
    check(os.path.isfile(history), "no history in " + history)
    # A new session brings back the last line of the one before.
    session = Session(host, files, home, True)
    session.prompt()
    session.type(UP + b"\r")
    session.expect('RT("A", "fetchsum") = 0')
    session.prompt()
    check_status(session, 0)
    # --no-history neither reads nor writes it.
    before = open(history, "rb").read()
    session = Session(host, files, home, True, "--no-history")
    session.prompt()
    session.type(UP + b'RT("C", "sum", 1, "z")\r')
    session.expect('RT("C", "sum", 1, "z") = 1')
    session.prompt()
    check_status(session, 0)
    check(open(history, "rb").read() == before,
          "--no-history changed " + history)


def plant(home, kind):
    """Puts at home/.kelvoran_history what another user could have put
    there; returns a function that says what changed, if anything."""
    history = os.path.join(home, ".kelvoran_history")
    target = os.path.join(home, "target")
    with open(target, "w") as file:
        file.write("someone else's file\n")
    os.chmod(target, 0o644)
    if kind == "a link":
        os.symlink(target, history)
    elif kind == "a FIFO":
        os.mkfifo(history)
    elif kind == "a hard link":
        os.link(target, history)
    elif kind == "another user's file":
        shutil.copy(target, history)
        os.chown(history, NOBODY, NOBODY)
    elif kind == "a home of another user's":
        os.chown(home, NOBODY, NOBODY)
    elif kind == "a home that others may write to":
        os.chmod(home, 0o777)

    return watch(home)


def watch(home):
    """Returns a function that says what changed in the folder `home`
    since now, if anything: a name, an owner, a mode, a link count or the
    bytes of a regular file."""
    def state():
        listed = []
        for name in sorted(os.listdir(home)):
            path = os.path.join(home, name)
            status = os.lstat(path)
            content = None
            if stat.S_ISREG(status.st_mode):
                with open(path, "rb") as file:
                    content = file.read()
            listed.append((name, status[:7], content))
        return listed
    before = state()
    return lambda: None if state() == before else (
        "before: %r\nafter: %r" % (before, state()))


def test_planted_history(host, files, top):
    """A history file that another user could have planted, or one in a
    home folder of another user's, is neither followed, nor waited on, nor
    written: the session goes on without a history, and says why."""
    kinds = ["a link", "a FIFO", "a hard link",
             "a home that others may write to"]
    if os.geteuid() == 0:  # only root can give a file to another user
        kinds += ["another user's file", "a home of another user's"]
    for number, kind in enumerate(kinds):
        home = os.path.join(top, "planted%d" % number)
        os.mkdir(home)
        changed = plant(home, kind)
        session = Session(host, files, home, True)
        session.expect("no history this session")
        session.prompt()
        session.type(b'RT("P", "sum", 1, "secret")\r')
        session.expect('RT("P", "sum", 1, "secret") = 1')
        session.prompt()
        check_status(session, 0)
        change = changed()
        check(change is None, "with %s the host changed the home folder:\n%s"
              % (kind, change))
        print("planted %s: the session ran, nothing changed" % kind)


# A user with no account on the machine.
STRANGER = 4242
TYPED_BEFORE = b'print "typed before"\n'

# The history of a user who is not root, as that user, case by case: the
# folder that holds the home, the home and the history file as (owner,
# mode), None for no history file; and what the host says as it refuses
# them ({home} and {above} stand for the two folders), None where it uses
# them. Root is the owner that tells this user from root: a folder above
# the home may be root's (as /tmp, sticky, is above each of them), but not
# the home or the file.
HISTORY_AS_ANOTHER_USER = [
    ("its own home and history", (0, 0o755), (NOBODY, 0o700),
     (NOBODY, 0o600), None),
    ("its own home, no history yet", (0, 0o755), (NOBODY, 0o700), None,
     None),
    ("a home of root's", (0, 0o755), (0, 0o755), (0, 0o644),
     "the folder {home} belongs to another user"),
    ("a home its group may write to", (0, 0o755), (NOBODY, 0o770), None,
     'the folder "{home}" may be changed by users other than its owner '
     "(mode 0770)"),
    ("a home all may write to, sticky", (0, 0o755), (NOBODY, 0o1777), None,
     'the folder "{home}" may be changed by users other than its owner '
     "(mode 1777)"),
    ("a history of root's in its own home", (0, 0o755), (NOBODY, 0o700),
     (0, 0o644), "it belongs to another user"),
    ("a folder above of a user with no account", (STRANGER, 0o755),
     (NOBODY, 0o700), (NOBODY, 0o600),
     'the folder "{above}" belongs to user %d, neither this user nor root'
     % STRANGER),
    ("a folder above that others may write to", (0, 0o777), (NOBODY, 0o700),
     (NOBODY, 0o600), 'the folder "{above}" may be changed by users other '
     "than its owner (mode 0777)"),
]


def test_history_as_another_user(host, reachable):
    """Run as a user who is not root (nobody), the history is read and
    written in a home and file of that user's own, below folders that only
    their owners or root can change; a home or file of another user's
    (root's among them), or a folder on the way that others may change, is
    refused with its reason, and nothing in the home is written."""
    if not reachable.host:
        print("the history as another user: skipped, %s" % reachable.skipped)
        return
    files = reachable.folder("files", 0o700, NOBODY)
    for number, (what, above, own, kept, refusal) in enumerate(
            HISTORY_AS_ANOTHER_USER):
        above_folder = reachable.folder("history%d" % number, above[1],
                                        above[0])
        home = os.path.join(above_folder, "home")
        os.mkdir(home)
        history = os.path.join(home, ".kelvoran_history")
        if kept is not None:
            with open(history, "wb") as file:
                file.write(TYPED_BEFORE)
            os.chown(history, kept[0], kept[0])
            os.chmod(history, kept[1])
        os.chown(home, own[0], own[0])
        os.chmod(home, own[1])
        changed = watch(home)
        session = Session(reachable.host, files, home, True,
                          before=as_nobody)
        if refusal is not None:
            session.expect("no history this session: %s: %s" % (
                history, refusal.format(home=home,
                                        above=os.path.realpath(above_folder))))
        session.prompt()
        if kept is not None and refusal is None:
            session.type(UP + b"\r")
            session.expect("\ntyped before\r\n")
        else:
            session.type(b'RT("P", "sum", 1, "secret")\r')
            session.expect('RT("P", "sum", 1, "secret") = 1')
        session.prompt()
        check_status(session, 0)
        if refusal is not None:
            change = changed()
            check(change is None, "as another user, with %s the host "
                  "changed the home folder:\n%s" % (what, change))
            print("as another user, %s: refused, nothing changed" % what)
            continue
        status = os.lstat(history)
        with open(history, "rb") as file:
            lines = file.read()
        wanted = TYPED_BEFORE * 2 if kept else \
            b'RT("P", "sum", 1, "secret")\n'
        check(status.st_uid == NOBODY and stat.S_ISREG(status.st_mode) and
              stat.S_IMODE(status.st_mode) == 0o600 and lines == wanted and
              os.listdir(home) == [".kelvoran_history"],
              "as another user, with %s the history is owned by %d, mode "
              "%o, holds %r (expected %r) beside %s" % (
                  what, status.st_uid, status.st_mode, lines, wanted,
                  os.listdir(home)))
        print("as another user, %s: read and written" % what)


def test_startup_file(host, files, top):
    """libedit's start-up file, $HOME/.editrc, binds keys as it says in a
    home of the user's own; from a home that the history is refused in
    (one that others may write to) it is not read: the key bound there
    types itself. With --no-history the home is checked all the same."""
    home = os.path.join(top, "editrc")
    os.mkdir(home)
    with open(os.path.join(home, ".editrc"), "w") as editrc:
        editrc.write('bind -s Q "RT(\\"E\\", \\"sum\\", 7, \\"x\\")"\n')
    for mode, options, shown in (
            (0o700, [], 'RT("E", "sum", 7, "x") = 7'),
            (0o777, [], 'unknown statement "Q"'),
            (0o777, ["--no-history"], 'unknown statement "Q"')):
        os.chmod(home, mode)
        session = Session(host, files, home, True, *options)
        if not options and mode == 0o777:
            session.expect('the folder "%s" may be changed by users other '
                           "than its owner (mode 0777)" % home)
        session.prompt()
        session.type(b"Q\r")
        session.expect(shown)
        session.prompt()
        session.finish()
    print("the start-up file: read from the user's own home alone")


def test_earlier_history_form(host, files, top):
    """A history that earlier versions wrote through libedit (a first line
    of its own, white space escaped as \\ooo) is read back as typed."""
    home = os.path.join(top, "earlier")
    os.mkdir(home)
    with open(os.path.join(home, ".kelvoran_history"), "wb") as history:
        history.write(b'_HiStOrY_V2_\nRT("Old\\040one",\\040"sum",\\0402,'
                      b'\\040"w\\134\\134\\\\\\\\")\n')
    session = Session(host, files, home, True)
    session.prompt()
    session.type(UP + b"\r")
    session.expect('RT("Old one", "sum", 2, "w\\\\\\\\") = 2')
    session.prompt()
    check_status(session, 0)
    # Rewritten in the plain form: the line read, then the line typed, and
    # nothing of the earlier form's first line.
    with open(os.path.join(home, ".kelvoran_history"), "rb") as history:
        lines = history.read().split(b"\n")
    check(lines == [b'RT("Old one", "sum", 2, "w\\\\\\\\")'] * 2 + [b""],
          "the earlier form rewritten: %r" % lines)


def test_history_save_fails(host, files, top):
    """A history that cannot be saved is said once, and none is written
    after, even where it could be again."""
    home = os.path.join(top, "lost")
    os.mkdir(home)
    session = Session(host, files, home, True)
    session.prompt()
    shutil.rmtree(home)
    session.type(b'RT("L", "sum", 1, "x")\r')
    session.expect("the history is not saved from here on")
    session.prompt()
    os.mkdir(home)
    session.type(b'RT("L", "sum", 2, "x")\r')
    shown = session.until("kvr> ")
    check("= 3" in shown and "not saved" not in shown,
          "the second line after a failed save showed %r" % shown)
    check_status(session, 0)
    check(os.listdir(home) == [], "a history was written after a failed "
          "save: %s" % os.listdir(home))


def test_history_edges(host, files, top):
    """A line of the earlier form whose last character is escaped comes
    back whole; a history of 1,000 lines, the most kept, with two more
    typed keeps the newest 1,000."""
    home = os.path.join(top, "edges")
    os.mkdir(home)
    history = os.path.join(home, ".kelvoran_history")
    with open(history, "wb") as file:
        file.write(b'_HiStOrY_V2_\nprint\\040"restored\\040whole\\042\n')
    session = Session(host, files, home, True)
    session.prompt()
    session.type(UP + b"\r")
    session.expect("\nrestored whole\r\n")
    session.prompt()
    check_status(session, 0)
    kept = ["print %d" % n for n in range(1, 1001)]
    with open(history, "w") as file:
        file.write("".join(line + "\n" for line in kept))
    session = Session(host, files, home, True)
    for typed in ("print 1001", "print 1002"):
        session.prompt()
        session.type(typed.encode() + b"\r")
        session.expect("\n" + typed.split()[1] + "\r\n")
    session.prompt()
    check_status(session, 0)
    with open(history) as file:
        lines = file.read().splitlines()
    check(lines == kept[2:] + ["print 1001", "print 1002"],
          "a full history with two lines typed holds %d lines, from %r to %r"
          % (len(lines), lines[:1], lines[-1:]))


def test_history_file_form(home):
    """The history is a regular file of the user's, mode 0600, holding the
    lines typed, with no temporary file left beside it."""
    history = os.path.join(home, ".kelvoran_history")
    status = os.lstat(history)
    check(stat.S_ISREG(status.st_mode) and stat.S_IMODE(status.st_mode)
          == 0o600, "the history's mode is %o" % status.st_mode)
    check(sorted(os.listdir(home)) == [".kelvoran_history"],
          "beside the history: %s" % os.listdir(home))
    check(b'RT("A", "fetchsum")\n' in open(history, "rb").read(),
          "the history lacks the last line typed")


def test_no_history_without_terminal(host, files, home):
    result = subprocess.run([*program_command(host), "--files", files, "-"],
                            input=b'RT("A", "sum", 5, "x")\n',
                            capture_output=True, env={"HOME": home})
    check(result.returncode == 0 and b"= 5" in result.stdout,
          "a piped script failed: %r" % (result,))
    check(os.listdir(home) == [], "a piped script left %s in the home "
          "folder" % os.listdir(home))


def main():
    host, files, mode = sys.argv[1:]
    editing = mode == "editing"
    top = tempfile.mkdtemp(prefix="kelvoran-terminal-")
    try:
        homes = [os.path.join(top, name) for name in ("a", "b")]
        for home in homes:
            os.mkdir(home)
        test_session(host, files, homes[0], editing)
        if editing:
            test_history_file_form(homes[0])
            test_history(host, files, homes[0])
            test_planted_history(host, files, top)
            test_startup_file(host, files, top)
            test_earlier_history_form(host, files, top)
            test_history_edges(host, files, top)
            test_history_save_fails(host, files, top)
            reachable = Reachable(host)
            try:
                test_history_as_another_user(host, reachable)
            finally:
                reachable.remove()
        else:
            check(os.listdir(homes[0]) == [], "the plain reader kept a "
                  "history")
        test_help_quit_and_exit(host, files, homes[1], editing)
        test_private_folder_at_the_prompt(host, homes[1], editing, top)
        test_interrupt(host, files, homes[1], editing, top)
        if editing:
            shutil.rmtree(homes[1])
            os.mkdir(homes[1])
        test_no_history_without_terminal(host, files, homes[1])
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    finally:
        shutil.rmtree(top)
    print("passed (%s)" % mode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
