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
  // interrupts returns, and one that begins just after it is interrupted
  // too (a wake-up signal follows Ctrl-C shortly), so that Ctrl-C pressed
  // while the line editor is between two reads still ends the wait.
  kEndsWait,
  // While a statement runs: the system calls it interrupts carry on (a
  // write of output); the run polls InterruptFlag.
  kResumes,
};

// Catches Ctrl-C from now on in `mode`, in place of ending the program.
void CatchInterrupts(InterruptMode mode);

// True when Ctrl-C was pressed since the last call. Clears the flag and
// cancels the wake-up that kEndsWait arms.
bool TakeInterrupt();

}  // namespace kelvoran::host
