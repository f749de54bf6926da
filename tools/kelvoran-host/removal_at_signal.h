// The run's private folder removed when a signal ends the run, as the end
// of the run would remove it: SIGTERM, SIGHUP, and SIGINT where nothing
// else catches it (a script run whole). The handler removes the files in
// the folder and the folder, then ends the program as the signal asks.
#pragma once

#include <string>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace kelvoran::host {

// From now on `folder` (absolute, made for this run, holding no folder of
// its own) is removed should one of those signals end the program; an
// empty path stops that. One folder at a time, set from one thread. Where
// the folder cannot be listed without memory (outside Linux) or signals
// are not the system's (Windows), nothing is removed at a signal.
void RemoveAtSignal(const std::string &folder);

// While one lives, those signals wait: a folder made meanwhile is handed
// to RemoveAtSignal before a signal can leave it behind.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld &) = delete;
  EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

 private:
#if !defined(_WIN32)
  sigset_t saved_;
#endif
};

}  // namespace kelvoran::host
