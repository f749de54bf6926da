#!/usr/bin/env python3
"""Writes the snapshot files that the golden scripts read: each is a
snapshot a restore refuses, or one the host must not hand to the library.

    python3 make_snapshots.py
"""

import os
import struct

RECORD = 796


def header(total, count, record=RECORD):
    return struct.pack("<III", total, count, record)


def record(name, total, count):
    text = name.ljust(256, b"\0")[:256]
    empty = b"\0" * 256
    return (text + struct.pack("<dddI", total, total, total, count) + empty +
            empty)


FILES = {
    # A record size of 795: a restore refuses the whole snapshot.
    "record-size-795.snapshot": header(12, 0, 795),
    # The header claims one record that the file does not hold.
    "claims-more.snapshot": header(12 + RECORD, 1),
    # The second record's name has no NUL in its 256 bytes: a restore
    # merges the first record and stops there.
    "unterminated-name.snapshot":
        header(12 + 2 * RECORD, 2) + record(b"Good", 7.0, 1) +
        record(b"N" * 256, 9.0, 1),
    # The header gives the file's size, 808 bytes, but counts two records.
    "counts-two.snapshot":
        header(12 + RECORD, 2) + record(b"One", 1.0, 1),
    # No snapshot is 13 bytes long.
    "thirteen-bytes.snapshot": header(12, 0) + b"\0",
}


def write(files):
    """Writes each file of the dictionary beside this script."""
    here = os.path.dirname(os.path.abspath(__file__))
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as file:
            file.write(data)


if __name__ == "__main__":
    write(FILES)
