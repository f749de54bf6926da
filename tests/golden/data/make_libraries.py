#!/usr/bin/env python3
"""Writes the library files that the golden tests load: each one's headers
describe more bytes than the file holds, as in a copy cut short.

    python3 make_libraries.py
"""

import struct

from make_snapshots import write


def elf():
    """A 64-bit ELF header, two program headers after it, and a second
    segment of 64 bytes at byte 256 that the file's 300 bytes cut."""
    ident = b"\x7fELF" + bytes([2, 1, 1]) + b"\0" * 9
    header = ident + struct.pack("<HHIQQQIHHHHHH", 3, 62, 1, 0, 64, 0, 0, 64,
                                 56, 2, 64, 0, 0)

    def segment(offset, size):
        return struct.pack("<IIQQQQQQ", 1, 4, offset, offset, offset, size,
                           size, 4096)

    image = header + segment(0, 176) + segment(256, 64)
    return (image + b"\0" * 320)[:300]


def pe():
    """A DOS header, the PE signature at byte 64, a COFF header, an empty
    optional header of 240 bytes and one section ".text" of 512 bytes at
    byte 512 that the file's 1000 bytes cut."""
    dos = b"MZ" + b"\0" * 58 + struct.pack("<I", 64)
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x2022)
    section = b".text\0\0\0" + struct.pack("<IIIIIIHHI", 512, 4096, 512, 512,
                                           0, 0, 0, 0, 0x60000020)
    image = dos + coff + b"\0" * 240 + section
    return (image + b"\0" * 1024)[:1000]


FILES = {
    "truncated.so": elf(),
    "truncated.dll": pe(),
}


if __name__ == "__main__":
    write(FILES)
