// The interpreter: statements run in order in the current job, each call
// through the definition table's entry point, each result written as the
// call's line unless the run is quiet.
#include "interpreter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "csv_reader.h"
#include "script_parser.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

bool Fail(ParseError *error, Location at, std::string message) {
  *error = {at, std::move(message)};
  return false;
}

bool Contains(const std::vector<uint32_t> &jobs, uint32_t job) {
  return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
}

// "! failed (result 1)", with the reason when there is one.
std::string StateFailure(int32_t result, const std::string &reason) {
  return "! failed (result " + std::to_string(result) + ")" +
         (reason.empty() ? "" : ": " + reason);
}

// A null argument is written as the bare word null and a text in quotes, so an absent text and an
// empty one look different in the trace.
std::string Render(const std::string &name,
                   const std::vector<Argument> &arguments) {
  std::string text = name + "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Argument &argument = arguments[i];
    if (i > 0) text += ", ";
    if (argument.type == ValueType::kNumber)
      text += FormatNumber(argument.number);
    else
      text += argument.absent ? "null" : QuoteText(argument.text);
  }
  return text + ")";
}

// "! message (error N)" and the like, for a call that did not succeed.
std::string FailureText(const CallOutcome &outcome) {
  switch (outcome.status) {
    case KELVORAN_STATUS_FAILED:
      return "! " + outcome.message + " (error " +
             std::to_string(outcome.errorCode) + ")";
    case KELVORAN_STATUS_OUT_OF_MEMORY:
      return "! out of memory (status 1)";
    case KELVORAN_STATUS_MISSING_PARAMETER:
      return "! missing parameter (status 6)";
    default:
      return "! unknown status " + std::to_string(outcome.status);
  }
}

// `index` counts from 0 and must be that of an existing parameter; the message counts from 1, so
// index 1 gives "argument 2 of ...".
std::string ArgumentPlace(size_t index, const Function &function) {
  return "argument " + std::to_string(index + 1) + " of " +
         function.signature.name + " is a " +
         TypeName(function.signature.parameters[index]);
}

// Every column term that a block's own statements read in its scope: the
// body's calls and prints, and the where values of the blocks inside it.
void CollectColumns(const Expression &expression,
                    std::vector<const Term *> *columns) {
  // Columns may stand inside the arguments of a call at any depth, hence the recursion. The
  // pointers lead into the parsed statements and hold only as long as those do.
  for (const Term &term : expression.terms) {
    if (term.kind == TermKind::kColumn) columns->push_back(&term);
    if (term.kind == TermKind::kCall)
      for (const Expression &argument : term.call->arguments)
        CollectColumns(argument, columns);
  }
}

void CollectColumns(const std::vector<Statement> &body,
                    std::vector<const Term *> *columns) {
  // A nested block's own body is not entered: its columns may belong to the file of that block,
  // which has no scope yet. They are checked when that block is opened.
  for (const Statement &statement : body) {
    for (const Expression &argument : statement.call.arguments)
      CollectColumns(argument, columns);
    CollectColumns(statement.expression, columns);
  }
}

bool HasColumn(const std::vector<std::string> &header,
               const std::string &column) {
  return std::find(header.begin(), header.end(), column) != header.end();
}

// "\"rows.csv\": line 4: ...", a fault found in a block's file.
std::string InFile(const std::string &path, const std::string &problem) {
  return QuoteText(path) + ": " + problem;
}

std::string ColumnList(const std::vector<std::string> &header) {
  std::string list;
  for (const std::string &column : header)
    list += (list.empty() ? "" : ", ") + QuoteText(column);
  return list;
}

}  // namespace

// ---- Checking against the library ---------------------------------------

bool Interpreter::Check(const std::vector<Statement> &statements,
                        ParseError *error) const {
  // Snapshots made by statements that ran earlier count as made, so a later batch of statements
  // may restore, write or dump them.
  CheckState state;
  for (const auto &made : snapshots_) state.snapshots.insert(made.first);
  return CheckStatements(statements, state, error);
}

bool Interpreter::CheckStatements(const std::vector<Statement> &statements,
                                  CheckState &state, ParseError *error) const {
  // The order matters: each save or read adds its name to the state, and a restore, write or dump
  // accepts only names added before it.
  for (const Statement &statement : statements)
    if (!CheckStatement(statement, state, error)) return false;
  return true;
}

