#!/usr/bin/env python3
"""The reference host at a terminal, driven through a pseudo-terminal.

    terminal_test.py HOST FILES_DIR editing|plain

Types into the interactive mode as a person would and checks what comes
back: the prompt, a call, an error that does not end the session, the exit
status at the end. With line editing (libedit) also the arrow keys, editing
within the line, and the history kept in $HOME/.kelvoran_history across
sessions, none with --no-history and none when standard input is a pipe.
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import signal
import tempfile
import termios
import time

UP = b"\x1b[A"
LEFT = b"\x1b[D"
END_OF_INPUT = b"\x04"
TIMEOUT = 20.0


class Failure(Exception):
    pass


class Session:
    """One run of the host on a pseudo-terminal."""

    def __init__(self, host, files, home, editing, *options):
        self.output = b""
        self.seen = 0  # where the next expect starts looking
        self.editing = editing
        env = {"HOME": home, "TERM": "xterm", "LANG": "C.UTF-8",
               "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(host, [host, "--files", files, *options], env)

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

    def finish(self):
        """Ends the input, typed at the prompt; returns the exit status."""
        self.type(END_OF_INPUT)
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


def check_status(session, wanted):
    status = session.finish()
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
    session.type(b'RT("A", "fetchsum")\r')
    session.expect('RT("A", "fetchsum") = %d' % (10 if editing else 5))
    session.prompt()


def test_session(host, files, home, editing):
    session = Session(host, files, home, editing)
    calls_and_errors(session, editing)
    check_status(session, 2)  # an error was reported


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


def test_no_history_without_terminal(host, files, home):
    result = subprocess.run([host, "--files", files, "-"],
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
            test_history(host, files, homes[0])
        else:
            check(os.listdir(homes[0]) == [], "the plain reader kept a "
                  "history")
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
