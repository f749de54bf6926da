#!/usr/bin/env python3
"""Runs the examples of a Markdown reference through the reference host.

    doc_examples_test.py HOST [ARGUMENT...] FILES_DIR DOCUMENT

HOST and the words after it up to FILES_DIR are the command that runs the
host: an emulator, then the host, for a host built for another machine.

Each ```kvr block of the document is a script; the block that follows it,
```output, is what the host writes for it. A block opened as ```csv NAME
before a script is a file that the script reads, NAME in its folder. Every
script runs in a fresh host (job 1 open, no totals), in a folder of its own
that holds its files, and must exit 0 with exactly that output and nothing
on standard error.
"""
import os
import re
import shutil
import subprocess
import sys

BLOCK = re.compile(r"^```(\w*)(?: ([^\n]*))?\n(.*?)^```\n", re.S | re.M)


def examples(text):
    """The (line, script, output, files) of each example, in document order;
    files maps a name to the text of a csv block since the last example."""
    blocks = [(text.count("\n", 0, match.start()) + 1, match.group(1),
               match.group(2), match.group(3))
              for match in BLOCK.finditer(text)]
    found = []
    files = {}
    for i, (line, kind, name, body) in enumerate(blocks):
        if kind == "csv" and name:
            files[name] = body
            continue
        if kind != "kvr":
            continue
        if i + 1 == len(blocks) or blocks[i + 1][1] != "output":
            raise SystemExit("line %d: a kvr block without the output "
                             "block after it" % line)
        found.append((line, body, blocks[i + 1][3], files))
        files = {}
    return found


def run(host, folder, script, files):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(text)
    return subprocess.run(host + ["--files", folder, "-"], cwd=folder,
                          input=script.encode(), capture_output=True)


def main():
    *host, files, document = sys.argv[1:]
    with open(document, encoding="utf-8") as source:
        found = examples(source.read())
    failures = 0
    stem = os.path.splitext(os.path.basename(document))[0]
    for line, script, wanted, inputs in found:
        result = run(host, os.path.join(files, "%s-line-%d" % (stem, line)),
                     script, inputs)
        got = result.stdout.decode("utf-8", errors="replace")
        if result.returncode != 0 or result.stderr or got != wanted:
            failures += 1
            print("%s:%d: the example writes (exit status %d)\n%s%s"
                  "where the document says\n%s"
                  % (document, line, result.returncode, got,
                     result.stderr.decode(errors="replace"), wanted))
    if not found:
        print(document + ": no examples")
        return 1
    print("%d of %d examples as documented" % (len(found) - failures,
                                               len(found)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