bool Interpreter::CheckStatement(const Statement &statement, CheckState &state,
                                 ParseError *error) const {
  switch (statement.kind) {
    case StatementKind::kCall:
      return CheckCall(statement.call, error) &&
             CheckColumnsIn(statement.call.arguments, state.scopes, error);
    case StatementKind::kPrint:
      for (const Term &term : statement.expression.terms) {
        if (term.kind == TermKind::kNull)
          return Fail(error, term.at, "null has no text to print");
        // Any result type will do for an item of print, so only the call itself is checked, not
        // what it gives.
        if (term.kind == TermKind::kCall && !CheckCall(*term.call, error))
          return false;
      }
      return CheckColumnsIn({&statement.expression, 1}, state.scopes, error);
    case StatementKind::kSave:
    case StatementKind::kRead:
      // This notes that a statement names the snapshot, not that it will exist: a save may fail
      // when it runs, and a block may have no rows. FindSnapshot therefore looks again during the
      // run.
      state.snapshots.insert(statement.name);
      return true;
    case StatementKind::kRestore:
    case StatementKind::kWrite:
    case StatementKind::kDump:
      return CheckSnapshotMade(statement, state, error);
    case StatementKind::kForEach:
      // The where value is checked before CheckBlock adds the block's scope, so its columns are
      // looked up in the outer blocks. The run does the same: RunForEach evaluates it before it
      // opens the scope.
      if (!CheckWhereValue(statement.expression, error)) return false;
      return CheckColumnsIn({&statement.expression, 1}, state.scopes, error) &&
             CheckBlock(statement, state, error);
    default:
      return true;
  }
}

// Texts, columns and calls that give a String.
bool Interpreter::CheckWhereValue(const Expression &value,
                                  ParseError *error) const {
  // A block without terms in its expression passes, as there is nothing to look at.
  for (const Term &term : value.terms) {
    if (term.kind == TermKind::kText || term.kind == TermKind::kColumn)
      continue;
    if (term.kind != TermKind::kCall)
      return Fail(error, term.at, "the where value must be text");
    // This has to come before ResultType, which takes for granted that the library has the
    // function.
    if (!CheckCall(*term.call, error)) return false;
    ValueType given = ResultType(*term.call);
    if (given != ValueType::kString)
      return Fail(error, term.at,
                  "the where value must be text, but " + term.call->name +
                      " gives a " + TypeName(given));
  }
  return true;
}

// A block's file opened and its header read, its where column and the
// columns of its body found; the body checked within its scope.
bool Interpreter::CheckBlock(const Statement &block, CheckState &state,
                             ParseError *error) const {
  // The file is opened for its header alone and closed again on return. RunForEach opens it anew
  // and repeats the header's checks, as the file may have changed by then.
  std::ifstream file;
  if (!OpenBlockFile(block, &file, error)) return false;
  CsvReader reader(file);
  Scope scope;
  if (!ReadHeader(block, reader, &scope, error)) return false;
  // The where column must be in this block's own file, so only this scope is searched and named in
  // the message; a column of an outer block does not count.
  if (block.hasWhere && !HasColumn(scope.header, block.name))
    return Fail(error, block.nameAt, NoColumn({&scope, 1}, block.name));
  state.scopes.push_back(std::move(scope));
  bool checked = CheckStatements(block.body, state, error);
  // The scope goes whether or not the body passed, so the statements after the block do not see
  // its columns.
  state.scopes.pop_back();
  return checked;
}

bool Interpreter::CheckSnapshotMade(const Statement &statement,
                                    const CheckState &state,
                                    ParseError *error) const {
  if (state.snapshots.count(statement.name) > 0) return true;
  return Fail(error, statement.nameAt,
              "no snapshot named \"" + statement.name +
                  "\": no statement before this one makes it (\"save as\" "
                  "or \"read ... as\")");
}

// Checks the calls among the arguments too, through CheckArgument and CheckInnerCall, to any
// depth. Too many arguments are an error here, while too few pass.
bool Interpreter::CheckCall(const Call &call, ParseError *error) const {
  const Function *function = library_.Find(call.name);
  if (function == nullptr)
    return Fail(error, call.at, library_.NoFunctionNamed(call.name));
  size_t parameters = function->signature.parameters.size();
  // The error is placed at the first argument too many: with 2 parameters and 3 arguments that is
  // arguments[2].
  if (call.arguments.size() > parameters)
    return Fail(error, call.arguments[parameters].at,
                call.name + " takes at most " + std::to_string(parameters) +
                    (parameters == 1 ? " argument" : " arguments"));
  for (size_t i = 0; i < call.arguments.size(); ++i)
    if (!CheckArgument(call.arguments[i], i, *function, error)) return false;
  return true;
}

// A Number is one number, one column or one call that gives a Number; a
// String is null alone, or texts, columns and calls that give a String,
// joined by "&".
bool Interpreter::CheckArgument(const Expression &argument, size_t index,
                                const Function &function,
                                ParseError *error) const {
  // Relies on every argument having at least one term; front() of an empty list would be
  // undefined.
  const Term &first = argument.terms.front();
  if (function.signature.parameters[index] == ValueType::kNumber) {
    if (argument.terms.size() > 1)
      return Fail(error, argument.terms[1].at,
                  ArgumentPlace(index, function) + ": \"&\" joins texts");
    // A column is accepted whatever its rows hold, since no row is read during the check.
    // FieldNumber tests each field when it is used and reports one that is not a number.
    if (first.kind == TermKind::kNumber || first.kind == TermKind::kColumn)
      return true;
    if (first.kind == TermKind::kCall)
      return CheckInnerCall(first, index, function, error);
    return Fail(
        error, first.at,
        ArgumentPlace(index, function) +
            (first.kind == TermKind::kNull ? ", not null" : ", not a text"));
  }
  // An absent text cannot be part of a longer one, so null is taken only as the sole term; in a
  // joined text it falls through to the error below.
  if (first.kind == TermKind::kNull && argument.terms.size() == 1) return true;
  for (const Term &term : argument.terms) {
    if (term.kind == TermKind::kText || term.kind == TermKind::kColumn)
      continue;
    if (term.kind == TermKind::kCall) {
      if (!CheckInnerCall(term, index, function, error)) return false;
      continue;
    }
    // Texts, columns and calls are dealt with above, so the term is a null or a number here.
    return Fail(error, term.at,
                ArgumentPlace(index, function) +
                    (term.kind == TermKind::kNull ? ": null cannot be joined"
                                                  : ", not a number"));
  }
  return true;
}

