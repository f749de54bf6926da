// Running a parsed report script against the library: job control, calls
// and their results, `print`, snapshots and files, and the blocks run once
// for each row of a CSV file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "csv_reader.h"
#include "library_session.h"
#include "script.h"
#include "snapshot_file.h"

namespace kelvoran::host {

struct RunOptions {
  bool quiet = false;                    // only `print` and `dump` write
  std::filesystem::path dataDirectory;   // where relative CSV paths start
  std::filesystem::path filesDirectory;  // where `write` and `read` start
  // When set, a run polls it before each statement and each CSV row, and
  // stops with a script error once it is true (Ctrl-C at a terminal).
  const std::atomic<bool> *stopRequested = nullptr;
};

class Interpreter {
 public:
  Interpreter(LibrarySession &library, std::ostream &out, RunOptions options)
      : library_(library), out_(out), options_(std::move(options)) {
    NumberBlocks();  // never 0, the place of a column not found yet
  }

  // Checks the statements before any of them runs: every call against the
  // library's functions (the name, the number of arguments and their
  // types); every block's CSV file, that it opens and that its header has
  // the columns the block reads; and that every snapshot a statement uses
  // is made before it, by an earlier statement or an earlier run. Returns
  // false at the first fault.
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
    // The fields of the row read as numbers so far: a field that several
    // calls take as a Number is read once.
    mutable std::vector<double> numbers;
    mutable std::vector<char> numberRead;
  };

  // What the check knows at a statement: the snapshot names made before
  // it, and the headers of the blocks around it.
  struct CheckState {
    std::set<std::string> snapshots;
    std::vector<Scope> scopes;
  };

  bool CheckCall(const Call &call, ParseError *error) const;
  bool CheckArgument(const Expression &argument, size_t index,
                     const Function &function, ParseError *error) const;
  bool CheckInnerCall(const Term &term, size_t index, const Function &function,
                      ParseError *error) const;
  bool CheckWhereValue(const Expression &value, ParseError *error) const;
  ValueType ResultType(const Call &call) const;
  bool CheckStatements(const std::vector<Statement> &statements,
                       CheckState &state, ParseError *error) const;
  bool CheckStatement(const Statement &statement, CheckState &state,
                      ParseError *error) const;
  bool CheckBlock(const Statement &block, CheckState &state,
                  ParseError *error) const;
  bool CheckSnapshotMade(const Statement &statement, const CheckState &state,
                         ParseError *error) const;
  bool OpenBlockFile(const Statement &block, std::ifstream *file,
                     ParseError *error) const;
  bool ReadHeader(const Statement &block, CsvReader &reader, Scope *scope,
                  ParseError *error) const;

  // Lends a call the argument list of its depth of nesting for as long as
  // it runs. The lists are kept from call to call, with their texts'
  // memory, so that a running report does not allocate them again.
  class ArgumentLease {
   public:
    explicit ArgumentLease(Interpreter &owner);
    ArgumentLease(const ArgumentLease &) = delete;
    ArgumentLease &operator=(const ArgumentLease &) = delete;
    ~ArgumentLease() { --owner_.callDepth_; }
    std::vector<Argument> *List() { return list_; }

   private:
    Interpreter &owner_;
    std::vector<Argument> *list_;
  };

  bool StopRequested(Location at, ParseError *error) const;
  bool RunStatement(const Statement &statement, ParseError *error);
  bool RunCall(const Call &call, ParseError *error);
  bool RunPrint(const Expression &items, ParseError *error);
  void RunSave(const Statement &statement);
  bool RunRestore(const Statement &statement, ParseError *error);
  bool RunWrite(const Statement &statement, ParseError *error);
  bool RunRead(const Statement &statement, ParseError *error);
  bool RunDump(const Statement &statement, ParseError *error);
  bool RunForEach(const Statement &block, ParseError *error);
  bool RunRows(const Statement &block, CsvReader &reader,
               const std::string &whereValue, ParseError *error);
  void StartJob(uint32_t job);
  void EndJob(uint32_t job);
  std::string JobProblem(uint32_t job) const;
  std::string RestoreProblem(const SnapshotBytes &bytes) const;

  bool Evaluate(const Call &call, bool trace, const Function **function,
                CallOutcome *outcome, ParseError *error);
  void WriteCallLine(const std::string &call, const Function &function,
                     const CallOutcome &outcome);
  bool EvaluateArgument(const Expression &expression, ValueType type,
                        bool trace, Argument *argument, CallOutcome *inner,
                        ParseError *error);
  bool EvaluateText(const Expression &expression, bool trace, std::string *text,
                    CallOutcome *inner, ParseError *error);
  bool PrintItem(const Term &term, std::string *text, ParseError *error);
  static const Scope *FindColumn(const std::vector<Scope> &scopes,
                                 const std::string &column, size_t *index);
  static std::string NoColumn(std::span<const Scope> scopes,
                              const std::string &column);
  static bool ColumnFound(const Term &term, const std::vector<Scope> &scopes,
                          ParseError *error);
  static bool CheckColumnsIn(std::span<const Expression> expressions,
                             const std::vector<Scope> &scopes,
                             ParseError *error);
  const std::string *FindField(const Term &term, const Scope **owner) const;
  void OpenScope(Scope scope);
  void CloseScope();
  void NumberBlocks();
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
  uint64_t blocksRun_ = 0;     // names the blocks open now (ColumnPlace)
  // One argument list for each depth of calls within calls, each on its
  // own, so that adding a depth moves none of the lists lent out.
  std::vector<std::unique_ptr<std::vector<Argument>>> argumentLists_;
  size_t callDepth_ = 0;
};

}  // namespace kelvoran::host
