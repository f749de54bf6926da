// Reading the lines that a person types at a terminal: with line editing
// and a history kept across sessions where the build has libedit, plainly
// from standard input where it has not (Windows).
#pragma once

#include <memory>
#include <string>

namespace kelvoran::host {

class HistoryFile;

class LineReader {
 public:
  enum class Result {
    kLine,         // *line holds the line typed
    kInterrupted,  // Ctrl-C: the line typed so far is abandoned
    kEnd,          // the end of the input (Ctrl-D at an empty line)
  };

  // historyFile: where the history is read from at the start and written
  // to after each line; empty keeps none. A history file that may not be
  // used (see HistoryFile::Open) is said on standard error and left alone.
  explicit LineReader(const std::string &historyFile);
  ~LineReader();
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // Shows the prompt and reads one line, without its line end. Ctrl-C
  // must be caught (CatchInterrupts) with InterruptMode::kEndsWait, and
  // the interrupt flag is cleared here.
  Result ReadLine(const char *prompt, std::string *line);

 private:
  std::unique_ptr<HistoryFile> history_;  // null without line editing
};

// $HOME/.kelvoran_history; empty when HOME is not set.
std::string DefaultHistoryFile();

}  // namespace kelvoran::host