// A call standing as argument `index` of `function`: itself checked, and
// giving the type of that parameter.
bool Interpreter::CheckInnerCall(const Term &term, size_t index,
                                 const Function &function,
                                 ParseError *error) const {
  // Checked first, so that ResultType can rely on the function's existence.
  if (!CheckCall(*term.call, error)) return false;
  ValueType given = ResultType(*term.call);
  if (given == function.signature.parameters[index]) return true;
  return Fail(error, term.at,
              ArgumentPlace(index, function) + ", but " + term.call->name +
                  " gives a " + TypeName(given));
}

// The result type of a call that CheckCall has accepted.
ValueType Interpreter::ResultType(const Call &call) const {
  // Find's answer is used without a test, so a name that has not passed CheckCall must not come
  // here.
  return library_.Find(call.name)->signature.result;
}

// ---- Running -------------------------------------------------------------

void Interpreter::Begin() { StartJob(1); }

void Interpreter::Finish() {
  // The library is called directly: the interpreter's own EndJob would erase from started_ while
  // this loop walks through it. The jobs still open are ended before the library is terminated.
  for (uint32_t job : started_) library_.EndJob(job);
  started_.clear();
  library_.Terminate();
}

void Interpreter::StartJob(uint32_t job) {
  library_.StartJob(job);
  // A job stands in started_ once however often it is started, so Finish ends it once. Taking it
  // out of ended_ keeps it in one list at most, and JobProblem then describes its latest state.
  if (!Contains(started_, job)) started_.push_back(job);
  std::erase(ended_, job);
}

void Interpreter::EndJob(uint32_t job) {
  library_.EndJob(job);
  std::erase(started_, job);
  // Remembered so that a later save or restore can say "was ended" rather than "was never
  // started".
  if (!Contains(ended_, job)) ended_.push_back(job);
}

// Why a save or restore in the job cannot work, when the host knows.
std::string Interpreter::JobProblem(uint32_t job) const {
  if (Contains(started_, job)) return "";
  return "job " + std::to_string(job) +
         (Contains(ended_, job) ? " was ended" : " was never started");
}

bool Interpreter::Run(const std::vector<Statement> &statements,
                      ParseError *error) {
  // The request to stop is looked at before each statement, also inside blocks, whose bodies run
  // through here; a statement already begun is not cut short by this test.
  for (const Statement &statement : statements)
    if (StopRequested(statement.at, error) || !RunStatement(statement, error))
      return false;
  return true;
}

// True, with the error set at `at`, once the run has been asked to stop.
bool Interpreter::StopRequested(Location at, ParseError *error) const {
  // Relaxed order is enough, as nothing else is read on the strength of the flag. Without a flag
  // the run cannot be stopped this way.
  if (options_.stopRequested == nullptr ||
      !options_.stopRequested->load(std::memory_order_relaxed))
    return false;
  Fail(error, at, "stopped by Ctrl-C");
  return true;
}

// False means a script error, which ends the run. A call, save or restore that the library refuses
// is shown as a line of output instead, and the run goes on.
bool Interpreter::RunStatement(const Statement &statement, ParseError *error) {
  switch (statement.kind) {
    case StatementKind::kCall:
      return RunCall(statement.call, error);
    case StatementKind::kPrint:
      return RunPrint(statement.expression, error);
    case StatementKind::kStart:
      StartJob(statement.job);
      return true;
    case StatementKind::kEnd:
      EndJob(statement.job);
      return true;
    case StatementKind::kJob:
      // The job need not have been started: that is found out only when it is used, and JobProblem
      // then supplies the reason for a failed save or restore.
      job_ = statement.job;
      return true;
    case StatementKind::kSave:
      RunSave(statement);
      return true;
    case StatementKind::kRestore:
      return RunRestore(statement, error);
    case StatementKind::kWrite:
      return RunWrite(statement, error);
    case StatementKind::kRead:
      return RunRead(statement, error);
    case StatementKind::kDump:
      return RunDump(statement, error);
    case StatementKind::kForEach:
      return RunForEach(statement, error);
    case StatementKind::kTrace:
      // Takes effect with the next statement. Prints and dumps are written in either setting.
      options_.quiet = !statement.on;
      return true;
  }
  return true;
}

