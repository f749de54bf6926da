// Running a parsed report script against the library: job control, calls
// and their results, `print`, snapshots and files, and the blocks run once
// for each row of a CSV file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "library_session.h"
#include "script.h"
#include "snapshot_file.h"

namespace kelvoran::host {

struct RunOptions {
  bool quiet = false;                    // only `print` and `dump` write
  std::filesystem::path dataDirectory;   // where relative CSV paths start
  std::filesystem::path filesDirectory;  // where `write` and `read` start
};

class Interpreter {
 public:
  Interpreter(LibrarySession &library, std::ostream &out, RunOptions options)
      : library_(library), out_(out), options_(std::move(options)) {}

  // Checks every call against the library's functions: the name, the
  // number of arguments and their types. Returns false at the first fault.
  bool Check(const std::vector<Statement> &statements, ParseError *error) const;

  // Starts job 1, the job of a script until it says otherwise.
  void Begin();

  // Runs checked statements in order; false, with *error set, at the first
  // script error (a missing column, a field that is not a number, a file
  // that cannot be read or written, an unknown snapshot).
  bool Run(const std::vector<Statement> &statements, ParseError *error);

  // Ends every job the host started and still has open, then terminates.
  // Also right after Check, when nothing has begun.
  void Finish();

 private:
  // One open `for each` block: its file's header and the current row.
  struct Scope {
    std::string file;
    std::vector<std::string> header;
    std::vector<std::string> fields;
    long line = 0;
  };

  bool CheckCall(const Call &call, ParseError *error) const;
  bool CheckStatement(const Statement &statement, ParseError *error) const;

  bool RunStatement(const Statement &statement, ParseError *error);
  bool RunCall(const Call &call, ParseError *error);
  bool RunPrint(const Expression &items, ParseError *error);
  void RunSave(const Statement &statement);
  bool RunRestore(const Statement &statement, ParseError *error);
  bool RunWrite(const Statement &statement, ParseError *error);
  bool RunRead(const Statement &statement, ParseError *error);
  bool RunDump(const Statement &statement, ParseError *error);
  bool RunForEach(const Statement &block, ParseError *error);
  bool RunRows(const Statement &block, class CsvReader &reader,
               const std::string &whereValue, ParseError *error);
  void StartJob(uint32_t job);
  void EndJob(uint32_t job);
  std::string JobProblem(uint32_t job) const;
  std::string RestoreProblem(const SnapshotBytes &bytes) const;

  bool Invoke(const Call &call, const Function **function,
              std::vector<Argument> *arguments, CallOutcome *outcome,
              ParseError *error);
  bool EvaluateArgument(const Expression &expression, ValueType type,
                        Argument *argument, ParseError *error) const;
  bool EvaluateText(const Expression &expression, std::string *text,
                    ParseError *error) const;
  bool PrintItem(const Term &term, std::string *text, ParseError *error);
  const std::string *FindField(const std::string &column,
                               const Scope **owner) const;
  bool Field(const Term &term, const std::string **field,
             ParseError *error) const;
  bool FieldNumber(const Term &term, double *value, ParseError *error) const;
  bool CheckColumns(const std::vector<Statement> &body,
                    ParseError *error) const;
  bool FindSnapshot(const Statement &statement, const SnapshotBytes **bytes,
                    ParseError *error) const;
  std::filesystem::path Resolve(const std::filesystem::path &base,
                                const std::string &path) const;

  LibrarySession &library_;
  std::ostream &out_;
  RunOptions options_;
  uint32_t job_ = 1;
  std::vector<uint32_t> started_;  // in the order started
  std::vector<uint32_t> ended_;    // ended and not started again
  std::map<std::string, SnapshotBytes> snapshots_;
  std::vector<Scope> scopes_;  // the open blocks, innermost last
};

}  // namespace kelvoran::host
