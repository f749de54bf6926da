// The checker: one walk over the statements in the order they would run,
// each fault reported where it is written, each thing found kept in the
// program so that the runner need not look for it again.
#include "checker.h"

#include <map>

#include "files_folder.h"
#include "input_file.h"
#include "snapshot_statements.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

bool Fail(ScriptError *error, Location at, std::string message) {
  *error = {at, std::move(message)};
  return false;
}

std::string ArgumentPlace(size_t index, const Function &function) {
  return "argument " + std::to_string(index + 1) + " of " +
         function.signature.name + " is a " +
         TypeName(function.signature.parameters[index]);
}

bool BindColumns(BoundExpression &expression,
                 std::span<const RowSource *const> blocks, ScriptError *error);

// Binds every {column} in the term, among its operands and among the
// arguments of its calls, left to right, to the innermost open block that
// has it.
bool BindTermColumns(BoundTerm &bound, std::span<const RowSource *const> blocks,
                     ScriptError *error) {
  const Term &term = *bound.term;
  if (term.kind == TermKind::kCall) {
    for (BoundExpression &argument : bound.call->arguments)
      if (!BindColumns(argument, blocks, error)) return false;
  }
  for (BoundTerm &operand : bound.operands)
    if (!BindTermColumns(operand, blocks, error)) return false;
  if (term.kind != TermKind::kColumn) return true;
  std::optional<ColumnPlace> place = FindColumn(blocks, term.text);
  if (place) {
    bound.column = *place;
    return true;
  }
  if (blocks.empty())  // the parser allows columns only inside blocks
    return Fail(error, term.at, "{column} outside a \"for each row\" block");
  return Fail(error, term.at, NoColumnMessage(blocks, term.text));
}

bool BindColumns(BoundExpression &expression,
                 std::span<const RowSource *const> blocks, ScriptError *error) {
  for (BoundTerm &bound : expression.terms)
    if (!BindTermColumns(bound, blocks, error)) return false;
  return true;
}

// A term as written, and its operands, not yet bound to anything.
BoundTerm Unbound(const Term &term) {
  BoundTerm bound;
  bound.term = &term;
  bound.kind = term.kind;
  bound.operands.reserve(term.operands.size());
  for (const Term &operand : term.operands)
    bound.operands.push_back(Unbound(operand));
  return bound;
}

BoundExpression Unbound(const Expression &expression) {
  BoundExpression bound;
  bound.terms.reserve(expression.terms.size());
  for (const Term &term : expression.terms)
    bound.terms.push_back(Unbound(term));
  return bound;
}

bool IsArithmetic(TermKind kind) {
  return kind == TermKind::kArithmetic || kind == TermKind::kNegation;
}

}  // namespace

// What the check knows at a statement: the snapshots made before it and
// the statements that made them, and the blocks open around it.
struct Checker::State {
  std::set<std::string> snapshots;
  std::map<std::string, const Statement *> makers;
  std::vector<const RowSource *> blocks;  // outermost first
  bool privateFolder = false;  // after `private folder`: --files not used
};

bool Checker::Check(std::span<const Statement> statements,
                    const std::set<std::string> &madeBefore, Program *program,
                    ScriptError *error, bool privateFolderBefore) const {
  State state;
  state.snapshots = madeBefore;
  state.privateFolder = privateFolderBefore;
  program->steps.clear();
  return CheckStatements(statements, state, &program->steps, error);
}

bool Checker::CheckStatements(std::span<const Statement> statements,
                              State &state, std::vector<Step> *steps,
                              ScriptError *error) const {
  steps->resize(statements.size());
  for (size_t i = 0; i < statements.size(); ++i)
    if (!CheckStatement(statements[i], state, &(*steps)[i], error))
      return false;
  return true;
}

bool Checker::CheckStatement(const Statement &statement, State &state,
                             Step *step, ScriptError *error) const {
  step->statement = &statement;
  switch (statement.kind) {
    case StatementKind::kCall:
      if (!CheckCall(statement.call, &step->call, error)) return false;
      for (BoundExpression &argument : step->call.arguments)
        if (!BindColumns(argument, state.blocks, error)) return false;
      return true;
    case StatementKind::kPrint:
      return CheckPrint(statement.items, state, &step->items, error);
    case StatementKind::kRead:
      if (!CheckFilesFolder(statement, state, error)) return false;
      [[fallthrough]];
    case StatementKind::kSave:
      state.snapshots.insert(statement.snapshot.text);
      state.makers[statement.snapshot.text] = &statement;
      return true;
    case StatementKind::kWrite:
      return CheckSnapshotMade(statement, state, step, error) &&
             CheckFilesFolder(statement, state, error);
    case StatementKind::kRestore:
    case StatementKind::kDump:
      return CheckSnapshotMade(statement, state, step, error);
    case StatementKind::kForEach:
      return CheckBlock(statement, state, step, error);
    case StatementKind::kPrivateFolder:
      state.privateFolder = true;
      return true;
    case StatementKind::kStart:
    case StatementKind::kEnd:
    case StatementKind::kJob:
    case StatementKind::kTrace:
      return true;  // a job number or a setting: the parser checked it
  }
  return true;
}

