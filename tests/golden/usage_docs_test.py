#!/usr/bin/env python3
"""The host's usage, as the documents show it, against the host's own --help.

    usage_docs_test.py HOST MAN_PAGE MARKDOWN...

The usage line and the options come from one table in the host; the
documents copy them. This checks the copies: the Markdown file that shows
the usage line shows it exactly as --help prints it, with a table row for
every option and none for an option the host does not have; the manual
page's synopsis and its OPTIONS section name every option with the same
argument, and no other.
"""
import re
import subprocess
import sys

from emulated import program_command

class Failure(Exception):
    pass


def help_text(host):
    result = subprocess.run([*program_command(host), "--help"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("--help ended with status %d" % result.returncode)
    return result.stdout


def usage_of(help_output):
    """The usage line's lines, without "usage: ", and each option as
    (name, brief form or None, argument or None)."""
    lines = help_output.split("\n\n")[0].splitlines()
    usage = [lines[0][len("usage: "):]] + [
        line[len("usage: "):] for line in lines[1:]]
    options = []
    for line in help_output.splitlines():
        found = re.match(r"  (?:(-\w), )?(--[\w-]+)(?: ([A-Z]+))?  ", line)
        if found:
            options.append((found.group(2), found.group(1), found.group(3)))
    if not options:
        raise Failure("--help lists no options:\n" + help_output)
    return usage, options


def check_markdown(paths, usage, options):
    block = "\n".join("    " + line for line in usage) + "\n"
    shown = [path for path in paths if block in open(path).read()]
    if len(shown) != 1:
        raise Failure("the usage line as --help prints it:\n%s"
                      "is shown in %d of %s, not in exactly one"
                      % (block, len(shown), paths))
    text = open(shown[0]).read()
    rows = set(re.findall(r"^\| `(--[\w-]+)[^`]*`", text, re.MULTILINE))
    names = {name for name, _, _ in options}
    if rows != names:
        raise Failure("%s: the options table has rows for %s; the host has %s"
                      % (shown[0], sorted(rows), sorted(names)))
    for name, brief, _ in options:
        if brief and not re.search(r"^\| `%s`, `%s`" % (name, brief), text,
                                   re.MULTILINE):
            raise Failure("%s: the row of %s does not show %s"
                          % (shown[0], name, brief))


def check_man_page(path, options):
    page = re.sub(r"\\f[BIRP]", "", open(path).read().replace("\\-", "-"))
    synopsis = page.split(".SH SYNOPSIS")[1].split(".SH")[0]
    section = page.split(".SH OPTIONS")[1].split(".SH")[0]
    listed = re.findall(r"^\.RB \[ (--[\w-]+)(?:\n\.IR (\w+) \])?", synopsis,
                        re.MULTILINE)
    described = re.findall(r"^\.TP\n\.BI? (--[\w-]+)(?:, (-\w))?"
                           r"(?: \" (\w+)\")?", section, re.MULTILINE)
    wanted = [(name, (argument or "").lower()) for name, _, argument
              in options]
    if [(name, argument) for name, argument in listed] != wanted:
        raise Failure("%s: the synopsis lists %s; the host has %s"
                      % (path, listed, wanted))
    found = [(name, argument) for name, _, argument in described]
    if found != wanted:
        raise Failure("%s: OPTIONS describes %s; the host has %s"
                      % (path, found, wanted))
    for (name, brief, _), (_, wanted_brief, _) in zip(described, options):
        if (brief or None) != wanted_brief:
            raise Failure("%s: %s is shown with %r, the host has %r"
                          % (path, name, brief, wanted_brief))


def main():
    host, man_page, *markdown = sys.argv[1:]
    try:
        usage, options = usage_of(help_text(host))
        check_markdown(markdown, usage, options)
        check_man_page(man_page, options)
    except Failure as failure:
        print("FAILED:", failure)
        return 1
    print("passed: %d options" % len(options))
    return 0


if __name__ == "__main__":
    sys.exit(main())
