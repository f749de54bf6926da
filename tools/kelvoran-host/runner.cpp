// The runner: statements run in order in the current job, each call
// through its function's entry point, each result written as the call's
// line unless the run is quiet.
#include "runner.h"

#include "statement_table.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

// A call as written, with its arguments' values: RT("Sales", "sum", 10).
std::string CallText(const std::string &name,
                     const std::vector<ValueType> &parameters,
                     const CallFrame &frame) {
  std::string text = name + "(";
  for (size_t i = 0; i < frame.nodes.size(); ++i) {
    const ParamValue &value = frame.nodes[i].value;
    if (i > 0) text += ", ";
    if (parameters[i] == ValueType::kNumber)
      text += FormatNumber(value.number);
    else
      text += value.text == nullptr ? "null" : QuoteText(frame.texts[i].View());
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
      return "! out of memory (status " + std::to_string(outcome.status) + ")";
    case KELVORAN_STATUS_MISSING_PARAMETER:
      return "! missing parameter (status " + std::to_string(outcome.status) +
             ")";
    default:  // a status the header does not name, from a foreign library
      return "! unknown status " + std::to_string(outcome.status);
  }
}

}  // namespace

void Runner::Begin() { StartJob(1); }

void Runner::Finish() {
  for (uint32_t job : jobs_.started) library_.EndJob(job);
  jobs_.started.clear();
  library_.Terminate();
}

void Runner::StartJob(uint32_t job) {
  library_.StartJob(job);
  jobs_.Started(job);
}

void Runner::EndJob(uint32_t job) {
  library_.EndJob(job);
  jobs_.Ended(job);
}

// start, end and job, each with its line: what became of the job as far
// as the host knows (the library starts an open job and ends a job that is
// not open without a word, and changes nothing).
void Runner::RunJobStatement(const Statement &statement, bool trace) {
  const uint32_t job = statement.job;
  const std::string number = std::to_string(job);
  const bool wasOpen = jobs_.IsOpen(job);
  std::string line;
  if (statement.kind == StatementKind::kStart) {
    StartJob(job);
    line = "start " + number + " = job " + number +
           (wasOpen ? " was open already: nothing changes" : " open");
  } else if (statement.kind == StatementKind::kEnd) {
    EndJob(job);
    line = "end " + number + " = job " + number +
           (wasOpen ? " ended" : " was not open: nothing to end");
  } else {
    jobs_.current = job;
    line = "job " + number + " = calls run in job " + number +
           (wasOpen ? "" : ", which is not open");
  }
  if (trace) traceOut_ << line << '\n';
}

bool Runner::Run(Program &program, ScriptError *error) {
  return RunSteps(program.steps, error);
}

bool Runner::RunSteps(std::vector<Step> &steps, ScriptError *error) {
  for (Step &step : steps)
    if (StopRequested(step.statement->at, error) || !RunStep(step, error))
      return false;
  return true;
}

bool Runner::Stopped(Location at, ScriptError *error) {
  *error = {at, "stopped by Ctrl-C"};
  return true;
}

bool Runner::RunStep(Step &step, ScriptError *error) {
  const Statement &statement = *step.statement;
  // Whether this statement's lines are written: the table says which
  // statements write trace lines, `trace` and --quiet whether they are.
  const bool trace = trace_ && FormOf(statement.kind).traces;
  switch (statement.kind) {
    case StatementKind::kCall:
      return Evaluate(step.call, trace, &callOutcome_, error);
    case StatementKind::kPrint:
      return RunPrint(step.items, error);
    case StatementKind::kStart:
    case StatementKind::kEnd:
    case StatementKind::kJob:
      RunJobStatement(statement, trace);
      return true;
    case StatementKind::kSave:
      snapshots_.Save(statement, trace);
      return true;
    case StatementKind::kRestore:
      return snapshots_.Restore(statement, step.maker, trace, error);
    case StatementKind::kWrite:
      return snapshots_.Write(statement, step.maker, trace, error);
    case StatementKind::kRead:
      return snapshots_.Read(statement, trace, error);
    case StatementKind::kDump:
      return snapshots_.Dump(statement, step.maker, error);
    case StatementKind::kForEach:
      return RunBlock(statement, *step.block, trace, error);
    case StatementKind::kTrace:
      trace_ = statement.traceOn;
      return true;
    case StatementKind::kPrivateFolder:
      return snapshots_.UsePrivateFolder(statement, error);
  }
  return true;
}

// A text's or a field's bytes appended to *text; false, with *error, for
// a field that holds a NUL.
inline bool Runner::AppendTextOrField(const BoundTerm &term, ArgumentText *text,
                                      ScriptError *error) {
  if (term.kind == TermKind::kText) {
    text->Append(term.term->text);
    return true;
  }
  std::string_view field;
  if (!rows_[term.column.depth]->Text(term.column.index, term.term->text,
                                      term.term->at, &field, error))
    return false;
  text->Append(field);
  return true;
}

