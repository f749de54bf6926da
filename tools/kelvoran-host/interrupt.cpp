// Catching Ctrl-C: SIGINT on POSIX systems, the console's control handler on
// Windows. The handlers only set the flag (and, while a line is awaited, arm
// the wake-up timer, whose SIGALRM does nothing but interrupt a read).
#include "interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/time.h>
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
// How often after Ctrl-C the wake-up comes: too soon for a person to
// notice. It repeats until TakeInterrupt cancels it: a single one would be
// lost when it came before the line editor's next read, as it does when a
// loaded machine leaves the host waiting between two reads, or when the
// editor retries a read that it interrupted.
constexpr suseconds_t kWakeUpMicroseconds = 20000;

void SetWakeUp(suseconds_t microseconds) {
  itimerval timer = {};
  timer.it_value.tv_usec = microseconds;
  timer.it_interval.tv_usec = microseconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void OnInterrupt(int) { interrupted.store(true); }

void OnInterruptWhileWaiting(int) {
  interrupted.store(true);
  SetWakeUp(kWakeUpMicroseconds);
}

void OnWakeUp(int) {}

void Catch(int signal, void (*handler)(int), bool restart) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(signal, &action, nullptr);
}
#endif

}  // namespace

std::atomic<bool> &InterruptFlag() { return interrupted; }

void CatchInterrupts(InterruptMode mode) {
#if defined(_WIN32)
  (void)mode;  // a console read returns at Ctrl-C in either case
  SetConsoleCtrlHandler(OnControl, TRUE);
#else
  bool waiting = mode == InterruptMode::kEndsWait;
  // A statement's writes are not to be woken: the flag alone stops it.
  if (!waiting) SetWakeUp(0);
  Catch(SIGALRM, OnWakeUp, false);
  Catch(SIGINT, waiting ? OnInterruptWhileWaiting : OnInterrupt, !waiting);
#endif
}

bool TakeInterrupt() {
#if !defined(_WIN32)
  SetWakeUp(0);
#endif
  return interrupted.exchange(false);
}

}  // namespace kelvoran::host
