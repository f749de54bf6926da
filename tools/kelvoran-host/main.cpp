// kelvoran-host: loads a library of report functions as a report engine
// does and runs a report script against it.
//
//   kelvoran-host [--library PATH] [--files DIR] [--quiet] [--functions]
//                 [--version] [--no-history] [--help] [SCRIPT | -]
//
// Exit status: 0 when the script ran, 2 on a script error (or a command
// line that cannot be followed), 1 when the library cannot be loaded or used.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter.h"
#include "library_loader.h"
#include "library_session.h"
#include "line_reader.h"
#include "script_parser.h"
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

using kelvoran::host::Interpreter;
using kelvoran::host::LibrarySession;
using kelvoran::host::ParseError;
using kelvoran::host::RunOptions;
using kelvoran::host::Statement;

constexpr int kScriptError = 2;
constexpr int kLibraryUnusable = 1;

struct CommandLine {
  std::string library;
  std::string files;
  std::string script = "-";
  bool quiet = false;
  bool listFunctions = false;
  bool showVersion = false;
  bool keepHistory = true;
  bool help = false;
};

// ---- Platform ------------------------------------------------------------

std::filesystem::path ExecutablePath() {
#if defined(_WIN32)
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::filesystem::path(path)
                                         : std::filesystem::path();
#else
  std::error_code failure;
  return std::filesystem::read_symlink("/proc/self/exe", failure);
#endif
}

bool StandardInputIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdin)) != 0;
#elif defined(__EMSCRIPTEN__)
  // Emscripten's C library takes standard input for a terminal whatever it
  // is; under Node, Node knows. In a browser it never is one.
  return EM_ASM_INT({
           return typeof process == 'object' && require('tty').isatty(0) ? 1
                                                                         : 0;
         }) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

// ---- Setting up ----------------------------------------------------------

// The library installed with this program, in its plug-in folder found from
// the program's own folder (so that an installed tree works under any
// prefix); else the one built beside it: where the build put it, or, for a
// build that was moved, two folders up from the program or beside it.
std::string DefaultLibraryPath() {
  std::vector<std::filesystem::path> candidates;
  std::filesystem::path folder = ExecutablePath().parent_path();
  const char *name = kelvoran::loader::DefaultLibraryFileName();
  if (!folder.empty())
    candidates.push_back((folder / KELVORAN_HOST_INSTALLED_LIBRARY_DIR / name)
                             .lexically_normal());
#if defined(KELVORAN_HOST_LIBRARY_PATH)
  candidates.emplace_back(KELVORAN_HOST_LIBRARY_PATH);
#endif
  if (!folder.empty()) {
    candidates.push_back(folder / ".." / ".." / name);
    candidates.push_back(folder / name);
  }
  for (const auto &candidate : candidates) {
    std::error_code failure;
    if (std::filesystem::is_regular_file(candidate, failure))
      return candidate.string();
  }
  return candidates.empty() ? name : candidates.front().string();
}

constexpr const char *kSynopsis =
    R"(usage: kelvoran-host [--library PATH] [--files DIR] [--quiet] [--functions]
                     [--version] [--no-history] [--help] [SCRIPT | -]
)";

constexpr const char *kOptions = R"(
Runs a report script against a library of report functions.

  --library PATH  the library file to load (a name without a folder is a file
                  in the working folder); by default the one installed with
                  this program, else the one this build made
  --files DIR     where relative paths of write and read start; by default
                  the system's temporary folder
  --quiet         write only what print and dump write
  --functions     list the functions, templates and examples the library
                  offers, and stop
  --version       print this program's version and the library's interface
                  version, and stop
  --no-history    at a terminal, neither read nor write the line history
                  (~/.kelvoran_history)
  --help          print this help, and stop
  SCRIPT          the report script; without one, or with -, standard input

Exit status: 0 when the script ran, 2 on a script error or a command line
that cannot be followed, 1 when the library cannot be loaded or used.
)";

int Help() {
  std::cout << kSynopsis << kOptions;
  return 0;
}

int Usage(const std::string &problem) {
  std::cerr << "kelvoran-host: " << problem << "\n"
            << kSynopsis << "kelvoran-host --help lists the options.\n";
  return kScriptError;
}

bool ParseCommandLine(int argc, char **argv, CommandLine *line,
                      std::string *problem) {
  bool haveScript = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--library" || argument == "--files") {
      if (i + 1 == argc) {
        *problem = argument + " needs a path";
        return false;
      }
      (argument == "--library" ? line->library : line->files) = argv[++i];
    } else if (argument == "--quiet") {
      line->quiet = true;
    } else if (argument == "--functions") {
      line->listFunctions = true;
    } else if (argument == "--version") {
      line->showVersion = true;
    } else if (argument == "--no-history") {
      line->keepHistory = false;
    } else if (argument == "--help") {
      line->help = true;
      return true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      *problem = "unknown option " + argument;
      return false;
    } else if (haveScript) {
      *problem = "one script at a time";
      return false;
    } else {
      line->script = argument;
      haveScript = true;
    }
  }
  return true;
}