// Texts, fields and the results of calls joined, left to right; *inner
// takes the outcome of each call, and a failure stops the joining.
bool Runner::EvaluateText(const BoundExpression &expression, bool trace,
                          ArgumentText *text, CallOutcome *inner,
                          ScriptError *error) {
  text->Clear();
  for (const BoundTerm &term : expression.terms) {
    if (term.kind != TermKind::kCall) {
      if (!AppendTextOrField(term, text, error)) return false;
      continue;
    }
    if (!Evaluate(*term.call, trace, inner, error)) return false;
    if (inner->status != KELVORAN_STATUS_SUCCESS) return true;
    text->Append(inner->text);
  }
  return true;
}

inline bool Runner::FieldNumber(const BoundTerm &column, double *value,
                                ScriptError *error) {
  return rows_[column.column.depth]->Number(
      column.column.index, column.term->text, column.term->at, value, error);
}

// An argument's value, of the parameter's type, into its node: a number,
// or a text built in *text, or null. *inner takes the outcome of each call
// among its terms; at one that fails the value is left unfinished.
inline bool Runner::EvaluateArgument(const BoundExpression &expression,
                                     ValueType type, bool trace,
                                     ParamValue *value, ArgumentText *text,
                                     CallOutcome *inner, ScriptError *error) {
  const BoundTerm &first = expression.terms.front();
  if (type == ValueType::kNumber) {
    // A field, as most Number arguments are, at once.
    if (first.kind == TermKind::kColumn)
      return FieldNumber(first, &value->number, error);
    return EvaluateNumber(first, trace, &value->number, inner, error);
  }
  if (first.kind == TermKind::kNull) {
    value->text = nullptr;
    return true;
  }
  // A text or a field alone, as most arguments are, at once.
  if (expression.terms.size() == 1 && first.kind != TermKind::kCall) {
    text->Clear();
    if (!AppendTextOrField(first, text, error)) return false;
  } else if (!EvaluateText(expression, trace, text, inner, error)) {
    return false;
  }
  value->text = text->Terminated();
  return true;
}

// Makes a call: the calls among its arguments first, left to right, then
// the call itself with their results. When an inner call fails, no call is
// made after it: its outcome is this call's too. With `trace`, each call
// made writes its line. False only on a script error. The call's arguments
// are its frame's, which no other call uses: a call is never inside itself.
bool Runner::Evaluate(BoundCall &call, bool trace, CallOutcome *outcome,
                      ScriptError *error) {
  const Function &function = *call.function;
  CallFrame &frame = call.frame;
  if (!frame.laid) LayFrame(call.arguments.size(), &frame);
  outcome->status = KELVORAN_STATUS_SUCCESS;  // until an inner call fails
  // The counts and the first elements held apart: the writes of texts could
  // otherwise be taken to change the vectors.
  const size_t count = call.arguments.size();
  const BoundExpression *expressions = call.arguments.data();
  const ValueType *types = function.signature.parameters.data();
  ParamNode *nodes = frame.nodes.data();
  ArgumentText *texts = frame.texts.data();
  for (size_t i = 0; i < count; ++i) {
    if (!EvaluateArgument(expressions[i], types[i], trace, &nodes[i].value,
                          &texts[i], outcome, error))
      return false;
    if (outcome->status != KELVORAN_STATUS_SUCCESS) return true;
  }
  if (!trace) {
    library_.Call(function, frame, jobs_.current, outcome);
    return true;
  }
  // The call as written, before the library lower-cases its texts.
  std::string line =
      CallText(call.call->name, function.signature.parameters, frame);
  library_.Call(function, frame, jobs_.current, outcome);
  WriteCallLine(line, function, *outcome);
  return true;
}

void Runner::WriteCallLine(const std::string &call, const Function &function,
                           const CallOutcome &outcome) {
  traceOut_ << call << ' ';
  if (outcome.status != KELVORAN_STATUS_SUCCESS)
    traceOut_ << FailureText(outcome) << '\n';
  else if (function.signature.result == ValueType::kNumber)
    traceOut_ << "= " << FormatNumber(outcome.number) << '\n';
  else
    traceOut_ << "= " << QuoteText(outcome.text) << '\n';
}

