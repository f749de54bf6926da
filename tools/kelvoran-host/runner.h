// Running a checked program against the library: job control, calls and
// their results, `print`, the snapshot statements, and the blocks run once
// for each row of their files. What the checker settled (which function a
// call makes, where a column stands, that a block's file has its columns)
// is not looked at again.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "library_session.h"
#include "program.h"
#include "row_scope.h"
#include "snapshot_statements.h"

namespace kelvoran::host {

struct RunOptions {
  bool quiet = false;                    // only `print` and `dump` write
  std::filesystem::path dataDirectory;   // where relative CSV paths start
  std::filesystem::path filesDirectory;  // where `write` and `read` start
  // When set, a run polls it before each statement and each CSV row, and
  // stops with a script error once it is true (Ctrl-C at a terminal).
  const std::atomic<bool> *stopRequested = nullptr;
  bool escapeControls = false;  // `print` shows controls escaped (a terminal)
  // Where trace lines go (calls, jobs, snapshot statements); with none, the
  // report's own stream, in order with `print` and `dump`. The playground
  // gives them a stream of their own, so that its page knows them apart.
  std::ostream *traceOut = nullptr;
};

class Runner {
 public:
  Runner(LibrarySession &library, std::ostream &out, const RunOptions &options)
      : library_(library),
        out_(out),
        traceOut_(options.traceOut ? *options.traceOut : out),
        trace_(!options.quiet),
        escapeControls_(options.escapeControls),
        stopRequested_(options.stopRequested),
        snapshots_(library, out, traceOut_, jobs_, options.filesDirectory) {}

  // Starts job 1, the job of a script until it says otherwise.
  void Begin();

  // Runs a program in order; false, with *error set, at the first script
  // error (a field that is not a number, a row that cannot be read, a file
  // that cannot be written or read, a snapshot that was not made).
  bool Run(Program &program, ScriptError *error);

  // Ends every job the host started and still has open, then terminates.
  // Also when nothing has begun.
  void Finish();

  // The snapshots made so far, for the check of the statements after.
  std::set<std::string> SnapshotNames() const { return snapshots_.Names(); }
  // Whether `private folder` has run: relative paths of write and read then
  // start in its folder.
  bool UsesPrivateFolder() const { return snapshots_.UsesPrivateFolder(); }

  // The saves and restores refused so far, or merged in part.
  const StateFailures &FailedStates() const { return snapshots_.Failures(); }

 private:
  // True, with the error set at `at`, once the run has been asked to stop.
  bool StopRequested(Location at, ScriptError *error) const {
    return stopRequested_ != nullptr &&
           stopRequested_->load(std::memory_order_relaxed) &&
           Stopped(at, error);
  }
  static bool Stopped(Location at, ScriptError *error);
  bool RunSteps(std::vector<Step> &steps, ScriptError *error);
  bool RunStep(Step &step, ScriptError *error);
  bool RunPrint(const BoundExpression &items, ScriptError *error);
  bool RunBlock(const Statement &statement, BoundBlock &block, bool trace,
                ScriptError *error);
  bool RunRows(const Statement &statement, BoundBlock &block,
               const ArgumentText &whereValue, Row &row, ScriptError *error);
  void StartJob(uint32_t job);
  void EndJob(uint32_t job);
  void RunJobStatement(const Statement &statement, bool trace);

  bool Evaluate(BoundCall &call, bool trace, CallOutcome *outcome,
                ScriptError *error);
  void WriteCallLine(const std::string &call, const Function &function,
                     const CallOutcome &outcome);
  bool EvaluateArgument(const BoundExpression &expression, ValueType type,
                        bool trace, ParamValue *value, ArgumentText *text,
                        CallOutcome *inner, ScriptError *error);
  bool EvaluateNumber(const BoundTerm &term, bool trace, double *value,
                      CallOutcome *inner, ScriptError *error);
  bool EvaluateArithmetic(const BoundTerm &term, bool trace, double *value,
                          CallOutcome *inner, ScriptError *error);
  bool AppendTextOrField(const BoundTerm &term, ArgumentText *text,
                         ScriptError *error);
  bool EvaluateText(const BoundExpression &expression, bool trace,
                    ArgumentText *text, CallOutcome *inner, ScriptError *error);
  bool PrintItem(const BoundTerm &item, std::string *text, ScriptError *error);
  std::string_view Field(const BoundTerm &column) const {
    return rows_[column.column.depth]->Field(column.column.index);
  }
  bool FieldNumber(const BoundTerm &column, double *value, ScriptError *error);

  LibrarySession &library_;
  std::ostream &out_;
  std::ostream &traceOut_;
  bool trace_;
  bool escapeControls_;
  const std::atomic<bool> *stopRequested_;
  Jobs jobs_;
  SnapshotStatements snapshots_;
  std::vector<Row *> rows_;  // the current row of each open block
  // The outcome of a call statement, kept with its texts' memory from one
  // call to the next.
  CallOutcome callOutcome_;
};

}  // namespace kelvoran::host