Interpreter::ArgumentLease::ArgumentLease(Interpreter &owner) : owner_(owner) {
  // Argument lists are kept and reused by depth of nesting: in f(g(1)), f holds one list while g
  // takes the next. A new list is made only when the nesting goes deeper than before. The lists
  // are held by pointer, so that growing argumentLists_ does not move a list that an outer call is
  // still filling.
  if (owner_.argumentLists_.size() == owner_.callDepth_)
    owner_.argumentLists_.push_back(std::make_unique<std::vector<Argument>>());
  list_ = owner_.argumentLists_[owner_.callDepth_++].get();
}

bool Interpreter::RunCall(const Call &call, ParseError *error) {
  const Function *function;
  CallOutcome outcome;
  // The outcome is dropped here: a failed call has had its line written by Evaluate, and it does
  // not stop the script.
  return Evaluate(call, !options_.quiet, &function, &outcome, error);
}

// Makes a call: the calls among its arguments first, left to right, then
// the call itself with their results. When an inner call fails, no call is
// made after it: its outcome is this call's too. With `trace`, each call
// made writes its line. False only on a script error.
bool Interpreter::Evaluate(const Call &call, bool trace,
                           const Function **function, CallOutcome *outcome,
                           ParseError *error) {
  *function = library_.Find(call.name);
  // Check normally finds both cases before the run; testing again keeps a null function from being
  // used and parameters[i] below within its range. CheckCall gives false for either, with the
  // error set.
  if (*function == nullptr ||
      call.arguments.size() > (*function)->signature.parameters.size())
    return CheckCall(call, error);  // reports what is wrong
  const std::vector<ValueType> &parameters = (*function)->signature.parameters;
  ArgumentLease lease(*this);
  std::vector<Argument> &arguments = *lease.List();
  // The list may hold values of an earlier call at this depth, as resize does not clear what it
  // keeps. EvaluateArgument therefore sets whatever its type of argument needs.
  arguments.resize(call.arguments.size());
  outcome->status = KELVORAN_STATUS_SUCCESS;  // until an inner call fails
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    if (!EvaluateArgument(call.arguments[i], parameters[i], trace,
                          &arguments[i], outcome, error))
      return false;
    // True, because this is no script error: the caller sees the failure in *outcome. In f(g(1),
    // h(2)), when g fails, neither h nor f is called, and g's failure becomes the outcome of f.
    if (outcome->status != KELVORAN_STATUS_SUCCESS) return true;
  }
  // The call as written, before the library lower-cases its texts.
  std::string line;
  if (trace) line = Render(call.name, arguments);
  library_.Call(**function, arguments, job_, outcome);
  // Written after the call, and after the lines of the calls among its arguments: f(g(1)) shows
  // g's line first, then f's with g's result in place of the inner call.
  if (trace) WriteCallLine(line, **function, *outcome);
  return true;
}

void Interpreter::WriteCallLine(const std::string &call,
                                const Function &function,
                                const CallOutcome &outcome) {
  out_ << call << ' ';
  if (outcome.status != KELVORAN_STATUS_SUCCESS)
    out_ << FailureText(outcome) << '\n';
  else if (function.signature.result == ValueType::kNumber)
    out_ << "= " << FormatNumber(outcome.number) << '\n';
  else
    out_ << "= " << QuoteText(outcome.text) << '\n';
}

// An argument's value. *inner takes the outcome of each call among its
// terms; at one that fails the value is left unfinished.
bool Interpreter::EvaluateArgument(const Expression &expression, ValueType type,
                                   bool trace, Argument *argument,
                                   CallOutcome *inner, ParseError *error) {
  argument->type = type;
  const Term &first = expression.terms.front();
  if (type == ValueType::kNumber) {
    if (first.kind == TermKind::kNumber) {
      argument->number = first.number;
      return true;
    }
    // Checking has left one term for a Number: a number, a call or a column. What is neither of
    // the first two is therefore looked up as a column.
    if (first.kind != TermKind::kCall)
      return FieldNumber(first, &argument->number, error);
    const Function *function;
    if (!Evaluate(*first.call, trace, &function, inner, error)) return false;
    // After a failed inner call this number means nothing, but it is not used: Evaluate looks at
    // the status before it goes on.
    argument->number = inner->number;
    return true;
  }
  // For a null the text is left alone and may still be that of an earlier call, so `absent` has to
  // be looked at before `text`, as Render does.
  argument->absent = first.kind == TermKind::kNull;
  return argument->absent ||
         EvaluateText(expression, trace, &argument->text, inner, error);
}

// Texts, fields and the results of calls joined, left to right; *inner
// takes the outcome of each call, and a failure stops the joining.
bool Interpreter::EvaluateText(const Expression &expression, bool trace,
                               std::string *text, CallOutcome *inner,
                               ParseError *error) {
  // The string may be one that is used again from an earlier call; without this the new text would
  // be added to the old.
  text->clear();
  for (const Term &term : expression.terms) {
    if (term.kind == TermKind::kText) {
      *text += term.text;
    } else if (term.kind == TermKind::kCall) {
      const Function *function;
      if (!Evaluate(*term.call, trace, &function, inner, error)) return false;
      // True with a failed *inner and a text joined only so far: callers must look at the status
      // before they use *text.
      if (inner->status != KELVORAN_STATUS_SUCCESS) return true;
      *text += inner->text;
    } else {
      // Neither a text nor a call, so the term is taken as a column; the checks before the run
      // keep numbers and nulls out.
      const std::string *field;
      if (!Field(term, &field, error)) return false;
      *text += *field;
    }
  }
  return true;
}

