// kelvoran-host: loads a library of report functions as a report engine
// does and runs a report script against it. Its options and exit statuses
// are in kOptions and Help() below.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "checker.h"
#include "input_file.h"
#include "interrupt.h"
#include "library_location.h"
#include "library_session.h"
#include "line_reader.h"
#include "runner.h"
#include "script_parser.h"
#include "statement_table.h"
#include "text_format.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <unistd.h>
#endif

namespace {

using kelvoran::host::Checker;
using kelvoran::host::LibrarySession;
using kelvoran::host::Program;
using kelvoran::host::Runner;
using kelvoran::host::RunOptions;
using kelvoran::host::ScriptError;
using kelvoran::host::Statement;

constexpr int kScriptError = 2;
constexpr int kLibraryUnusable = 1;
constexpr int kInternalFailure = 1;
// The script ran to its end, but a save or restore was refused or merged
// only part of its snapshot: the totals are not what the script meant.
// A script error, which stops the run, is the graver and wins.
constexpr int kStateFailed = 3;

struct CommandLine {
  std::string library;
  std::string files;
  std::string script = "-";
  bool quiet = false;
  bool listFunctions = false;
  bool showVersion = false;
  bool noHistory = false;
  bool help = false;
};

// ---- Platform ------------------------------------------------------------

bool IsTerminal(std::FILE *stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#elif defined(__EMSCRIPTEN__)
  // Emscripten's C library takes every standard stream for a terminal,
  // whatever it is; under Node, Node knows. In a browser none is one.
  return EM_ASM_INT(
             {
               return typeof process == 'object' && require('tty').isatty($0)
                          ? 1
                          : 0;
             },
             fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

// ---- The command line ----------------------------------------------------

// Every option, in the order the usage shows them: the one source of the
// usage line, the help and the parsing. `meaning` is written as --help
// prints it, each line after the first indented to the meanings' column.
struct Option {
  const char *name;                // "--library"
  const char *brief;               // "-h", or nullptr
  const char *argument;            // the path it takes ("PATH"), or null
  std::string CommandLine::*path;  // where that path goes
  bool CommandLine::*flag;         // else the flag it sets
  const char *meaning;
};

constexpr Option kOptions[] = {
    {"--library", nullptr, "PATH", &CommandLine::library, nullptr,
     "the library file to load (a name without a folder is a file\n"
     "in the working folder); by default the one installed with\n"
     "this program (or, in a build tree, the one the build made).\n"
     "It must belong to you or root and be writable by nobody\n"
     "else, in folders nobody else can change; not a link"},
    {"--files", nullptr, "DIR", &CommandLine::files, nullptr,
     "where relative paths of write and read start; by default\n"
     "the working folder (a script's \"private folder\" overrides\n"
     "both); never a folder that other users can write to"},
    {"--quiet", nullptr, nullptr, nullptr, &CommandLine::quiet,
     "write only what print and dump write, and the line of a\n"
     "save or restore that fails"},
    {"--functions", nullptr, nullptr, nullptr, &CommandLine::listFunctions,
     "list the functions, templates and examples the library\n"
     "offers, and stop"},
    {"--version", nullptr, nullptr, nullptr, &CommandLine::showVersion,
     "print this program's version and the library's interface\n"
     "version, and stop"},
    {"--no-history", nullptr, nullptr, nullptr, &CommandLine::noHistory,
     "at a terminal, neither read nor write the line history\n"
     "(~/.kelvoran_history)"},
    {"--help", "-h", nullptr, nullptr, &CommandLine::help,
     "print this help, and stop"},
};

constexpr const char *kProgram = "kelvoran-host";
constexpr size_t kUsageWidth = 80;
constexpr size_t kMeaningColumn = 18;

// "--library PATH", or "-h, --help".
std::string OptionForm(const Option &option) {
  std::string form = option.brief ? std::string(option.brief) + ", " : "";
  form += option.name;
  if (option.argument) form += std::string(" ") + option.argument;
  return form;
}

// "usage: kelvoran-host [--library PATH] ... [SCRIPT | -]", wrapped under
// the first bracket.
std::string Synopsis() {
  std::string lead = "usage: ";
  lead.append(kProgram).append(" ");
  std::vector<std::string> items;
  for (const Option &option : kOptions) {
    std::string item = "[";
    item.append(option.name);
    if (option.argument) item.append(" ").append(option.argument);
    items.push_back(item.append("]"));
  }
  items.emplace_back("[SCRIPT | -]");
  std::string text = lead;
  size_t lineStart = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && text.size() - lineStart + 1 + items[i].size() > kUsageWidth) {
      text += '\n';
      lineStart = text.size();
      text.append(lead.size(), ' ');
    } else if (i > 0) {
      text += ' ';
    }
    text += items[i];
  }
  return text + "\n";
}

// One option's form and its meaning, in two columns.
std::string OptionHelp(std::string_view form, std::string_view meaning) {
  std::string text(2, ' ');
  text.append(form);
  text.resize(std::max(text.size() + 2, kMeaningColumn), ' ');
  for (char c : meaning) {
    text += c;
    if (c == '\n') text.append(kMeaningColumn, ' ');
  }
  text += '\n';
  return text;
}

int Help() {
  std::cout << Synopsis()
            << "\nRuns a report script against a library of report "
               "functions.\n\n";
  for (const Option &option : kOptions)
    std::cout << OptionHelp(OptionForm(option), option.meaning);
  std::cout << OptionHelp("SCRIPT",
                          "the report script; without one, or with -, "
                          "standard input;\n"
                          "after --, even one that begins with -")
            << "\nExit status: 0 when the script ran, 2 on a script error or "
               "a command line\n"
               "that cannot be followed, 3 when it ran but a save or restore "
               "failed,\n"
               "1 when the library cannot be loaded or used or the host "
               "itself fails.\n";
  return 0;
}

int Usage(const std::string &problem) {
  std::cerr << kProgram << ": " << problem << "\n"
            << Synopsis() << kProgram << " --help lists the options.\n";
  return kScriptError;
}

const Option *FindOption(std::string_view name) {
  for (const Option &option : kOptions)
    if (name == option.name || (option.brief && name == option.brief))
      return &option;
  return nullptr;
}

// The option `argv[*at]` (and its path, from "--name=PATH" or from the next
// argument, which *at then moves to) set on *line; false with *problem
// saying why it cannot be.
bool TakeOption(int argc, char **argv, int *at, CommandLine *line,
                std::string *problem) {
  std::string_view argument = argv[*at];
  size_t equals =
      argument.starts_with("--") ? argument.find('=') : std::string_view::npos;
  bool joined = equals != std::string_view::npos;
  std::string name(argument.substr(0, equals));
  const Option *option = FindOption(name);
  if (option == nullptr) {
    *problem = "unknown option " + name;
    return false;
  }
  if (option->flag) {
    if (joined) *problem = name + " takes no value";
    line->*option->flag = true;
    return !joined;
  }
  std::string path(joined           ? argument.substr(equals + 1)
                   : *at + 1 < argc ? argv[++*at]
                                    : "");
  if (path.empty()) *problem = name + " needs a path";
  line->*option->path = std::move(path);
  return problem->empty();
}

// Whether the options let a script run: --version and --functions stop
// before one, so a script given with them is refused, not left unread.
bool RunsScript(const CommandLine &line, std::string *problem) {
  const char *stops = line.showVersion     ? "--version"
                      : line.listFunctions ? "--functions"
                                           : nullptr;
  if (stops == nullptr) return true;
  *problem = std::string(stops) + " runs no script, but " +
             kelvoran::host::QuoteText(line.script) + " was given";
  return false;
}

// Options and at most one script. "--name=PATH" is "--name PATH"; "--"
// ends the options, so that a script named "-x" can follow it; "-" alone is
// standard input. --help ends the parsing.
bool ParseCommandLine(int argc, char **argv, CommandLine *line,
                      std::string *problem) {
  bool haveScript = false, optionsEnded = false;
  for (int i = 1; i < argc && !line->help; ++i) {
    std::string_view argument = argv[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      if (!TakeOption(argc, argv, &i, line, problem)) return false;
    } else if (haveScript) {
      *problem = "one script at a time";
      return false;
    } else {
      line->script = argument;
      haveScript = true;
    }
  }
  return !haveScript || line->help || RunsScript(*line, problem);
}

// FILE:LINE:COLUMN: message, the file's name with its controls escaped (as
// a terminal would otherwise take them), unquoted as compilers write it.
void ReportError(const std::string &file, const ScriptError &error) {
  std::cerr << kelvoran::host::EscapeControls(file) << ':' << error.at.line
            << ':' << error.at.column << ": " << error.message << '\n';
}

// The run's exit status once it has ended: a script error, else a failed
// save or restore, said once more on standard error for whoever reads only
// that (the report itself may have gone to a file), else success.
int RunStatus(const std::string &file, bool ran, const Runner &runner) {
  const kelvoran::host::StateFailures &failed = runner.FailedStates();
  if (failed.count > 0)
    std::cerr << file << ": "
              << (failed.count == 1
                      ? "1 save or restore failed, on line "
                      : std::to_string(failed.count) +
                            " saves or restores failed, the first on line ")
              << failed.first.line << '\n';
  if (!ran) return kScriptError;
  return failed.count > 0 ? kStateFailed : 0;
}

void ListFunctions(const LibrarySession &library) {
  std::cout << "interface version "
            << kelvoran::host::InterfaceVersionText(library.Version()) << '\n';
  for (const auto &function : library.Functions())
    std::cout << function.definition << '\n'
              << "  template "
              << kelvoran::host::QuoteText(function.templateText) << '\n'
              << "  example  " << kelvoran::host::QuoteText(function.example)
              << '\n';
}

// ---- Running -------------------------------------------------------------

// A script from a file or a pipe: parsed and checked whole before any of
// it runs.
int RunWholeScript(const std::string &name, const std::string &text,
                   LibrarySession &library, const RunOptions &options) {
  std::vector<Statement> statements;
  ScriptError error;
  if (!kelvoran::host::ParseScript(text, &statements, &error)) {
    ReportError(name, error);
    return kScriptError;
  }
  Runner runner(library, std::cout, options);
  Checker checker(library.Functions(), options.dataDirectory,
                  options.filesDirectory);
  Program program;
  if (!checker.Check(statements, runner.SnapshotNames(), &program, &error)) {
    ReportError(name, error);
    runner.Finish();
    return kScriptError;
  }
  runner.Begin();
  bool ran = runner.Run(program, &error);
  std::cout.flush();
  if (!ran) ReportError(name, error);
  runner.Finish();
  return RunStatus(name, ran, runner);
}

// What `help` shows at the terminal's prompt: each statement of the table
// with its help line beside it, or under it when its syntax is too long.
constexpr size_t kHelpColumn = 36;

std::string StatementsHelp() {
  std::string text = "Statements, one a line (# starts a comment):\n";
  for (const kelvoran::host::StatementForm &form :
       kelvoran::host::kStatementForms) {
    std::string line = "  " + std::string(form.syntax);
    if (line.size() + 2 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    line.resize(kHelpColumn, ' ');
    text += line + std::string(form.help) + "\n";
  }
  return text +
         "At this prompt: help shows this, quit or exit (or Ctrl-D) leaves "
         "with the\n"
         "status so far, Ctrl-C abandons the line typed or stops a running "
         "statement.\n";
}

// The words that only the terminal's prompt knows, outside a block.
enum class PromptWord { kNone, kHelp, kQuit };

PromptWord FindPromptWord(const std::string &line) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return PromptWord::kNone;
  std::string word =
      line.substr(first, line.find_last_not_of(" \t") + 1 - first);
  if (word == "help") return PromptWord::kHelp;
  if (word == "quit" || word == "exit") return PromptWord::kQuit;
  return PromptWord::kNone;
}

// The session's opening lines: what runs, then how to get help and leave.
void WriteBanner(const LibrarySession &library, const std::string &path) {
  std::cout << kProgram << " " KELVORAN_VERSION ", library " << path
            << " (interface version "
            << kelvoran::host::InterfaceVersionText(library.Version())
            << ")\nhelp lists the statements, quit or Ctrl-D leaves\n";
}

// Adds a typed line to the script and checks and runs the statements it
// completes, with Ctrl-C stopping a statement that runs. False, with the
// error reported, at a script error.
bool RunTypedLine(const std::string &line, int number,
                  kelvoran::host::ScriptBuilder &builder,
                  const Checker &checker, Runner &runner) {
  using kelvoran::host::CatchInterrupts;
  using kelvoran::host::InterruptMode;
  ScriptError error;
  std::vector<Statement> statements;
  bool ok = builder.AddLine(line, number, &error);
  if (ok) statements = builder.TakeCompleted();
  CatchInterrupts(InterruptMode::kResumes);
  Program program;
  ok = ok &&
       checker.Check(statements, runner.SnapshotNames(), &program, &error,
                     runner.UsesPrivateFolder()) &&
       runner.Run(program, &error);
  CatchInterrupts(InterruptMode::kEndsWait);
  std::cout.flush();
  if (!ok) ReportError("<stdin>", error);
  return ok;
}

// A person at a terminal: each statement runs as soon as it is complete;
// an error is reported and the session goes on, ending with status 2.
// Ctrl-C abandons the line typed (and a block not yet ended), or stops the
// statement that runs; the session goes on. `quit`, `exit` and the end of
// the input end it.
int RunInteractive(LibrarySession &library, const std::string &libraryPath,
                   RunOptions options, bool keepHistory) {
  using Result = kelvoran::host::LineReader::Result;
  if (!options.quiet) WriteBanner(library, libraryPath);
  options.stopRequested = &kelvoran::host::InterruptFlag();
  kelvoran::host::CatchInterrupts(kelvoran::host::InterruptMode::kEndsWait);
  kelvoran::host::LineReader reader(
      keepHistory ? kelvoran::host::DefaultHistoryFile() : std::string());
  kelvoran::host::ScriptBuilder builder;
  Runner runner(library, std::cout, options);
  Checker checker(library.Functions(), options.dataDirectory,
                  options.filesDirectory);
  runner.Begin();
  bool failed = false;
  std::string line;
  for (int number = 1;; ++number) {
    Result read = reader.ReadLine(builder.InBlock() ? "...> " : "kvr> ", &line);
    if (read == Result::kEnd) {
      std::cout << '\n';  // ends the line of the last prompt
      break;
    }
    if (read == Result::kInterrupted) {
      std::cout << '\n';
      builder = kelvoran::host::ScriptBuilder();
      continue;
    }
    PromptWord word =
        builder.InBlock() ? PromptWord::kNone : FindPromptWord(line);
    if (word == PromptWord::kQuit) break;
    if (word == PromptWord::kHelp)
      std::cout << StatementsHelp();
    else if (!RunTypedLine(line, number, builder, checker, runner))
      failed = true;
  }
  runner.Finish();
  if (failed) return kScriptError;
  return runner.FailedStates().count > 0 ? kStateFailed : 0;
}

// The whole script, from standard input for "-". On failure returns false
// with *problem saying why, the script named.
bool ReadScript(const std::string &path, std::string *text,
                std::string *problem) {
  if (path != "-")
    return kelvoran::host::ReadWholeFile(path, path, text, problem);
  std::ostringstream content;
  content << std::cin.rdbuf();
  *text = content.str();
  return true;
}

int Main(int argc, char **argv) {
#if !defined(_WIN32)
  // A write past the file-size limit then fails, and is reported, instead
  // of killing the host halfway through it.
  signal(SIGXFSZ, SIG_IGN);
#endif
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(argc, argv, &line, &problem)) return Usage(problem);
  if (line.help) return Help();
  if (line.showVersion) std::cout << "kelvoran-host " KELVORAN_VERSION "\n";
  bool noScript = line.listFunctions || line.showVersion;
  bool interactive = line.script == "-" && !noScript && IsTerminal(stdin);
  std::string text;
  if (!interactive && !noScript && !ReadScript(line.script, &text, &problem)) {
    std::cerr << "kelvoran-host: " << problem << '\n';
    return kScriptError;
  }