bool Checker::CheckPrint(const Expression &items, const State &state,
                         BoundExpression *bound, ScriptError *error) const {
  *bound = Unbound(items);
  for (BoundTerm &term : bound->terms) {
    if (term.term->kind == TermKind::kNull)
      return Fail(error, term.term->at, "null has no text to print");
    if (IsArithmetic(term.kind) ? !CheckArithmetic(&term, error)
                                : !BindCallTerm(*term.term, &term, error))
      return false;
    if (term.term->format.precision >= 0 && !CheckPrecision(term, error))
      return false;
  }
  return BindColumns(*bound, state.blocks, error);
}

// A precision (:.P) lays out a number: a text, or a call that gives one,
// cannot take it.
bool Checker::CheckPrecision(const BoundTerm &item, ScriptError *error) const {
  const Term &term = *item.term;
  if (term.kind == TermKind::kText)
    return Fail(error, term.at,
                "a precision (:.P) lays out a number, not a text");
  if (term.kind != TermKind::kCall) return true;
  ValueType given = item.call->function->signature.result;
  if (given == ValueType::kNumber) return true;
  return Fail(error, term.at,
              "a precision (:.P) lays out a number, but " + term.call->name +
                  " gives a " + TypeName(given));
}

// The where value checked and its columns bound in the blocks around; the
// block's file opened and its header read, its where column found; the
// body checked within it.
bool Checker::CheckBlock(const Statement &block, State &state, Step *step,
                         ScriptError *error) const {
  step->block = std::make_unique<BoundBlock>();
  BoundBlock &bound = *step->block;
  if (block.where &&
      (!CheckWhereValue(block.where->value, &bound.whereValue, error) ||
       !BindColumns(bound.whereValue, state.blocks, error)))
    return false;
  RowSource &rows = bound.rows;
  if (!rows.Open(block.file.text, ResolvePath(dataDirectory_, block.file.text),
                 block.file.at, error))
    return false;
  if (block.where) {
    const Written &column = block.where->column;
    bound.whereColumn = rows.Find(column.text);
    const RowSource *own = &rows;
    if (!bound.whereColumn)
      return Fail(error, column.at, NoColumnMessage({&own, 1}, column.text));
  }
  state.blocks.push_back(&rows);
  bool checked = CheckStatements(block.body, state, &bound.body, error);
  state.blocks.pop_back();
  return checked;
}

// Texts, columns and calls that give a String.
bool Checker::CheckWhereValue(const Expression &value, BoundExpression *bound,
                              ScriptError *error) const {
  *bound = Unbound(value);
  for (BoundTerm &term : bound->terms) {
    const Term &written = *term.term;
    if (written.kind == TermKind::kText || written.kind == TermKind::kColumn)
      continue;
    // A number written bare is most likely a text without its quotes, as
    // a bare word is.
    if (written.kind == TermKind::kNumber)
      return Fail(
          error, written.at,
          "texts are written in double quotes: " + QuoteText(written.text));
    if (written.kind != TermKind::kCall)
      return Fail(error, written.at, "the where value must be text");
    if (!BindCallTerm(written, &term, error)) return false;
    ValueType given = term.call->function->signature.result;
    if (given != ValueType::kString)
      return Fail(error, written.at,
                  "the where value must be text, but " + written.call->name +
                      " gives a " + TypeName(given));
  }
  return true;
}

bool Checker::CheckSnapshotMade(const Statement &statement, const State &state,
                                Step *step, ScriptError *error) const {
  const Written &snapshot = statement.snapshot;
  auto maker = state.makers.find(snapshot.text);
  if (maker != state.makers.end()) step->maker = maker->second;
  if (state.snapshots.count(snapshot.text) > 0) return true;
  return Fail(error, snapshot.at,
              NoSnapshotMessage(snapshot.text,
                                "no statement before this one makes it "
                                "(\"save as\" or \"read ... as\")"));
}

// The folder of a write's or read's relative path, as --files names it, or
// the working folder: one that exists, for a write one that this process
// may write in, and one where nobody but the user and root can put a file
// (FilesFolderProblem). After `private folder` the run's own folder stands
// in for it, made when that statement runs.
bool Checker::CheckFilesFolder(const Statement &statement, const State &state,
                               ScriptError *error) const {
  if (state.privateFolder ||
      std::filesystem::path(statement.file.text).is_absolute())
    return true;
  std::string problem;
  std::error_code failure;
  std::filesystem::path folder = filesDirectory_.empty()
                                     ? std::filesystem::current_path(failure)
                                     : filesDirectory_;
  if (!FolderIsUsable(folder, statement.kind == StatementKind::kWrite,
                      &problem))
    return Fail(error, statement.file.at,
                (filesDirectory_.empty() ? "the working folder "
                                         : "the files folder ") +
                    QuoteText(folder.string()) +
                    (filesDirectory_.empty() ? " " : " (--files) ") + problem);
  problem = FilesFolderProblem(filesDirectory_);
  return problem.empty() || Fail(error, statement.file.at, problem);
}

