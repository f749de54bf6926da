// Catching Ctrl-C: SIGINT on POSIX systems, the console's control handler on
// Windows. Either only sets the flag.
#include "interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

namespace kelvoran::host {
namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "set from a signal handler");

#if defined(_WIN32)
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted.store(true);
  return TRUE;
}
#else
void OnInterrupt(int) { interrupted.store(true); }
#endif

}  // namespace

std::atomic<bool> &InterruptFlag() { return interrupted; }

void CatchInterrupts(InterruptMode mode) {
#if defined(_WIN32)
  (void)mode;  // a console read returns at Ctrl-C in either case
  SetConsoleCtrlHandler(OnControl, TRUE);
#else
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = mode == InterruptMode::kResumes ? SA_RESTART : 0;
  sigaction(SIGINT, &action, nullptr);
#endif
}

}  // namespace kelvoran::host
