// The statements of the script language as one table, made from
// statements.def: the parser dispatches on its keywords, `help` lists its
// syntax and help lines, and the runner asks it which statements write
// trace lines.
#pragma once

#include <string_view>

#include "script.h"

namespace kelvoran::host {

struct StatementForm {
  StatementKind kind;
  std::string_view keyword;  // the words that begin it; empty for a call
  std::string_view syntax;   // as `help` shows it
  std::string_view help;     // one line of `help`
  bool traces;  // writes lines that `trace off` and --quiet silence
};

inline constexpr StatementForm kStatementForms[] = {
#define KELVORAN_STATEMENT(kind, keyword, syntax, help, traces) \
  {StatementKind::kind, keyword, syntax, help, traces},
#define KELVORAN_LITERAL(word)
#include "statements.def"
#undef KELVORAN_STATEMENT
#undef KELVORAN_LITERAL
};

// The words that stand for values: null, and the numbers' words.
inline constexpr std::string_view kLiteralWords[] = {
#define KELVORAN_STATEMENT(kind, keyword, syntax, help, traces)
#define KELVORAN_LITERAL(word) word,
#include "statements.def"
#undef KELVORAN_STATEMENT
#undef KELVORAN_LITERAL
};

// The statement whose keyword begins with `word`, or null (a call, or no
// statement).
constexpr const StatementForm *FindStatementForm(std::string_view word) {
  for (const StatementForm &form : kStatementForms)
    if (!form.keyword.empty() &&
        form.keyword.substr(0, form.keyword.find(' ')) == word)
      return &form;
  return nullptr;
}

// StatementKind is made from the same rows in the same order, so a kind
// is the index of its row.
constexpr const StatementForm &FormOf(StatementKind kind) {
  return kStatementForms[static_cast<int>(kind)];
}

}  // namespace kelvoran::host