// A term that is a call: the call checked and bound. Other terms need
// nothing here.
bool Checker::BindCallTerm(const Term &term, BoundTerm *bound,
                           ScriptError *error) const {
  if (term.kind != TermKind::kCall) return true;
  bound->call = std::make_unique<BoundCall>();
  return CheckCall(*term.call, bound->call.get(), error);
}

bool Checker::CheckCall(const Call &call, BoundCall *bound,
                        ScriptError *error) const {
  bound->call = &call;
  const Function *function = FindFunction(functions_, call.name);
  if (function == nullptr)
    return Fail(error, call.at, NoFunctionNamed(functions_, call.name));
  bound->function = function;
  size_t parameters = function->signature.parameters.size();
  if (call.arguments.size() > parameters)
    return Fail(error, call.arguments[parameters].at,
                call.name + " takes at most " + std::to_string(parameters) +
                    (parameters == 1 ? " argument" : " arguments"));
  bound->arguments.resize(call.arguments.size());
  for (size_t i = 0; i < call.arguments.size(); ++i)
    if (!CheckArgument(call.arguments[i], i, *function, &bound->arguments[i],
                       error))
      return false;
  return true;
}

// A Number is one number, one column or one call that gives a Number; a
// String is null alone, or texts, columns and calls that give a String,
// joined by "&".
bool Checker::CheckArgument(const Expression &argument, size_t index,
                            const Function &function, BoundExpression *bound,
                            ScriptError *error) const {
  *bound = Unbound(argument);
  const Term &first = argument.terms.front();
  if (function.signature.parameters[index] == ValueType::kNumber) {
    if (argument.terms.size() > 1)
      return Fail(error, argument.terms[1].at,
                  ArgumentPlace(index, function) + ": \"&\" joins texts");
    if (first.kind == TermKind::kNumber || first.kind == TermKind::kColumn)
      return true;
    if (first.kind == TermKind::kCall)
      return CheckInnerCall(first, index, function, &bound->terms[0], error);
    if (IsArithmetic(first.kind))
      return CheckArithmetic(&bound->terms[0], error);
    return Fail(
        error, first.at,
        ArgumentPlace(index, function) +
            (first.kind == TermKind::kNull ? ", not null" : ", not a text"));
  }
  if (first.kind == TermKind::kNull && argument.terms.size() == 1) return true;
  for (size_t i = 0; i < argument.terms.size(); ++i) {
    const Term &term = argument.terms[i];
    if (term.kind == TermKind::kText || term.kind == TermKind::kColumn)
      continue;
    if (term.kind == TermKind::kCall) {
      if (!CheckInnerCall(term, index, function, &bound->terms[i], error))
        return false;
      continue;
    }
    return Fail(error, term.at,
                ArgumentPlace(index, function) +
                    (term.kind == TermKind::kNull ? ": null cannot be joined"
                                                  : ", not a number"));
  }
  return true;
}

// Arithmetic: each operand a number, a column (read as a number), a call
// that gives a Number, or arithmetic itself; a text or null is refused
// where it stands.
bool Checker::CheckArithmetic(BoundTerm *bound, ScriptError *error) const {
  for (BoundTerm &operand : bound->operands) {
    const Term &term = *operand.term;
    switch (term.kind) {
      case TermKind::kNumber:
      case TermKind::kColumn:
        continue;
      case TermKind::kArithmetic:
      case TermKind::kNegation:
        if (!CheckArithmetic(&operand, error)) return false;
        continue;
      case TermKind::kCall: {
        if (!BindCallTerm(term, &operand, error)) return false;
        ValueType given = operand.call->function->signature.result;
        if (given == ValueType::kNumber) continue;
        return Fail(error, term.at,
                    "arithmetic takes numbers, but " + term.call->name +
                        " gives a " + TypeName(given));
      }
      case TermKind::kText:
        return Fail(error, term.at, "arithmetic takes numbers, not a text");
      case TermKind::kNull:
        return Fail(error, term.at, "arithmetic takes numbers, not null");
    }
  }
  return true;
}

// A call standing as argument `index` of `function`: itself checked, and
// giving the type of that parameter.
bool Checker::CheckInnerCall(const Term &term, size_t index,
                             const Function &function, BoundTerm *bound,
                             ScriptError *error) const {
  if (!BindCallTerm(term, bound, error)) return false;
  ValueType given = bound->call->function->signature.result;
  if (given == function.signature.parameters[index]) return true;
  return Fail(error, term.at,
              ArgumentPlace(index, function) + ", but " + term.call->name +
                  " gives a " + TypeName(given));
}

}  // namespace kelvoran::host
