// Ctrl-C at a terminal: caught, so that it abandons the line being typed or
// stops the statement that runs, and the session goes on.
#pragma once

#include <atomic>

namespace kelvoran::host {

// Set when Ctrl-C is pressed, once CatchInterrupts has been called;
// cleared by TakeInterrupt.
std::atomic<bool> &InterruptFlag();

enum class InterruptMode {
  // While waiting for a line: a read of the terminal that Ctrl-C
  // interrupts returns, and every one that begins after it is interrupted
  // too (a wake-up signal repeats shortly after Ctrl-C until it is
  // taken), so that Ctrl-C pressed while the line editor is between two
  // reads, or retries a read once, still ends the wait.
  kEndsWait,
  // While a statement runs: the system calls it interrupts carry on (a
  // write of output); the run polls InterruptFlag.
  kResumes,
};

// Catches Ctrl-C from now on in `mode`, in place of ending the program.
// Entering kResumes cancels the wake-up; a Ctrl-C not yet taken still
// stops the statement that follows.
void CatchInterrupts(InterruptMode mode);

// True when Ctrl-C was pressed since the last call. Clears the flag and
// cancels the wake-up that kEndsWait arms.
bool TakeInterrupt();

}  // namespace kelvoran::host
