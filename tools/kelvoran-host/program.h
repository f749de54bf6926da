// A report script as the checker resolves it, for the runner: each call
// bound to its library function, each {column} to its block and field,
// each use of a snapshot to the statement that makes it, each block's file
// opened and its header read. The program points into the statements it
// was made from, for their texts, numbers, layouts and places, and is used
// while they are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "library_session.h"
#include "row_scope.h"
#include "script.h"

namespace kelvoran::host {

struct BoundCall;

// One term as written, with what it reads. Its kind is kept beside it, for
// the runner to dispatch on without reaching into the statements.
struct BoundTerm {
  const Term *term = nullptr;
  TermKind kind = TermKind::kText;
  ColumnPlace column;               // kColumn
  std::unique_ptr<BoundCall> call;  // kCall
  std::vector<BoundTerm> operands;  // kArithmetic, kNegation: as the term's
};

// Terms joined by `&`; for an argument, of its parameter's type.
struct BoundExpression {
  std::vector<BoundTerm> terms;
};

// A call and the library function it calls; as many arguments as are
// written, at most the function's parameters. The runner lays its frame at
// its first run and reuses it at each one after.
struct BoundCall {
  const Call *call = nullptr;
  const Function *function = nullptr;
  std::vector<BoundExpression> arguments;
  CallFrame frame;
};

struct BoundBlock;

// One statement, resolved.
struct Step {
  const Statement *statement = nullptr;
  BoundCall call;         // kCall
  BoundExpression items;  // kPrint
  // kRestore, kWrite, kDump: the save or read before it that makes the
  // snapshot, null when only an earlier run made it.
  const Statement *maker = nullptr;
  std::unique_ptr<BoundBlock> block;  // kForEach
};

// A `for each` block: its rows, the where column and value, its body.
struct BoundBlock {
  RowSource rows;
  std::optional<uint32_t> whereColumn;  // its index, when there is a where
  BoundExpression whereValue;
  std::vector<Step> body;
};

struct Program {
  std::vector<Step> steps;
};

}  // namespace kelvoran::host
