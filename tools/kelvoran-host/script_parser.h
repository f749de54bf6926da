// Parsing report scripts: one statement a line, `#` comments, blocks of
// `for each row in "FILE"` ... `end for`. The parser knows no library: it
// checks only the form of what is written; which functions exist and what
// types they take is checked later, against the library's tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script.h"

namespace kelvoran::host {

// The deepest nesting of `for each` blocks a script may use.
constexpr int kMaxBlockDepth = 8;

// The deepest nesting of calls as arguments of calls, the outermost
// counted.
constexpr int kMaxCallDepth = 16;

// The deepest nesting of parentheses and minus signs within an
// expression.
constexpr int kMaxGroupDepth = 32;

// The longest script line, in bytes without its line break.
constexpr size_t kMaxLineBytes = 1 << 20;

// The largest width and precision of a `print` layout.
constexpr int kMaxLayoutWidth = 1000;
constexpr int kMaxLayoutPrecision = 50;

// Builds statements from lines fed one at a time, as from a terminal:
// a statement outside any block is complete as soon as its line is read,
// a block when its `end for` is.
class ScriptBuilder {
 public:
  // Parses one line (without its line break). On a malformed line returns
  // false with *error set; the builder is then as it was before the line.
  bool AddLine(std::string_view line, int lineNumber, ScriptError *error);

  // True while a block is open.
  bool InBlock() const { return !open_.empty(); }

  // The complete top-level statements parsed so far, removed from the
  // builder.
  std::vector<Statement> TakeCompleted();

  // At the end of the input: false, with *error at the block's `for`, when
  // a block is still open.
  bool Finish(ScriptError *error) const;

 private:
  std::vector<Statement> completed_;
  std::vector<Statement> open_;  // the open blocks, innermost last
};

// Parses a whole script held in memory. Lines end with LF or CR LF; a
// UTF-8 byte-order mark at the start is skipped. On success fills
// *statements; on the first error returns false with *error.
bool ParseScript(std::string_view text, std::vector<Statement> *statements,
                 ScriptError *error);

}  // namespace kelvoran::host
