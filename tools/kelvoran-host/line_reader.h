// Reading the lines that a person types at a terminal: with line editing
// and a history kept across sessions where the build has libedit, plainly
// from standard input where it has not (Windows).
#pragma once

#include <string>

namespace kelvoran::host {

class LineReader {
 public:
  // historyFile: where the history is read from at the start and written
  // to after each line; empty keeps none.
  explicit LineReader(std::string historyFile);
  LineReader(const LineReader &) = delete;
  LineReader &operator=(const LineReader &) = delete;

  // Shows the prompt and reads one line, without its line end; false at
  // the end of the input.
  bool ReadLine(const char *prompt, std::string *line);

 private:
  std::string historyFile_;
};

// $HOME/.kelvoran_history; empty when HOME is not set.
std::string DefaultHistoryFile();

}  // namespace kelvoran::host
