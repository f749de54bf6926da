"""The command that runs a program of this build from a test script.

On the build machine's own processor that is the program itself; a build
for another processor runs its programs through the emulator that CMake
runs them with, which the test gives in KELVORAN_EMULATOR (its words
separated by ";", as CMake writes a list). A stand-in for a function of
the C library is loaded into it through LD_PRELOAD (`preloading`).
"""
import os


def program_command(program):
    """The words that run `program`: the emulator's, if any, then it."""
    emulator = os.environ.get("KELVORAN_EMULATOR", "")
    return [word for word in emulator.split(";") if word] + [program]


def preloading(library):
    """This process's environment with `library` preloaded into the programs
    it runs: under an emulator the emulated program's loader takes it (the
    emulator's own says it cannot, and goes on); AddressSanitizer, which
    would refuse a library loaded before its own, is told to allow it."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return dict(os.environ, LD_PRELOAD=library,
                ASAN_OPTIONS=(asan + ":" if asan else "")
                + "verify_asan_link_order=0")
