// The report script as the parser hands it to the checker: statements,
// the calls and expressions inside them, and where each stands in the
// script, so that every error can name its line and column.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran::host {

// A place in the script, counted from 1; column counts bytes.
struct Location {
  int line = 0;
  int column = 0;
};

// How `print` lays out one item: `:W` pads to W bytes (right-aligned, or
// left-aligned for `:-W`), `.P` gives a number P decimals.
struct Format {
  bool present = false;
  bool leftAlign = false;
  int width = 0;
  int precision = -1;  // -1: the shortest form that reads back exactly
};

struct Call;

enum class TermKind {
  kText,
  kNumber,
  kNull,
  kColumn,
  kCall,
  kArithmetic,  // operands joined by + and -, or by * and /
  kNegation,    // - operand
};

// One operand: a string literal, a number, `null`, a `{column}` of the
// current row, a call, or arithmetic over numbers. Arithmetic is held flat,
// one level of precedence a term: `a - b + c` is one term of three
// operands, `a + b * c` one of two whose second is a product. So a long
// sum nests no deeper than its parentheses and minus signs, which the
// parser limits.
struct Term {
  TermKind kind = TermKind::kText;
  Location at;
  // kText: the bytes; kColumn: the column's name; kNumber: as written
  std::string text;
  double number = 0;
  std::shared_ptr<const Call> call;  // kCall
  // kArithmetic: two or more; operators[i] ('+', '-', '*' or '/') joins
  // operands[i + 1] to what stands before it, left to right. kNegation:
  // one operand, no operator.
  std::vector<Term> operands;
  std::string operators;
  Format format;  // set only in `print`
};

// Terms joined by `&`; one term where nothing is joined.
struct Expression {
  Location at;
  std::vector<Term> terms;
};

// A call written as in a report formula: Name(argument, ...).
struct Call {
  Location at;
  std::string name;
  std::vector<Expression> arguments;
};

// One kind for each row of statements.def, in its order.
enum class StatementKind {
#define KELVORAN_STATEMENT(kind, keyword, syntax, help, traces) kind,
#define KELVORAN_LITERAL(word)
#include "statements.def"
#undef KELVORAN_STATEMENT
#undef KELVORAN_LITERAL
};

// A name or a path as a statement writes it, and where it stands.
struct Written {
  std::string text;
  Location at;
};

// A block's `where COLUMN = VALUE`: the column named, and the value that
// its field must equal.
struct WhereClause {
  Written column;
  Expression value;
};

// One statement; each field is for the kinds named beside it alone.
struct Statement {
  StatementKind kind = StatementKind::kCall;
  Location at;
  Call call;                         // kCall
  Expression items;                  // kPrint
  uint32_t job = 0;                  // kStart, kEnd, kJob
  bool traceOn = false;              // kTrace
  Written snapshot;                  // kSave, kRestore, kWrite, kRead, kDump
  Written file;                      // kWrite, kRead, kForEach: the path
  std::optional<WhereClause> where;  // kForEach, when it has one
  std::vector<Statement> body;       // kForEach
};

// What is wrong with a script, and where: the parser's, the checker's and
// the runner's one form of error. Throughout the host a step that can fail
// returns false and says why in its last parameter: a ScriptError where the
// fault has a place in the script, a text otherwise.
struct ScriptError {
  Location at;
  std::string message;
};

}  // namespace kelvoran::host