bool Interpreter::RunPrint(const Expression &items, ParseError *error) {
  // The line is put together in full before it is written, so a script error in a later item
  // leaves no half line in the output. A library call that fails does not stop it: the failure's
  // words become that item's text.
  std::string line;
  for (const Term &term : items.terms) {
    std::string text;
    if (!PrintItem(term, &text, error)) return false;
    line += term.format.present ? Pad(std::move(text), term.format) : text;
  }
  out_ << line << '\n';
  return true;
}

// One item of `print`: a number in the shortest form or with the format's
// decimals, a text as it is, a call's result or its failure.
bool Interpreter::PrintItem(const Term &term, std::string *text,
                            ParseError *error) {
  // A negative precision stands for no decimals asked for; 0 is a real request and goes to
  // FormatFixed.
  auto number = [&](double value) {
    *text = term.format.precision >= 0
                ? FormatFixed(value, term.format.precision)
                : FormatNumber(value);
  };
  if (term.kind == TermKind::kText) {
    *text = term.text;
  } else if (term.kind == TermKind::kNumber) {
    number(term.number);
  } else if (term.kind == TermKind::kColumn) {
    const std::string *field;
    double value;
    // Without decimals a field is printed as the file has it, so "007" stays "007". With decimals
    // it has to be read as a number, and a field that is none is a script error.
    if (term.format.precision < 0) {
      if (!Field(term, &field, error)) return false;
      *text = *field;
    } else {
      if (!FieldNumber(term, &value, error)) return false;
      number(value);
    }
  } else if (term.kind == TermKind::kCall) {
    const Function *function;
    CallOutcome outcome;
    // Tracing is off for the call and the calls inside it: the printed line itself shows the
    // result, whatever the trace setting.
    if (!Evaluate(*term.call, false, &function, &outcome, error)) return false;
    if (outcome.status != KELVORAN_STATUS_SUCCESS)
      *text = FailureText(outcome);
    else if (function->signature.result == ValueType::kNumber)
      number(outcome.number);
    else
      *text = outcome.text;
  }
  return true;
}

// ---- Rows and columns ----------------------------------------------------

// The innermost scope whose header has the column, and the column's index.
const Interpreter::Scope *Interpreter::FindColumn(
    const std::vector<Scope> &scopes, const std::string &column,
    size_t *index) {
  // Searched from the innermost block outwards, so a column of an inner file hides one of the same
  // name in an outer file. The scope returned is an element of `scopes` and must not be kept once
  // that vector changes.
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
    auto found = std::find(scope->header.begin(), scope->header.end(), column);
    if (found != scope->header.end()) {
      *index = static_cast<size_t>(found - scope->header.begin());
      return &*scope;
    }
  }
  return nullptr;
}

// "\"rows.csv\" has no column \"nmae\"; its columns are ...", then the
// columns of the outer blocks' files, innermost first.
std::string Interpreter::NoColumn(std::span<const Scope> scopes,
                                  const std::string &column) {
  // Needs at least one scope; ColumnFound tests for none before it comes here.
  std::string message = QuoteText(scopes.back().file) + " has no column " +
                        QuoteText(column) + "; its columns are " +
                        ColumnList(scopes.back().header);
  // Starts below the innermost scope, which is named already, and counts down to 0: of three
  // scopes it adds number 1, then number 0; of a single one it adds nothing.
  for (size_t i = scopes.size() - 1; i-- > 0;)
    message += "; the outer " + QuoteText(scopes[i].file) + " has " +
               ColumnList(scopes[i].header);
  return message;
}

// True when a scope has the term's column; otherwise false with the error.
bool Interpreter::ColumnFound(const Term &term,
                              const std::vector<Scope> &scopes,
                              ParseError *error) {
  size_t index;
  // Only the answer counts here, not the place. During the run this also serves to word the error
  // when FindField has found nothing.
  if (FindColumn(scopes, term.text, &index) != nullptr) return true;
  if (scopes.empty())  // the parser allows columns only inside blocks
    return Fail(error, term.at, "{column} outside a \"for each row\" block");
  return Fail(error, term.at, NoColumn(scopes, term.text));
}

bool Interpreter::CheckColumnsIn(std::span<const Expression> expressions,
                                 const std::vector<Scope> &scopes,
                                 ParseError *error) {
  std::vector<const Term *> columns;
  for (const Expression &expression : expressions)
    CollectColumns(expression, &columns);
  // Stops at the first unknown column, in the order the terms were collected.
  for (const Term *term : columns)
    if (!ColumnFound(*term, scopes, error)) return false;
  return true;
}

