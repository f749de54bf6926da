// The handler may use only what is safe in a signal handler: the folder's
// path lies in a fixed buffer, set before the handler is installed, and
// the folder is listed with getdents64 and emptied with unlinkat, none of
// which allocates.
#include "removal_at_signal.h"

#include <atomic>
#include <climits>
#include <cstring>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kelvoran::host {

#if defined(_WIN32)

void RemoveAtSignal(const std::string &) {}
EndingSignalsHeld::EndingSignalsHeld() {}
EndingSignalsHeld::~EndingSignalsHeld() {}

#else

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The folder, NUL-ended; armed once it is whole.
char folderToRemove[PATH_MAX];
std::atomic<bool> armed{false};
static_assert(std::atomic<bool>::is_always_lock_free,
              "read in a signal handler");

#if defined(__linux__)
// Unlinks every entry of the open folder, reading it afresh until a pass
// finds none left (removing entries while reading may make a read skip
// some).
void EmptyFolder(int folder) {
  alignas(struct dirent64) char buffer[4096];
  for (int pass = 0; pass < 16; ++pass) {
    bool removed = false;
    lseek(folder, 0, SEEK_SET);
    for (;;) {
      long got = syscall(SYS_getdents64, folder, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        const auto *entry =
            reinterpret_cast<const struct dirent64 *>(buffer + at);
        at += entry->d_reclen;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
          continue;
        removed |= unlinkat(folder, name, 0) == 0;
      }
    }
    if (!removed) return;
  }
}

void RemoveArmedFolder() {
  int folder =
      open(folderToRemove, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  EmptyFolder(folder);
  close(folder);
  rmdir(folderToRemove);
}
#else
void RemoveArmedFolder() {}
#endif

// Installed with SA_RESETHAND: the signal's own action is back once the
// handler runs, and the signal raised again waits until it returns, then
// ends the program as it would have.
void OnEndingSignal(int signal) {
  if (armed.load()) RemoveArmedFolder();
  raise(signal);
}

void Install() {
  for (int signal : kEndingSignals) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    // SIGINT caught by the terminal's session is that session's: it
    // abandons a line, it does not end the run.
    if (signal == SIGINT && current.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void RemoveAtSignal(const std::string &folder) {
  armed.store(false);
  if (folder.empty() || folder.size() >= sizeof folderToRemove) return;
  std::memcpy(folderToRemove, folder.c_str(), folder.size() + 1);
  armed.store(true);
  Install();
}

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : kEndingSignals) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &saved_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

#endif

}  // namespace kelvoran::host
