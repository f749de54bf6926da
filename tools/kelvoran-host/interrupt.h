// Ctrl-C at a terminal: caught, so that it abandons the line being typed or
// stops the statement that runs, and the session goes on.
#pragma once

#include <atomic>

namespace kelvoran::host {

// Set when Ctrl-C is pressed, once CatchInterrupts has been called; cleared
// by whoever acts on it.
std::atomic<bool> &InterruptFlag();

enum class InterruptMode {
  kEndsWait,  // a read of the terminal that Ctrl-C interrupts returns
  kResumes,   // the system calls it interrupts carry on (a write of output)
};

// Catches Ctrl-C from now on in `mode`, in place of ending the program.
void CatchInterrupts(InterruptMode mode);

}  // namespace kelvoran::host