// The field of the current row that a {column} names, and its block. The
// place is looked up once for each arrangement of open blocks.
const std::string *Interpreter::FindField(const Term &term,
                                          const Scope **owner) const {
  ColumnPlace &place = term.found;
  // While the same blocks stay open the place found before holds, so a body that runs for 1000
  // rows searches the headers for this term once unless a nested block opens or closes in between.
  if (place.blocksRun != blocksRun_) {
    size_t index;
    *owner = FindColumn(scopes_, term.text, &index);
    if (*owner == nullptr) return nullptr;
    // Set only after the column was found, so a failed search is not remembered as a place.
    place.blocksRun = blocksRun_;
    // Positions are kept rather than a pointer to the field, because each new row swaps in other
    // strings, while the scope and the column keep their numbers.
    place.scope = static_cast<uint32_t>(*owner - scopes_.data());
    place.index = static_cast<uint32_t>(index);
  }
  *owner = &scopes_[place.scope];
  return &(*owner)->fields[place.index];
}

void Interpreter::OpenScope(Scope scope) {
  // The new scope may make scopes_ move its elements, so references to outer scopes do not hold
  // across this call.
  scopes_.push_back(std::move(scope));
  NumberBlocks();
}

void Interpreter::CloseScope() {
  scopes_.pop_back();
  // Closing needs a new number as well: a place found while the inner block was open may name a
  // scope that is gone, or one that a later block has taken over.
  NumberBlocks();
}

// Every change of the open blocks gets a number of its own, in the whole
// process, so that no column place found before it is taken for one now.
void Interpreter::NumberBlocks() {
  // Terms keep their places between runs and may outlive an interpreter; a count kept in each
  // interpreter could reach the same number twice and make an old place look current.
  static uint64_t changes = 0;
  blocksRun_ = ++changes;
}

bool Interpreter::Field(const Term &term, const std::string **field,
                        ParseError *error) const {
  const Scope *owner;
  *field = FindField(term, &owner);
  // ColumnFound is asked only when nothing was found, and then gives false with the error worded.
  return *field != nullptr || ColumnFound(term, scopes_, error);
}

bool Interpreter::FieldNumber(const Term &term, double *value,
                              ParseError *error) const {
  const Scope *owner = nullptr;
  const std::string *field = FindField(term, &owner);
  if (field == nullptr) return ColumnFound(term, scopes_, error);
  // The field lies in the owner's row, so its distance from the first field is the column's index,
  // which the number's two lists share.
  size_t index = static_cast<size_t>(field - owner->fields.data());
  // A field is read as a number once for each row, however many terms use it; RunRows clears these
  // marks at every new row. A failed reading is not marked, as the error ends the run.
  if (owner->numberRead[index]) {
    *value = owner->numbers[index];
    return true;
  }
  NumberForm form = ReadNumber(*field, value);
  if (form == NumberForm::kNumber) {
    owner->numbers[index] = *value;
    owner->numberRead[index] = 1;
    return true;
  }
  return Fail(error, term.at,
              "column " + QuoteText(term.text) + " is " + NumberProblem(form) +
                  " on line " + std::to_string(owner->line) + " of " +
                  QuoteText(owner->file) + ": " + QuoteText(*field));
}

// Looks in the scopes now open, the block's own among them, so a wrong column is reported even
// when the file has no rows.
bool Interpreter::CheckColumns(const std::vector<Statement> &body,
                               ParseError *error) const {
  std::vector<const Term *> columns;
  CollectColumns(body, &columns);
  for (const Term *term : columns)
    if (!ColumnFound(*term, scopes_, error)) return false;
  return true;
}

bool Interpreter::OpenBlockFile(const Statement &block, std::ifstream *file,
                                ParseError *error) const {
  // Binary mode hands the bytes to the CSV reader unchanged, line ends included, on systems that
  // would otherwise translate them.
  file->open(Resolve(options_.dataDirectory, block.path), std::ios::binary);
  if (*file) return true;
  return Fail(
      error, block.pathAt,
      "cannot open " + QuoteText(block.path) + ": " + std::strerror(errno));
}

bool Interpreter::ReadHeader(const Statement &block, CsvReader &reader,
                             Scope *scope, ParseError *error) const {
  scope->file = block.path;
  CsvReader::Result header = reader.Next(&scope->header);
  // A header that cannot be read and a file without one are told apart, so that an empty file is
  // not reported as a faulty one.
  if (header == CsvReader::Result::kError)
    return Fail(error, block.pathAt, InFile(block.path, reader.Error()));
  if (header == CsvReader::Result::kEnd)
    return Fail(error, block.pathAt,
                QuoteText(block.path) + " has no header row");
  // Columns are found by name, first match first, so the second of two equal names could never be
  // reached.
  if (const std::string *twice = FirstRepeatedField(scope->header))
    return Fail(error, block.pathAt,
                InFile(block.path, "the header names the column " +
                                       QuoteText(*twice) + " twice"));
  // Gives each column a field before the first row, so that an index found in the header is valid
  // in `fields` too.
  scope->fields.resize(scope->header.size());
  return true;
}