// A term that gives a number: a number, a field read as one, a call that
// gives a Number, or arithmetic, its operands taken left to right in
// binary64 as the library computes (a division by zero gives inf, -inf or
// nan, as IEEE 754 says). *inner takes the outcome of each call; at one
// that fails the value is left unfinished.
bool Runner::EvaluateNumber(const BoundTerm &term, bool trace, double *value,
                            CallOutcome *inner, ScriptError *error) {
  switch (term.kind) {
    case TermKind::kNumber:
      *value = term.term->number;
      return true;
    case TermKind::kColumn:
      return FieldNumber(term, value, error);
    case TermKind::kCall:
      if (!Evaluate(*term.call, trace, inner, error)) return false;
      *value = inner->number;
      return true;
    case TermKind::kNegation:
      if (!EvaluateNumber(term.operands[0], trace, value, inner, error))
        return false;
      *value = -*value;
      return true;
    case TermKind::kArithmetic:
      return EvaluateArithmetic(term, trace, value, inner, error);
    case TermKind::kText:
    case TermKind::kNull:
      break;  // the checker lets no text or null stand for a number
  }
  return true;
}

bool Runner::EvaluateArithmetic(const BoundTerm &term, bool trace,
                                double *value, CallOutcome *inner,
                                ScriptError *error) {
  const std::string &operators = term.term->operators;
  for (size_t i = 0; i < term.operands.size(); ++i) {
    double operand;
    if (!EvaluateNumber(term.operands[i], trace, &operand, inner, error))
      return false;
    if (inner->status != KELVORAN_STATUS_SUCCESS) return true;
    if (i == 0) {
      *value = operand;
      continue;
    }
    switch (operators[i - 1]) {
      case '+':
        *value += operand;
        break;
      case '-':
        *value -= operand;
        break;
      case '*':
        *value *= operand;
        break;
      default:
        *value /= operand;
        break;
    }
  }
  return true;
}

bool Runner::RunPrint(const BoundExpression &items, ScriptError *error) {
  std::string line;
  for (const BoundTerm &item : items.terms) {
    std::string text;
    if (!PrintItem(item, &text, error)) return false;
    const Format &format = item.term->format;
    line += format.present ? Pad(std::move(text), format) : text;
  }
  out_ << (escapeControls_ ? EscapeControls(line) : line) << '\n';
  return true;
}

// One item of `print`: a number in the shortest form or with the format's
// decimals, a text as it is, a call's result or its failure.
bool Runner::PrintItem(const BoundTerm &item, std::string *text,
                       ScriptError *error) {
  const Term &term = *item.term;
  auto number = [&](double value) {
    *text = term.format.precision >= 0
                ? FormatFixed(value, term.format.precision)
                : FormatNumber(value);
  };
  CallOutcome outcome;
  double value;
  switch (term.kind) {
    case TermKind::kText:
      *text = term.text;
      return true;
    case TermKind::kColumn:
      if (term.format.precision < 0) {
        *text = Field(item);
        return true;
      }
      break;
    case TermKind::kCall:
      if (item.call->function->signature.result == ValueType::kNumber) break;
      if (!Evaluate(*item.call, false, &outcome, error)) return false;
      *text = outcome.status != KELVORAN_STATUS_SUCCESS ? FailureText(outcome)
                                                        : outcome.text;
      return true;
    case TermKind::kNull:
      return true;  // the checker lets no null stand in print
    case TermKind::kNumber:
    case TermKind::kArithmetic:
    case TermKind::kNegation:
      break;
  }
  if (!EvaluateNumber(item, false, &value, &outcome, error)) return false;
  if (outcome.status != KELVORAN_STATUS_SUCCESS)
    *text = FailureText(outcome);
  else
    number(value);
  return true;
}

// The where value once, then the body for each row whose where column
// holds it. A call in the where value that fails writes its line, and no
// row runs.
bool Runner::RunBlock(const Statement &statement, BoundBlock &block, bool trace,
                      ScriptError *error) {
  ArgumentText whereValue;
  CallOutcome inner;
  if (block.whereColumn &&
      !EvaluateText(block.whereValue, trace, &whereValue, &inner, error))
    return false;
  if (inner.status != KELVORAN_STATUS_SUCCESS) return true;
  if (!block.rows.Restart(error)) return false;
  Row row;
  rows_.push_back(&row);
  bool ran = RunRows(statement, block, whereValue, row, error);
  rows_.pop_back();
  return ran;
}

// The block's rows into `row`, one at a time, each that the where value
// lets through running the body.
bool Runner::RunRows(const Statement &statement, BoundBlock &block,
                     const ArgumentText &whereValue, Row &row,
                     ScriptError *error) {
  for (;;) {
    bool ended;
    if (StopRequested(statement.at, error) ||
        !block.rows.NextRow(&row, &ended, error))
      return false;
    if (ended) return true;
    if (block.whereColumn && row.Field(*block.whereColumn) != whereValue.View())
      continue;
    if (!RunSteps(block.body, error)) return false;
  }
}

}  // namespace kelvoran::host