void ReportError(const std::string &file, const ParseError &error) {
  std::cerr << file << ':' << error.at.line << ':' << error.at.column << ": "
            << error.message << '\n';
}

std::string InterfaceVersion(const LibrarySession &library) {
  char version[16];
  std::snprintf(version, sizeof version, "0x%04X", library.Version());
  return version;
}

void ListFunctions(const LibrarySession &library) {
  std::cout << "interface version " << InterfaceVersion(library) << '\n';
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
  ParseError error;
  if (!kelvoran::host::ParseScript(text, &statements, &error)) {
    ReportError(name, error);
    return kScriptError;
  }
  Interpreter interpreter(library, std::cout, options);
  if (!interpreter.Check(statements, &error)) {
    ReportError(name, error);
    interpreter.Finish();
    return kScriptError;
  }
  interpreter.Begin();
  bool ran = interpreter.Run(statements, &error);
  std::cout.flush();
  if (!ran) ReportError(name, error);
  interpreter.Finish();
  return ran ? 0 : kScriptError;
}

// A person at a terminal: each statement runs as soon as it is complete;
// an error is reported and the session goes on, ending with status 2.
int RunInteractive(LibrarySession &library, const RunOptions &options,
                   bool keepHistory) {
  kelvoran::host::LineReader reader(
      keepHistory ? kelvoran::host::DefaultHistoryFile() : std::string());
  kelvoran::host::ScriptBuilder builder;
  Interpreter interpreter(library, std::cout, options);
  interpreter.Begin();
  bool failed = false;
  std::string line;
  for (int number = 1;; ++number) {
    if (!reader.ReadLine(builder.InBlock() ? "...> " : "kvr> ", &line)) break;
    ParseError error;
    std::vector<Statement> statements;
    bool ok = builder.AddLine(line, number, &error);
    if (ok) statements = builder.TakeCompleted();
    ok = ok && interpreter.Check(statements, &error) &&
         interpreter.Run(statements, &error);
    std::cout.flush();
    if (!ok) {
      ReportError("<stdin>", error);
      failed = true;
    }
  }
  std::cout << '\n';
  interpreter.Finish();
  return failed ? kScriptError : 0;
}

// The whole script, from standard input for "-". On failure returns false
// with *problem saying why.
bool ReadScript(const std::string &path, std::string *text,
                std::string *problem) {
  std::ostringstream content;
  if (path == "-") {
    content << std::cin.rdbuf();
  } else {
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure)) {
      *problem = "it is a folder";
      return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (file) content << file.rdbuf();
    if (!file || file.bad()) {
      *problem = std::strerror(errno);
      return false;
    }
  }
  *text = content.str();
  return true;
}

int Main(int argc, char **argv) {
  CommandLine line;
  std::string problem;
  if (!ParseCommandLine(argc, argv, &line, &problem)) return Usage(problem);
  if (line.help) return Help();
  if (line.showVersion) std::cout << "kelvoran-host " KELVORAN_VERSION "\n";
  bool noScript = line.listFunctions || line.showVersion;
  bool interactive =
      line.script == "-" && !noScript && StandardInputIsTerminal();
  std::string text;
  if (!interactive && !noScript && !ReadScript(line.script, &text, &problem)) {
    std::cerr << "kelvoran-host: cannot read " << line.script << ": " << problem
              << '\n';
    return kScriptError;
  }

  std::string libraryPath =
      line.library.empty() ? DefaultLibraryPath() : line.library;
  LibrarySession library;
  if (!library.Open(libraryPath, &problem)) {
    std::cerr << "kelvoran-host: cannot use the library " << libraryPath << ": "
              << problem << '\n';
    return kLibraryUnusable;
  }
  if (line.showVersion)
    std::cout << "library " << libraryPath << ", interface version "
              << InterfaceVersion(library) << '\n';
  if (line.listFunctions) ListFunctions(library);
  if (noScript) return 0;

  RunOptions options;
  options.quiet = line.quiet;
  std::error_code failure;
  options.filesDirectory = line.files.empty()
                               ? std::filesystem::temp_directory_path(failure)
                               : std::filesystem::path(line.files);
  if (line.script != "-")
    options.dataDirectory = std::filesystem::path(line.script).parent_path();
  if (interactive) return RunInteractive(library, options, line.keepHistory);
  return RunWholeScript(line.script == "-" ? "<stdin>" : line.script, text,
                        library, options);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception &failure) {  // out of memory, at worst
    std::cerr << "kelvoran-host: " << failure.what() << '\n';
    return kScriptError;
  }
}