bool Interpreter::RunForEach(const Statement &block, ParseError *error) {
  // Evaluated once, before the block's scope is opened: its calls are made once and not for each
  // row, and its columns are those of the outer blocks' current rows.
  std::string whereValue;
  // Only a call changes this outcome. With no where value, or one without calls, the test below
  // relies on the status that a new CallOutcome starts with.
  CallOutcome inner;
  if (block.hasWhere && !EvaluateText(block.expression, !options_.quiet,
                                      &whereValue, &inner, error))
    return false;
  // A call in the where value failed: its line says so, and no row runs.
  if (inner.status != KELVORAN_STATUS_SUCCESS) return true;
  std::ifstream file;
  if (!OpenBlockFile(block, &file, error)) return false;
  // The reader draws on `file`, so both stay in this function until RunRows is done.
  CsvReader reader(file);
  Scope scope;
  if (!ReadHeader(block, reader, &scope, error)) return false;
  OpenScope(std::move(scope));
  // The result is kept until the scope is closed, so a script error in a row does not leave the
  // block open.
  bool ran = RunRows(block, reader, whereValue, error);
  CloseScope();
  return ran;
}

bool Interpreter::RunRows(const Statement &block, CsvReader &reader,
                          const std::string &whereValue, ParseError *error) {
  const std::vector<std::string> &header = scopes_.back().header;
  // A copy, as `header` is a reference into scopes_, which nested blocks may move; `header` itself
  // is not used once rows run.
  const size_t columnCount = header.size();
  size_t whereColumn = 0;
  if (block.hasWhere) {
    // Looked up again although Check has done so, as the file was opened afresh and its header may
    // differ.
    auto found = std::find(header.begin(), header.end(), block.name);
    if (found == header.end())
      return Fail(error, block.nameAt,
                  NoColumn({&scopes_.back(), 1}, block.name));
    whereColumn = static_cast<size_t>(found - header.begin());
  }
  if (!CheckColumns(block.body, error)) return false;
  std::vector<std::string> fields;
  for (;;) {
    // Run looks for the request before each statement, but rows that the where value leaves out
    // run none; this test lets a long file be stopped there too.
    if (StopRequested(block.at, error)) return false;
    CsvReader::Result result = reader.Next(&fields);
    if (result == CsvReader::Result::kEnd) return true;
    if (result == CsvReader::Result::kError)
      return Fail(error, block.pathAt, InFile(block.path, reader.Error()));
    if (fields.size() != columnCount)
      return Fail(error, block.pathAt,
                  InFile(block.path,
                         "line " + std::to_string(reader.RecordLine()) +
                             " has " + std::to_string(fields.size()) +
                             (fields.size() == 1 ? " field" : " fields") +
                             ", the header " + std::to_string(columnCount)));
    // The texts are compared as they stand, so a field "1.0" does not match the value "1".
    if (block.hasWhere && fields[whereColumn] != whereValue) continue;
    // Blocks nested in the body push and pop above this scope, and may move
    // it: it is reached afresh through scopes_ at each row.
    Scope &row = scopes_.back();
    // Swapping hands the previous row's strings back to `fields` for the next reading instead of
    // copying each row.
    row.fields.swap(fields);
    row.line = reader.RecordLine();
    // Forgets the numbers read from the last row. Those in `numbers` may stay, as FieldNumber does
    // not use one until its mark is set again.
    row.numberRead.assign(columnCount, 0);
    row.numbers.resize(columnCount);
    if (!Run(block.body, error)) return false;
  }
}

// ---- Snapshots and files -------------------------------------------------

std::filesystem::path Interpreter::Resolve(const std::filesystem::path &base,
                                           const std::string &path) const {
  // A path "rows.csv" with the base "data" becomes "data/rows.csv"; with an empty base it stays
  // relative to the working folder.
  std::filesystem::path given(path);
  return given.is_absolute() || base.empty() ? given : base / given;
}

bool Interpreter::FindSnapshot(const Statement &statement,
                               const SnapshotBytes **bytes,
                               ParseError *error) const {
  // Check has seen a statement that makes the snapshot, but that one may have failed or never run,
  // so a missing name is a script error here. The pointer leads into snapshots_ and holds the new
  // bytes once the name is saved again.
  auto found = snapshots_.find(statement.name);
  if (found == snapshots_.end())
    return Fail(error, statement.nameAt,
                "no snapshot named \"" + statement.name + "\"");
  *bytes = &found->second;
  return true;
}

