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
  bool AddLine(std::string_view line, int lineNumber, ParseError *error);

  // True while a block is open.
  bool InBlock() const { return !open_.empty(); }

  // The complete top-level statements parsed so far, removed from the
  // builder.
  std::vector<Statement> TakeCompleted();

  // At the end of the input: false, with *error at the block's `for`, when
  // a block is still open.
  bool Finish(ParseError *error) const;

 private:
  std::vector<Statement> completed_;
  std::vector<Statement> open_;  // the open blocks, innermost last
};

// Parses a whole script held in memory. Lines end with LF or CR LF; a
// UTF-8 byte-order mark at the start is skipped. On success fills
// *statements; on the first error returns false with *error.
bool ParseScript(std::string_view text, std::vector<Statement> *statements,
                 ParseError *error);

enum class NumberForm { kNumber, kNotANumber, kOutOfRange };

// Reads one number as a script writes it: decimal with optional sign,
// fraction and exponent, or inf, infinity, nan (any case). The whole text
// must be the number; kOutOfRange for a decimal too large for a binary64,
// or too small to be other than 0.
NumberForm ReadNumber(std::string_view text, double *value);

// ReadNumber, true for kNumber.
bool ParseNumber(std::string_view text, double *value);

// What ReadNumber refuses, for a message: "not a number", or "out of range"
// with the range named.
std::string NumberProblem(NumberForm form);

}  // namespace kelvoran::host
