#!/usr/bin/env python3
"""What `print` writes of a hostile CSV field: at a terminal, its controls
escaped; into a pipe, its bytes as they are. Standard output alone decides:
a terminal there with standard input from elsewhere escapes, a terminal at
standard input with output into a pipe does not.

    terminal_print_test.py HOST SCRATCH_DIR

The field holds what would retitle the terminal (OSC 0), clear it (CSI 2J,
and the one-byte C1 CSI of U+009B) and a plain accented letter, which must
stay as it is. The same bytes in the name of a script, and of a library,
reach no message as they are: the script's name is quoted where the host
cannot read it, escaped where it locates an error, and the library's
escaped where it cannot be used.
"""
import os
import pty
import subprocess
import sys

from emulated import program_command
HOST, SCRATCH = sys.argv[1:3]
FIELD = b"\x1b]0;owned\x07\x1b[2J\xc2\x9bJ caf\xc3\xa9"
ESCAPED = b"\\x1B]0;owned\\x07\\x1B[2J\\xC2\\x9BJ caf\xc3\xa9"


def at_terminal(command):
    """Runs the command with a pseudo-terminal as its standard output;
    returns all it wrote there and its exit status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(command[0], command)
    output = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the other end closed
            break
        if not chunk:
            break
        output += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return output, os.waitstatus_to_exitcode(status)


def terminal_on(command, stdin_terminal):
    """Runs the command with a pseudo-terminal as its standard input (when
    `stdin_terminal`) or as its standard output and error (otherwise), the
    other end /dev/null or a pipe; returns what it wrote to standard output
    and its exit status."""
    controller, terminal = os.openpty()
    if stdin_terminal:
        process = subprocess.Popen(command, stdin=terminal,
                                   stdout=subprocess.PIPE)
    else:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                   stdout=terminal, stderr=terminal)
    os.close(terminal)
    output = b""
    if stdin_terminal:
        output = process.stdout.read()
    else:
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the other end closed
                break
            if not chunk:
                break
            output += chunk
    status = process.wait()
    os.close(controller)
    return output, status


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    with open(os.path.join(SCRATCH, "hostile.csv"), "wb") as csv:
        csv.write(b"name\n" + FIELD + b"\n")
    script = os.path.join(SCRATCH, "print.kvr")
    with open(script, "w") as file:
        file.write('for each row in "hostile.csv"\n  print {name}\nend for\n')
    command = [*program_command(HOST), "--files", SCRATCH, script]
    shown, status = at_terminal(command)
    piped = subprocess.run(command, capture_output=True)
    failures = []
    if status != 0 or shown.replace(b"\r\n", b"\n") != ESCAPED + b"\n":
        failures.append("at a terminal (status %d): %r" % (status, shown))
    if b"\x1b" in shown or b"\xc2\x9b" in shown:
        failures.append("a control reached the terminal: %r" % shown)
    if piped.returncode != 0 or piped.stdout != FIELD + b"\n":
        failures.append("into a pipe: %r" % (piped,))
    shown, status = terminal_on(command, stdin_terminal=False)
    if status != 0 or shown.replace(b"\r\n", b"\n") != ESCAPED + b"\n":
        failures.append("at a terminal, standard input not one (status %d): "
                        "%r" % (status, shown))
    piped, status = terminal_on(command, stdin_terminal=True)
    if status != 0 or piped != FIELD + b"\n":
        failures.append("into a pipe, standard input a terminal (status %d): "
                        "%r" % (status, piped))
    failures += hostile_names()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def hostile_names():
    """Each (what, command, the message expected on standard error)."""
    scratch = os.fsencode(SCRATCH)
    name = os.path.join(scratch, FIELD + b".kvr")
    with open(name, "w") as file:
        file.write("no such statement\n")
    missing = os.path.join(scratch, FIELD + b"-missing.kvr")
    library = os.path.join(scratch, FIELD + b".so")
    shown = os.path.join(scratch, ESCAPED)
    cases = [
        ("a script that cannot be read", [missing],
         b'cannot read "' + shown + b'-missing.kvr": No such file'),
        ("a script with an error", [name],
         shown + b".kvr:1:1: unknown statement"),
        ("a library that cannot be used", ["--library", library, name],
         b'cannot use the library "' + shown + b'.so": '),
    ]
    failures = []
    for what, arguments, expected in cases:
        result = subprocess.run([*program_command(HOST), *arguments],
                                capture_output=True)
        if b"\x1b" in result.stderr or b"\xc2\x9b" in result.stderr or \
                expected not in result.stderr:
            failures.append("%s: expected %r in %r" % (what, expected,
                                                       result.stderr))
    return failures


if __name__ == "__main__":
    sys.exit(main())