void Interpreter::RunSave(const Statement &statement) {
  SnapshotBytes bytes;
  bool answered;
  int32_t result = library_.Save(job_, &bytes, &answered);
  std::string line = "save as " + statement.name + " ";
  if (result != KELVORAN_STATE_SUCCESS) {
    std::string reason = JobProblem(job_);
    // What the host knows of the job comes first; only when it believes the job to be open does
    // `answered` decide the words.
    if (reason.empty())
      reason = answered ? "the library holds no state for job " +
                              std::to_string(job_) + ", or ran out of memory"
                        : "the library does not hold job " +
                              std::to_string(job_) + " open";
    line += StateFailure(result, reason);
  } else if (bytes.size() < KELVORAN_SNAPSHOT_HEADER_SIZE) {
    line += "! the library gave no snapshot";
  } else {
    // The size is at least that of the header here; the branch above keeps this unsigned
    // subtraction from wrapping round. A snapshot of the header and three records' worth of bytes
    // gives 3.
    size_t records = (bytes.size() - KELVORAN_SNAPSHOT_HEADER_SIZE) /
                     KELVORAN_SNAPSHOT_RECORD_SIZE;
    line += "= " + std::to_string(records) +
            (records == 1 ? " record, " : " records, ") +
            std::to_string(bytes.size()) + " bytes";
    // Done only for a snapshot that was really given, so a failed save leaves an earlier one of
    // the same name in place. The size is put in the line first, as the move empties `bytes`.
    snapshots_[statement.name] = std::move(bytes);
  }
  if (!options_.quiet) out_ << line << '\n';
}

bool Interpreter::RunRestore(const Statement &statement, ParseError *error) {
  const SnapshotBytes *bytes;
  // Only a missing snapshot ends the script; a restore that is refused by the host or fails in the
  // library is written as a line, and the run goes on.
  if (!FindSnapshot(statement, &bytes, error)) return false;
  std::string line = "restore from " + statement.name + " ";
  // The library reads as many bytes as the header claims: hand it only
  // bytes that hold them all.
  std::string problem = CheckSnapshotHeader(*bytes);
  // `problem` supplies the words, but this test alone decides. A header with some other fault
  // still goes to the library, and RestoreProblem explains the failure.
  if (!HoldsWhatItClaims(*bytes)) {
    line += "! refused by the host: " + problem;
  } else {
    int32_t result = library_.Restore(job_, *bytes);
    line += result == KELVORAN_STATE_SUCCESS
                ? "= merged into job " + std::to_string(job_)
                : StateFailure(result, RestoreProblem(*bytes));
  }
  if (!options_.quiet) out_ << line << '\n';
  return true;
}

// Why a restore of the bytes into the current job failed, as far as the
// host can tell: the job, the header, or a name without its NUL.
std::string Interpreter::RestoreProblem(const SnapshotBytes &bytes) const {
  // From the surest cause to the least sure: the job's state, the header, an unended name, and
  // last what remains when the host finds nothing wrong.
  std::string problem = JobProblem(job_);
  if (problem.empty()) problem = CheckSnapshotHeader(bytes);
  if (!problem.empty()) return problem;
  // A result of 0 means that every name is ended, so any other value can be used directly as the
  // record's number.
  if (uint32_t unended = FirstUnendedName(bytes))
    return "the name of record " + std::to_string(unended) +
           " is not ended by NUL; the records before it were merged";
  return "the library holds no state for job " + std::to_string(job_) +
         ", or ran out of memory";
}

bool Interpreter::RunWrite(const Statement &statement, ParseError *error) {
  const SnapshotBytes *bytes;
  std::string reason;
  if (!FindSnapshot(statement, &bytes, error)) return false;
  // Unlike a failed save or restore, a file that cannot be written or read is a script error,
  // placed at the path.
  if (!WriteSnapshotFile(Resolve(options_.filesDirectory, statement.path),
                         *bytes, &reason))
    return Fail(error, statement.pathAt, reason);
  if (!options_.quiet)
    out_ << "write " << statement.name << " to " << QuoteText(statement.path)
         << " = " << bytes->size() << " bytes\n";
  return true;
}

bool Interpreter::RunRead(const Statement &statement, ParseError *error) {
  // Read into bytes of its own first, so that a failed read leaves a snapshot of the same name as
  // it was.
  SnapshotBytes bytes;
  std::string reason;
  if (!ReadSnapshotFile(Resolve(options_.filesDirectory, statement.path),
                        &bytes, &reason))
    return Fail(error, statement.pathAt, reason);
  if (!options_.quiet)
    out_ << "read " << QuoteText(statement.path) << " as " << statement.name
         << " = " << bytes.size() << " bytes\n";
  // Replaces an earlier snapshot of that name. It comes after the trace line, which still needs
  // the size of `bytes`.
  snapshots_[statement.name] = std::move(bytes);
  return true;
}

bool Interpreter::RunDump(const Statement &statement, ParseError *error) {
  const SnapshotBytes *bytes;
  if (!FindSnapshot(statement, &bytes, error)) return false;
  // Asked for by name, as print is: written whatever the trace setting.
  out_ << "dump " << statement.name << '\n';
  // DumpSnapshot is given only bytes whose header passes this check; otherwise the problem is
  // written in place of the contents, and the script goes on.
  std::string problem = CheckSnapshotHeader(*bytes);
  if (problem.empty())
    DumpSnapshot(*bytes, out_);
  else
    out_ << "  ! not a snapshot that a restore accepts: " << problem << '\n';
  return true;
}

}  // namespace kelvoran::host