  std::string libraryPath = line.library;
  if (libraryPath.empty() &&
      !kelvoran::host::DefaultLibraryPath(&libraryPath, &problem)) {
    std::cerr << "kelvoran-host: " << problem << '\n';
    return kLibraryUnusable;
  }
  // Named as given, its controls escaped: the path may come from anyone.
  const std::string shownLibrary = kelvoran::host::EscapeControls(libraryPath);
  LibrarySession library;
  if (!library.Open(libraryPath, &problem)) {
    std::cerr << "kelvoran-host: cannot use the library "
              << kelvoran::host::QuoteText(libraryPath) << ": " << problem
              << '\n';
    // A path the user never gave: say where it comes from.
    if (line.library.empty())
      std::cerr << "kelvoran-host: that is where this program looks for its "
                   "library, a place fixed relative to the folder it lies "
                   "in; name another with --library\n";
    return kLibraryUnusable;
  }
  if (line.showVersion)
    std::cout << "library " << shownLibrary << ", interface version "
              << kelvoran::host::InterfaceVersionText(library.Version())
              << '\n';
  if (line.listFunctions) ListFunctions(library);
  if (noScript) return 0;

  RunOptions options;
  options.quiet = line.quiet;
  // Relative paths of write and read start in the working folder, as the
  // paths of any command do, unless --files says otherwise.
  options.filesDirectory = line.files;
  // At a terminal a text from a CSV file must not drive it: print shows
  // its controls escaped. A file or a pipe gets the bytes as they are.
  options.escapeControls = IsTerminal(stdout);
  if (line.script != "-")
    options.dataDirectory = std::filesystem::path(line.script).parent_path();
#if defined(KELVORAN_TRACE_DEVICE)
  // The playground's build: trace lines go to a device of their own, one
  // write each, so that the page tells them from the report's lines.
  std::ofstream traceDevice(KELVORAN_TRACE_DEVICE);
  traceDevice << std::unitbuf;
  if (traceDevice) options.traceOut = &traceDevice;
#endif
  if (interactive)
    return RunInteractive(library, shownLibrary, options, !line.noHistory);
  return RunWholeScript(line.script == "-" ? "<stdin>" : line.script, text,
                        library, options);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc &) {
    std::cerr << "kelvoran-host: out of memory\n";
    return kInternalFailure;
  } catch (const std::exception &failure) {
    // Not the script's fault, and not in its words: a fault of the host.
    std::cerr << "kelvoran-host: internal failure (" << failure.what()
              << "); the script was not at fault\n";
    return kInternalFailure;
  }
}
