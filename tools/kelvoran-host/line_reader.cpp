// The terminal's line reader: libedit's readline interface when the build
// found it (KELVORAN_HOST_LINE_EDITING), else std::getline.
#include "line_reader.h"

#include <cstdlib>
#include <iostream>
#include <utility>

#if defined(KELVORAN_HOST_LINE_EDITING)
#include <editline/readline.h>

#include <clocale>
#endif

namespace kelvoran::host {

std::string DefaultHistoryFile() {
  const char *home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::string();
  std::string path = home;
  if (path.back() != '/') path += '/';
  return path + ".kelvoran_history";
}

#if defined(KELVORAN_HOST_LINE_EDITING)

namespace {

constexpr int kHistoryLines = 1000;

bool HasVisibleCharacter(const std::string &line) {
  return line.find_first_not_of(" \t\r") != std::string::npos;
}

}  // namespace

LineReader::LineReader(std::string historyFile)
    : historyFile_(std::move(historyFile)) {
  // Typed bytes are decoded by the terminal's character set, so that a
  // UTF-8 name arrives whole; numbers are still written by the C locale.
  std::setlocale(LC_CTYPE, "");
  using_history();
  if (!historyFile_.empty()) read_history(historyFile_.c_str());
  stifle_history(kHistoryLines);
}

bool LineReader::ReadLine(const char *prompt, std::string *line) {
  std::cout.flush();
  char *text = readline(prompt);
  if (text == nullptr) return false;
  line->assign(text);
  std::free(text);
  if (HasVisibleCharacter(*line)) {
    add_history(line->c_str());
    if (!historyFile_.empty()) write_history(historyFile_.c_str());
  }
  return true;
}

#else

LineReader::LineReader(std::string historyFile)
    : historyFile_(std::move(historyFile)) {}

bool LineReader::ReadLine(const char *prompt, std::string *line) {
  std::cout << prompt << std::flush;
  if (!std::getline(std::cin, *line)) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

#endif

}  // namespace kelvoran::host
