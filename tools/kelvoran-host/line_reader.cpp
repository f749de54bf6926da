// The terminal's line reader: libedit's readline interface when the build
// found it (KELVORAN_HOST_LINE_EDITING), else std::getline.
#include "line_reader.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "history_file.h"
#include "interrupt.h"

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

LineReader::LineReader(const std::string &historyFile)
    : history_(std::make_unique<HistoryFile>(kHistoryLines)) {
  // Typed bytes are decoded by the terminal's character set, so that a
  // UTF-8 name arrives whole; numbers are still written by the C locale.
  std::setlocale(LC_CTYPE, "");
  // Signals are the host's (interrupt.h): libedit's own handlers would
  // put the terminal back in line mode at a Ctrl-C between two reads.
  rl_catch_signals = 0;
  // libedit reads its start-up file, $HOME/.editrc (which may bind keys to
  // any text), as it starts, at using_history: from a home that is not the
  // user's own, as for the history, it reads none.
  const char *home = std::getenv("HOME");
  if (home != nullptr && *home != '\0' && !HomeFolderProblem(home).empty())
    setenv("EDITRC", "/dev/null", 1);
  std::string problem;
  bool kept = history_->Open(historyFile, &problem);
  using_history();
  if (!kept && !problem.empty())
    std::cerr << "kelvoran-host: no history this session: " << historyFile
              << ": " << problem << '\n';
  for (const std::string &line : history_->Lines()) add_history(line.c_str());
  stifle_history(kHistoryLines);
}

LineReader::~LineReader() = default;

LineReader::Result LineReader::ReadLine(const char *prompt, std::string *line) {
  std::cout.flush();
  TakeInterrupt();
  char *text = readline(prompt);
  // readline ends at Ctrl-C, as the terminal's read fails (kEndsWait).
  if (TakeInterrupt()) {
    std::free(text);
    return Result::kInterrupted;
  }
  if (text == nullptr) return Result::kEnd;
  line->assign(text);
  std::free(text);
  if (HasVisibleCharacter(*line)) {
    add_history(line->c_str());
    std::string problem;
    if (!history_->Add(*line, &problem))
      std::cerr << "kelvoran-host: the history is not saved from here on: "
                << problem << '\n';
  }
  return Result::kLine;
}

#else

LineReader::LineReader(const std::string &) {}

LineReader::~LineReader() = default;

LineReader::Result LineReader::ReadLine(const char *prompt, std::string *line) {
  // An earlier Ctrl-C is dropped before the prompt shows, not after: one
  // typed at the prompt just shown, before the read began, must still
  // abandon the line (the terminal has already dropped what it held).
  TakeInterrupt();
  std::cout << prompt << std::flush;
  bool read = static_cast<bool>(std::getline(std::cin, *line));
  if (TakeInterrupt()) {
    // The terminal drops the line typed so far; the failed read is undone.
    std::cin.clear();
    std::clearerr(stdin);
    return Result::kInterrupted;
  }
  if (!read) return Result::kEnd;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return Result::kLine;
}

#endif

}  // namespace kelvoran::host
