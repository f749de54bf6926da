// Checks a parsed report script before any of it runs and resolves it into
// a program: every call against the library's functions (the name, the
// number of arguments and their types); every block's CSV file, opened and
// its header read, with the columns that the block and its body read; and
// every snapshot a statement uses, made before it by an earlier statement
// or an earlier run; and the folder that write and read use.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "library_session.h"
#include "program.h"
#include "script.h"

namespace kelvoran::host {

class Checker {
 public:
  // `functions`: the library's; `dataDirectory`: where relative CSV paths
  // start; `filesDirectory`: where relative paths of write and read start.
  Checker(const std::vector<Function> &functions,
          std::filesystem::path dataDirectory,
          std::filesystem::path filesDirectory)
      : functions_(functions),
        dataDirectory_(std::move(dataDirectory)),
        filesDirectory_(std::move(filesDirectory)) {}

  // Resolves the statements into *program, given the snapshots that
  // earlier runs made and whether one of them ran `private folder` (whose
  // folder write and read then use). False at the first fault, with
  // *error.
  bool Check(std::span<const Statement> statements,
             const std::set<std::string> &madeBefore, Program *program,
             ScriptError *error, bool privateFolderBefore = false) const;

 private:
  struct State;

  bool CheckStatements(std::span<const Statement> statements, State &state,
                       std::vector<Step> *steps, ScriptError *error) const;
  bool CheckStatement(const Statement &statement, State &state, Step *step,
                      ScriptError *error) const;
  bool CheckPrint(const Expression &items, const State &state,
                  BoundExpression *bound, ScriptError *error) const;
  bool CheckPrecision(const BoundTerm &item, ScriptError *error) const;
  bool CheckBlock(const Statement &block, State &state, Step *step,
                  ScriptError *error) const;
  bool CheckWhereValue(const Expression &value, BoundExpression *bound,
                       ScriptError *error) const;
  bool CheckSnapshotMade(const Statement &statement, const State &state,
                         Step *step, ScriptError *error) const;
  bool CheckFilesFolder(const Statement &statement, const State &state,
                        ScriptError *error) const;
  bool CheckCall(const Call &call, BoundCall *bound, ScriptError *error) const;
  bool CheckArgument(const Expression &argument, size_t index,
                     const Function &function, BoundExpression *bound,
                     ScriptError *error) const;
  bool CheckInnerCall(const Term &term, size_t index, const Function &function,
                      BoundTerm *bound, ScriptError *error) const;
  bool BindCallTerm(const Term &term, BoundTerm *bound,
                    ScriptError *error) const;
  bool CheckArithmetic(BoundTerm *bound, ScriptError *error) const;

  const std::vector<Function> &functions_;
  std::filesystem::path dataDirectory_;
  std::filesystem::path filesDirectory_;
};

}  // namespace kelvoran::host
