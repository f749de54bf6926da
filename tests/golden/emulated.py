"""The command that runs a program of this build from a test script.

On the build machine's own processor that is the program itself; a build
for another processor runs its programs through the emulator that CMake
runs them with, which the test gives in KELVORAN_EMULATOR (its words
separated by ";", as CMake writes a list).
"""
import os


def program_command(program):
    """The words that run `program`: the emulator's, if any, then it."""
    emulator = os.environ.get("KELVORAN_EMULATOR", "")
    return [word for word in emulator.split(";") if word] + [program]
