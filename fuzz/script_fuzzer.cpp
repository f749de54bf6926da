// The reference host's script parser, fed arbitrary text. Besides never
// crashing, it must keep its promises: a line that fails leaves the builder
// as it was, so feeding only the accepted lines gives the same statements;
// every place it names lies inside the script; blocks nest no deeper than
// allowed; and a number it accepts reads as the C library reads it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "script_parser.h"
#include "text_format.h"

namespace {

using kelvoran::host::Call;
using kelvoran::host::Expression;
using kelvoran::host::Location;
using kelvoran::host::ScriptError;
using kelvoran::host::Statement;
using kelvoran::host::StatementKind;
using kelvoran::host::Term;
using kelvoran::host::TermKind;

// The lines of a script as the parser splits them: at LF, a CR before it
// dropped.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

class Checker {
 public:
  explicit Checker(const std::vector<std::string_view> &lines)
      : lines_(lines) {}

  // A place on a line of the script, at most one column past its end.
  void Inside(const Location &at) const {
    FUZZ_CHECK(at.line >= 1 && size_t(at.line) <= lines_.size());
    FUZZ_CHECK(at.column >= 1 &&
               size_t(at.column) <= lines_[at.line - 1].size() + 1);
  }

  void Check(const Call &call) const {
    Inside(call.at);
    for (const Expression &e : call.arguments) Check(e);
  }

  void Check(const Expression &e) const {
    if (!e.terms.empty()) Inside(e.at);
    for (const Term &t : e.terms) Check(t);
  }

  void Check(const Term &t) const {
    Inside(t.at);
    if (t.kind == TermKind::kCall) {
      FUZZ_CHECK(t.call != nullptr);
      Check(*t.call);
    }
    if (t.kind == TermKind::kArithmetic)
      FUZZ_CHECK(t.operands.size() >= 2 &&
                 t.operators.size() + 1 == t.operands.size());
    if (t.kind == TermKind::kNegation) FUZZ_CHECK(t.operands.size() == 1);
    for (const Term &operand : t.operands) Check(operand);
  }

  // `depth`: how many blocks stand around the statement. A block is one
  // more, so a "for each" may stand only where fewer than the most do.
  void Check(const Statement &s, int depth) const {
    FUZZ_CHECK(depth <= kelvoran::host::kMaxBlockDepth);
    if (s.kind == StatementKind::kForEach)
      FUZZ_CHECK(depth < kelvoran::host::kMaxBlockDepth);
    Inside(s.at);
    if (s.kind == StatementKind::kCall) Check(s.call);
    Check(s.items);
    if (s.where) {
      FUZZ_CHECK(s.kind == StatementKind::kForEach);
      Inside(s.where->column.at);
      Check(s.where->value);
    }
    for (const Statement &inner : s.body) Check(inner, depth + 1);
  }

 private:
  const std::vector<std::string_view> &lines_;
};

// Everything a statement holds, places included, as text to compare.
void Describe(const Call &call, std::string *out);

void Describe(const Location &at, std::string *out) {
  *out += "@" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

void Describe(const Term &t, std::string *out) {
  *out += "[" + std::to_string(int(t.kind)) + " " + t.text + " ";
  uint64_t bits;
  std::memcpy(&bits, &t.number, sizeof bits);
  *out += std::to_string(bits);
  Describe(t.at, out);
  *out += " " + std::to_string(t.format.present) +
          std::to_string(t.format.leftAlign) + " " +
          std::to_string(t.format.width) + "." +
          std::to_string(t.format.precision);
  if (t.call) Describe(*t.call, out);
  *out += " " + t.operators;
  for (const Term &operand : t.operands) Describe(operand, out);
  *out += "]";
}

void Describe(const Expression &e, std::string *out) {
  Describe(e.at, out);
  for (const Term &t : e.terms) Describe(t, out);
}

void Describe(const Call &call, std::string *out) {
  *out += "(" + call.name;
  Describe(call.at, out);
  for (const Expression &e : call.arguments) Describe(e, out);
  *out += ")";
}

void Describe(const Statement &s, std::string *out) {
  *out += "{" + std::to_string(int(s.kind));
  Describe(s.at, out);
  Describe(s.call, out);
  Describe(s.items, out);
  *out += " " + std::to_string(s.job) + " " + std::to_string(s.traceOn) + " " +
          s.snapshot.text + " " + s.file.text + " " +
          std::to_string(s.where.has_value());
  Describe(s.snapshot.at, out);
  Describe(s.file.at, out);
  if (s.where) {
    *out += " " + s.where->column.text;
    Describe(s.where->column.at, out);
    Describe(s.where->value, out);
  }
  for (const Statement &inner : s.body) Describe(inner, out);
  *out += "}";
}

// Feeds the lines to one builder, skipping those it refuses; gives what it
// built and the numbers of the lines it took.
std::string Build(const std::vector<std::string_view> &lines,
                  const std::vector<int> &numbers, std::vector<int> *taken,
                  const Checker &checker) {
  kelvoran::host::ScriptBuilder builder;
  std::string built;
  for (int n : numbers) {
    ScriptError error;
    if (builder.AddLine(lines[n - 1], n, &error)) {
      if (taken != nullptr) taken->push_back(n);
    } else {
      checker.Inside(error.at);
      FUZZ_CHECK(!error.message.empty());
    }
    for (const Statement &s : builder.TakeCompleted()) {
      checker.Check(s, 0);
      Describe(s, &built);
    }
  }
  ScriptError error;
  if (!builder.Finish(&error)) checker.Inside(error.at);
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<std::string_view> lines = Lines(text);
  Checker checker(lines);

  std::vector<Statement> statements;
  ScriptError error;
  if (kelvoran::host::ParseScript(text, &statements, &error)) {
    for (const Statement &s : statements) checker.Check(s, 0);
  } else {
    checker.Inside(error.at);
    FUZZ_CHECK(!error.message.empty());
  }

  std::vector<int> all, taken;
  for (size_t i = 1; i <= lines.size(); i++) all.push_back(int(i));
  std::string first = Build(lines, all, &taken, checker);
  FUZZ_CHECK(Build(lines, taken, nullptr, checker) == first);

  // A number the parser accepts in decimal form reads the same with strtod
  // (which also skips the blanks before it, and leaves those after it).
  std::string number(lines.empty() ? std::string_view() : lines[0]);
  double value;
  if (kelvoran::host::ParseNumber(number, &value) &&
      number.find_first_of("iInN") == std::string::npos) {
    char *end;
    double expected = std::strtod(number.c_str(), &end);
    FUZZ_CHECK(std::strspn(end, " \t") == std::strlen(end));
    FUZZ_CHECK(std::memcmp(&value, &expected, sizeof value) == 0);
  }
  return 0;
}
