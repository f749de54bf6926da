// The script parser: one LineParser a line turns the line's text into a
// statement, and ScriptBuilder nests the statements into blocks.
#include "script_parser.h"

#include <charconv>
#include <utility>

#include "statement_table.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

// Gives 0 to 15, or -1 for a byte that is no hex digit: 'b' is 98 - 97 + 10 = 11. Callers must
// test for -1 before they do arithmetic with the result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A short form of a piece of script for a message.
std::string Quoted(std::string_view text) { return QuoteText(text, 40); }

// What ScriptBuilder::AddLine does with a line hangs on this: kEmpty adds nothing, kStatement is
// stored or opens a block, and kEndFor closes the innermost open block and leaves the statement
// passed in to be thrown away.
enum class LineKind { kEmpty, kStatement, kEndFor };

// Parses the statement on one line. `depth` is the number of blocks open
// around the line: `{column}` may stand only inside one.
class LineParser {
 public:
  // Keeps a view of the line and the error pointer, so both must outlive the parser. One parser
  // serves one line, since pos_ and the depth counters start at zero only here.
  LineParser(std::string_view line, int lineNumber, size_t depth,
             ScriptError *error)
      : line_(line), lineNumber_(lineNumber), depth_(depth), error_(error) {}

  bool Parse(LineKind *kind, Statement *statement);

 private:
  Location Here() const { return {lineNumber_, static_cast<int>(pos_) + 1}; }
  // Past the end this gives '\0', which a NUL byte in the line gives too. Loops that must tell the
  // two apart compare pos_ with the size instead.
  char Peek() const { return pos_ < line_.size() ? line_[pos_] : '\0'; }
  // Returns false in every case, so that a caller can record the error and give up in one return.
  // Nothing is rolled back: the position and the half-filled statement stay as they are, and the
  // caller has to drop them.
  bool Fail(Location at, std::string message) {
    *error_ = {at, std::move(message)};
    return false;
  }

  void SkipSpace();
  bool AtEnd();
  std::string_view ReadWord();
  bool ExpectWord(std::string_view word);
  bool ExpectEnd();
  bool ExpectChar(char c, const char *what);

  bool ParseStatement(std::string_view word, Location at, LineKind *kind,
                      Statement *statement);
  bool ParseKeywordRest(std::string_view keyword);
  bool ParseAfterKeyword(LineKind *kind, Statement *statement);
  bool ParseCallStatement(std::string_view word, Location at,
                          Statement *statement);
  bool ParsePrint(Statement *statement);
  bool ParseJob(Statement *statement);
  bool ParseEnd(LineKind *kind, Statement *statement);
  bool ParseNamed(Statement *statement);
  bool ParseWrite(Statement *statement);
  bool ParseRead(Statement *statement);
  bool ParseTrace(Statement *statement);
  bool ParseForEach(Statement *statement);
  bool ParsePath(Statement *statement);
  bool ParseJobNumber(uint32_t *job);
  bool ParseName(Written *name);
  bool ParseString(std::string *text);
  bool FailSingleQuoted(Location at);
  bool ParseStringEscape(std::string *text);
  bool ParseCall(std::string_view name, Location at, Call *call);
  bool ParseArguments(std::string_view name, Location at, Call *call);
  bool ParseExpression(Expression *expression, bool inPrint);
  bool ParseSum(Term *term);
  bool ParseProduct(Term *term);
  bool ParseLevel(Term *term, std::string_view operators,
                  bool (LineParser::*operand)(Term *));
  bool ParseUnary(Term *term);
  bool SignedNumberFollows() const;
  bool ParseTerm(Term *term);
  bool ParseGroup(Term *term);
  bool EnterGroup(Location at);
  bool ParseWordTerm(Term *term);
  bool ParseNumberTerm(Term *term);
  bool ParseColumn(Term *term);
  bool ParseFormat(Format *format);
  bool ParseSmallNumber(int limit, const char *what, int *value);

  std::string_view line_;
  size_t pos_ = 0;
  int lineNumber_;
  size_t depth_;
  int callDepth_ = 0;   // calls open around the place being parsed
  int groupDepth_ = 0;  // parentheses and minus signs open around it
  ScriptError *error_;
};

bool LineParser::Parse(LineKind *kind, Statement *statement) {
  // AtEnd also moves pos_ past leading white space, so the Here() below gives the column of the
  // statement's first byte and not that of its indentation.
  if (AtEnd()) {
    *kind = LineKind::kEmpty;
    return true;
  }
  Location at = Here();
  std::string_view word = ReadWord();
  if (word.empty()) return Fail(at, "expected a statement");
  return ParseStatement(word, at, kind, statement);
}

void LineParser::SkipSpace() {
  while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t'))
    ++pos_;
}

// True when nothing but white space and a comment is left.
bool LineParser::AtEnd() {
  // A '#' counts as a comment only where this is asked, between whole parts of a statement. One
  // inside a string literal is consumed by ParseString and stays part of the text.
  SkipSpace();
  return pos_ == line_.size() || line_[pos_] == '#';
}

// Returns a view into the line, empty when the next byte cannot begin a word. White space before
// the word is consumed even then, so a caller that wants to try something else from the old place
// must save pos_ first, as ParseEnd does.
std::string_view LineParser::ReadWord() {
  SkipSpace();
  size_t start = pos_;
  if (pos_ < line_.size() && IsWordStart(line_[pos_])) {
    while (pos_ < line_.size() && IsWordChar(line_[pos_])) ++pos_;
  }
  return line_.substr(start, pos_ - start);
}

bool LineParser::ExpectWord(std::string_view word) {
  SkipSpace();
  Location at = Here();
  // The whole word is compared, in its exact case: "asx" and "As" both fail where "as" is
  // expected.
  if (ReadWord() != word)
    return Fail(at, "expected \"" + std::string(word) + "\"");
  return true;
}

bool LineParser::ExpectEnd() {
  if (AtEnd()) return true;
  return Fail(Here(), "unexpected " + Quoted(line_.substr(pos_)) +
                          " after the statement");
}

bool LineParser::ExpectChar(char c, const char *what) {
  SkipSpace();
  if (Peek() != c) return Fail(Here(), std::string("expected ") + what);
  ++pos_;
  return true;
}

// A statement's keyword, found in the table of statements, then the rest
// of it; a word that is no keyword begins a call.
bool LineParser::ParseStatement(std::string_view word, Location at,
                                LineKind *kind, Statement *statement) {
  *kind = LineKind::kStatement;
  // Set before the rest is parsed, because ParseEnd and ParseForEach report some of their errors
  // at this place.
  statement->at = at;
  const StatementForm *form = FindStatementForm(word);
  if (form == nullptr) return ParseCallStatement(word, at, statement);
  statement->kind = form->kind;
  return ParseKeywordRest(form->keyword) && ParseAfterKeyword(kind, statement);
}

// The words of a keyword after its first ("as" of "save as").
bool LineParser::ParseKeywordRest(std::string_view keyword) {
  // Each pass checks the word between two spaces. For "save as", space is 4 and next is npos; the
  // length next - space - 1 is then huge, and substr cuts it to the two bytes of "as". A keyword
  // of one word has no space, so the loop does not run and nothing more is read.
  for (size_t space = keyword.find(' '); space != std::string_view::npos;) {
    size_t next = keyword.find(' ', space + 1);
    if (!ExpectWord(keyword.substr(space + 1, next - space - 1))) return false;
    space = next;
  }
  return true;
}

bool LineParser::ParseAfterKeyword(LineKind *kind, Statement *statement) {
  switch (statement->kind) {
    case StatementKind::kCall:  // no keyword: ParseCallStatement's
      return Fail(statement->at, "expected a statement");
    case StatementKind::kPrint:
      return ParsePrint(statement);
    case StatementKind::kStart:
    case StatementKind::kJob:
      return ParseJob(statement);
    case StatementKind::kEnd:
      return ParseEnd(kind, statement);
    case StatementKind::kSave:
    case StatementKind::kRestore:
    case StatementKind::kDump:
      return ParseNamed(statement);
    case StatementKind::kWrite:
      return ParseWrite(statement);
    case StatementKind::kRead:
      return ParseRead(statement);
    case StatementKind::kForEach:
      return ParseForEach(statement);
    case StatementKind::kTrace:
      return ParseTrace(statement);
    case StatementKind::kPrivateFolder:
      return ExpectEnd();
  }
  // A kind without a case above ends here as an error, instead of being accepted with the rest of
  // its line unread.
  return Fail(statement->at, "expected a statement");
}

// Name(argument, ...) as a statement of its own.
bool LineParser::ParseCallStatement(std::string_view word, Location at,
                                    Statement *statement) {
  SkipSpace();
  // Only an opening parenthesis makes an unknown word a call. The error points at the word itself,
  // not at the place where the parenthesis was looked for.
  if (Peek() != '(') return Fail(at, "unknown statement " + Quoted(word));
  statement->kind = StatementKind::kCall;
  return ParseCall(word, at, &statement->call) && ExpectEnd();
}

// print [ITEM & ITEM ...]
bool LineParser::ParsePrint(Statement *statement) {
  // For a bare `print` this place stands and the list of terms stays empty. Otherwise
  // ParseExpression overwrites it with the place of the first item.
  statement->items.at = Here();
  if (AtEnd()) return true;
  return ParseExpression(&statement->items, true) && ExpectEnd();
}

// start N, job N, end N
bool LineParser::ParseJob(Statement *statement) {
  return ParseJobNumber(&statement->job) && ExpectEnd();
}

// end N, or the end of a block: end for
bool LineParser::ParseEnd(LineKind *kind, Statement *statement) {
  // The word after `end` is read on trial. For `end 3` it is not "for", so pos_ goes back to just
  // after the keyword and ParseJob reads the number from there.
  size_t mark = pos_;
  if (ReadWord() != "for") {
    pos_ = mark;
    return ParseJob(statement);
  }
  // AddLine takes the last open block on kEndFor without looking whether there is one; this test
  // is what guarantees it.
  if (depth_ == 0)
    return Fail(statement->at, "\"end for\" without \"for each\"");
  *kind = LineKind::kEndFor;
  return ExpectEnd();
}

// save as NAME, restore from NAME, dump NAME: the name after the keyword
bool LineParser::ParseNamed(Statement *statement) {
  return ParseName(&statement->snapshot) && ExpectEnd();
}

// write NAME to "FILE"
bool LineParser::ParseWrite(Statement *statement) {
  return ParseName(&statement->snapshot) && ExpectWord("to") &&
         ParsePath(statement) && ExpectEnd();
}

// read "FILE" as NAME
bool LineParser::ParseRead(Statement *statement) {
  return ParsePath(statement) && ExpectWord("as") &&
         ParseName(&statement->snapshot) && ExpectEnd();
}

// trace on, trace off
bool LineParser::ParseTrace(Statement *statement) {
  SkipSpace();
  Location at = Here();
  std::string_view value = ReadWord();
  if (value != "on" && value != "off")
    return Fail(at, "expected \"on\" or \"off\"");
  statement->traceOn = value == "on";
  return ExpectEnd();
}

bool LineParser::ParsePath(Statement *statement) {
  // ParseString looks for its quote exactly at pos_ and skips nothing, so the white space has to
  // go first. The recorded place is then that of the opening quote.
  SkipSpace();
  statement->file.at = Here();
  return ParseString(&statement->file.text);
}

// for each row in "FILE" [where COLUMN = VALUE]: the path on
bool LineParser::ParseForEach(Statement *statement) {
  // depth_ counts the blocks already open, without this one. At kMaxBlockDepth this block would be
  // one too many, hence >= and not >.
  if (depth_ >= static_cast<size_t>(kMaxBlockDepth))
    return Fail(statement->at, "blocks nested too deeply: at most " +
                                   std::to_string(kMaxBlockDepth) +
                                   " \"for each\" blocks inside each other");
  if (!ParsePath(statement)) return false;
  if (AtEnd()) return true;
  if (!ExpectWord("where")) return false;
  // The clause is created only once `where` has been read, so an empty optional means that the
  // block takes every row of its file.
  WhereClause &where = statement->where.emplace();
  SkipSpace();
  where.column.at = Here();
  // The quoted form admits column names that are not a single word, such as "unit price". A single
  // quote is sent the same way to get ParseString's message about double quotes.
  if (Peek() == '"' || Peek() == '\'') {
    if (!ParseString(&where.column.text)) return false;
  } else {
    where.column.text = std::string(ReadWord());
    if (where.column.text.empty())
      return Fail(where.column.at, "expected a column name");
  }
  if (!ExpectChar('=', "\"=\"")) return false;
  SkipSpace();
  where.value.at = Here();
  // No layouts here: a ':' ends the expression and ExpectEnd rejects it. The new block is not yet
  // counted in depth_, so a {column} in the value is refused for an outermost block, while in a
  // nested one it is accepted as a column of the rows around it.
  return ParseExpression(&where.value, false) && ExpectEnd();
}

// A job number: decimal, 0 to 4294967295.
bool LineParser::ParseJobNumber(uint32_t *job) {
  SkipSpace();
  Location at = Here();
  // The full run of word characters is taken, not just the digits, so that a job number with
  // letters stuck to it is refused as a whole instead of being read up to the first letter.
  size_t start = pos_;
  while (IsWordChar(Peek())) ++pos_;
  std::string_view digits = line_.substr(start, pos_ - start);
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), *job);
  // from_chars stops at the first byte that is no digit, so `end` tells whether the run was a
  // number throughout. For 4294967296 it still reaches the end but reports out of range, which
  // leads to the more exact message below; *job is then left unchanged.
  bool whole = end == digits.data() + digits.size();
  if (!digits.empty() && IsDigit(digits[0]) && whole) {
    if (ec == std::errc()) return true;
    if (ec == std::errc::result_out_of_range)
      return Fail(at, "job number out of range: " + Quoted(digits) +
                          " (a job number is 0 to 4294967295)");
  }
  return Fail(at, "expected a job number from 0 to 4294967295");
}

bool LineParser::ParseName(Written *name) {
  SkipSpace();
  name->at = Here();
  name->text = std::string(ReadWord());
  if (name->text.empty()) return Fail(name->at, "expected a snapshot name");
  return true;
}

// A string literal; the escapes are \" \\ \t and \xNN.
bool LineParser::ParseString(std::string *text) {
  // Kept from before the opening quote, so an unterminated string is reported where it begins and
  // not at the end of the line.
  Location at = Here();
  if (Peek() == '\'') return FailSingleQuoted(at);
  if (Peek() != '"') return Fail(at, "expected a string in double quotes");
  ++pos_;
  text->clear();
  while (pos_ < line_.size()) {
    char c = line_[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!ParseStringEscape(text)) return false;
    } else {
      *text += c;
      ++pos_;
    }
  }
  return Fail(at, "unterminated string");
}

// A text in single quotes, as other languages write it: the message shows
// it in double quotes when it is closed on the line.
bool LineParser::FailSingleQuoted(Location at) {
  std::string message = "texts are written in double quotes";
  // The search starts after the quote at pos_. For 'abc' the message shows "abc"; with no closing
  // quote on the line the advice stands alone.
  size_t close = line_.find('\'', pos_ + 1);
  if (close != std::string_view::npos)
    message += ": " + QuoteText(line_.substr(pos_ + 1, close - pos_ - 1));
  return Fail(at, message);
}

// Entered with pos_ on the backslash and left, on success, just past the escape. On failure pos_
// does not move, and the error points at the backslash.
bool LineParser::ParseStringEscape(std::string *text) {
  Location at = Here();
  char c = pos_ + 1 < line_.size() ? line_[pos_ + 1] : '\0';
  if (c == '"' || c == '\\') {
    *text += c;
  } else if (c == 't') {
    *text += '\t';
  } else if (c == 'x') {
    // Both lookups are bounded, so an escape cut off by the end of the line gives -1 and the
    // two-digits error. For \x41 high is 4 and low is 1, which makes 4 * 16 + 1 = 65, the letter
    // A.
    int high = pos_ + 2 < line_.size() ? HexDigit(line_[pos_ + 2]) : -1;
    int low = pos_ + 3 < line_.size() ? HexDigit(line_[pos_ + 3]) : -1;
    if (high < 0 || low < 0) return Fail(at, "\\x needs two hex digits");
    if (high == 0 && low == 0)
      return Fail(at,
                  "\\x00 cannot stand in a text: a text ends at its first "
                  "NUL, so the library would never see what follows");
    *text += static_cast<char>(high * 16 + low);
    // Accounts for the two digits; the step shared by the escapes below covers the backslash and
    // the letter, four bytes in all for \xNN.
    pos_ += 2;
  } else {
    // A backslash as the last byte of the line arrives here with c as '\0', which is shown as a
    // blank to keep a NUL out of the message.
    return Fail(at, "unknown escape \\" + std::string(1, c == '\0' ? ' ' : c));
  }
  pos_ += 2;
  return true;
}

// Name(argument, ...): the name is read; the parenthesis is next. An
// argument may itself be a call, to the depth allowed.
bool LineParser::ParseCall(std::string_view name, Location at, Call *call) {
  // Arguments lead back here through ParseExpression and ParseWordTerm, so this limit bounds the
  // recursion. The outermost call finds callDepth_ at 0, which lets exactly kMaxCallDepth calls
  // stand inside each other.
  if (callDepth_ == kMaxCallDepth)
    return Fail(at, "calls nested too deeply: at most " +
                        std::to_string(kMaxCallDepth) +
                        " calls inside each other");
  ++callDepth_;
  bool parsed = ParseArguments(name, at, call);
  --callDepth_;
  return parsed;
}

bool LineParser::ParseArguments(std::string_view name, Location at,
                                Call *call) {
  call->at = at;
  call->name = std::string(name);
  if (!ExpectChar('(', "\"(\"")) return false;
  SkipSpace();
  // `Name()` is a call with no arguments. This is tested only before the first one, so in
  // `Name(1,)` the loop asks for another argument after the comma and fails at the parenthesis.
  if (Peek() == ')') {
    ++pos_;
    return true;
  }
  for (;;) {
    Expression argument;
    if (!ParseExpression(&argument, false)) return false;
    call->arguments.push_back(std::move(argument));
    SkipSpace();
    if (Peek() == ')') {
      ++pos_;
      return true;
    }
    if (Peek() != ',') return Fail(Here(), "expected \",\" or \")\"");
    ++pos_;
  }
}

// item { & item }; an item is a sum, with a layout in `print`.
bool LineParser::ParseExpression(Expression *expression, bool inPrint) {
  SkipSpace();
  expression->at = Here();
  for (;;) {
    Term item;
    if (!ParseSum(&item)) return false;
    SkipSpace();
    // The layout must be read after ParseSum, which may replace the whole item by moving another
    // term into it. It belongs to the complete sum: in `1 + 2:8` the width applies to the result,
    // not to the 2.
    if (inPrint && Peek() == ':' && !ParseFormat(&item.format)) return false;
    expression->terms.push_back(std::move(item));
    SkipSpace();
    // Whatever else follows is left for the caller to judge, be it a comma, a parenthesis or the
    // end of the line. After a '&' another item is required.
    if (Peek() != '&') return true;
    ++pos_;
  }
}

// product { (+|-) product }
bool LineParser::ParseSum(Term *term) {
  return ParseLevel(term, "+-", &LineParser::ParseProduct);
}

// unary { (*|/) unary }
bool LineParser::ParseProduct(Term *term) {
  return ParseLevel(term, "*/", &LineParser::ParseUnary);
}

// One level of precedence: an operand alone is the term itself; two or more
// joined by the level's operators are one arithmetic term, held flat.
bool LineParser::ParseLevel(Term *term, std::string_view operators,
                            bool (LineParser::*operand)(Term *)) {
  // Parsed apart from *term, because only the byte after it tells whether it is the result or the
  // first of several operands. For `1 - 2 + 3` ParseSum ends with operands 1, 2, 3 and operators
  // "-+"; for `1 + 2 * 3` the second operand is itself a term made by ParseProduct, with operands
  // 2, 3 and operators "*".
  Term first;
  if (!(this->*operand)(&first)) return false;
  SkipSpace();
  if (Peek() == '\0' || operators.find(Peek()) == std::string_view::npos) {
    *term = std::move(first);
    return true;
  }
  term->kind = TermKind::kArithmetic;
  term->at = first.at;
  term->operands.push_back(std::move(first));
  while (Peek() != '\0' && operators.find(Peek()) != std::string_view::npos) {
    term->operators += Peek();
    ++pos_;
    Term next;
    if (!(this->*operand)(&next)) return false;
    term->operands.push_back(std::move(next));
    SkipSpace();
  }
  return true;
}

// - unary, or a term. A minus sign that begins a number ("-2.5", "-inf")
// is the number's own, so that "-0" stays the number written.
bool LineParser::ParseUnary(Term *term) {
  SkipSpace();
  // A minus between two operands does not come here, since ParseLevel has consumed it as an
  // operator: `1 -2` is a subtraction, while the sign in `1 * -2` belongs to the number.
  if (Peek() != '-' || SignedNumberFollows()) return ParseTerm(term);
  term->at = Here();
  if (!EnterGroup(term->at)) return false;
  ++pos_;
  term->kind = TermKind::kNegation;
  // The operand is made in place and parsed by recursion, so `- - 2` gives two negations, one
  // inside the other. EnterGroup above bounds how deep a row of minus signs can go.
  term->operands.resize(1);
  bool parsed = ParseUnary(&term->operands[0]);
  --groupDepth_;
  return parsed;
}

// Whether the sign at pos_ is followed by a number: a digit, a point, or
// one of the words inf, infinity and nan.
bool LineParser::SignedNumberFollows() const {
  char next = pos_ + 1 < line_.size() ? line_[pos_ + 1] : '\0';
  if (IsDigit(next) || next == '.') return true;
  // The whole word after the sign must read as a number, not just its beginning: `-inf` is a
  // number, but `-info(1)` is the negation of a call.
  size_t end = pos_ + 1;
  while (end < line_.size() && IsWordChar(line_[end])) ++end;
  double ignored;
  return end > pos_ + 1 &&
         ParseNumber(line_.substr(pos_ + 1, end - pos_ - 1), &ignored);
}

// One more parenthesis or minus sign open, within the limit.
bool LineParser::EnterGroup(Location at) {
  // The count is not reset inside a call's arguments, so groups there add to those around the
  // call. On failure it is not raised, and callers return without lowering it.
  if (groupDepth_ == kMaxGroupDepth)
    return Fail(at, "expression nested too deeply: at most " +
                        std::to_string(kMaxGroupDepth) +
                        " parentheses and minus signs inside each other");
  ++groupDepth_;
  return true;
}

// ( sum )
bool LineParser::ParseGroup(Term *term) {
  if (!EnterGroup(Here())) return false;
  ++pos_;
  // ParseSum replaces the place that ParseTerm set, so a term in parentheses is located at its
  // first operand and not at the parenthesis. No term is made for the parentheses; they show only
  // in the nesting of arithmetic terms.
  bool parsed = ParseSum(term) && ExpectChar(')', "\")\"");
  --groupDepth_;
  return parsed;
}

bool LineParser::ParseTerm(Term *term) {
  SkipSpace();
  term->at = Here();
  char c = Peek();
  if (c == '"' || c == '\'') {
    term->kind = TermKind::kText;
    return ParseString(&term->text);
  }
  if (c == '(') return ParseGroup(term);
  if (c == '{') return ParseColumn(term);
  // A '-' gets here only when ParseUnary has found a number behind it. A '+' has no such check, so
  // ParseNumberTerm has to judge what follows it.
  if (IsDigit(c) || c == '.' || c == '-' || c == '+')
    return ParseNumberTerm(term);
  if (IsWordStart(c)) return ParseWordTerm(term);
  return Fail(term->at, "expected a value");
}

// null, inf, nan, or a call.
bool LineParser::ParseWordTerm(Term *term) {
  std::string_view word = ReadWord();
  if (word == "null") {
    term->kind = TermKind::kNull;
    return true;
  }
  // Tried before the call, so a word that reads as a number cannot name a function inside an
  // expression: in `inf(1)` the term ends after `inf`, and the parenthesis is left over as an
  // error.
  if (ParseNumber(word, &term->number)) {
    term->kind = TermKind::kNumber;
    term->text = std::string(word);
    return true;
  }
  SkipSpace();
  // A word that is not a call is most likely a text without its quotes.
  if (Peek() != '(')
    return Fail(term->at,
                "texts are written in double quotes: " + QuoteText(word));
  // Filled while it can still be changed, then handed to the term as a pointer to const. Copies of
  // the term share this one call.
  auto call = std::make_shared<Call>();
  if (!ParseCall(word, term->at, call.get())) return false;
  term->kind = TermKind::kCall;
  term->call = std::move(call);
  return true;
}

bool LineParser::ParseNumberTerm(Term *term) {
  size_t start = pos_;
  if (Peek() == '-' || Peek() == '+') ++pos_;
  while (pos_ < line_.size()) {
    char c = line_[pos_];
    // A sign stays in the token only straight after an e or E: `1e-5` is one token, while `1-5`
    // ends before the minus and leaves it to ParseLevel. The test pos_ > start keeps the look back
    // from leaving the token.
    bool exponentSign = (c == '-' || c == '+') && pos_ > start &&
                        (line_[pos_ - 1] == 'e' || line_[pos_ - 1] == 'E');
    if (!IsWordChar(c) && c != '.' && !exponentSign) break;
    ++pos_;
  }
  std::string_view token = line_.substr(start, pos_ - start);
  NumberForm form = ReadNumber(token, &term->number);
  if (form != NumberForm::kNumber)
    return Fail(term->at, Quoted(token) + " is " + NumberProblem(form));
  term->kind = TermKind::kNumber;
  term->text = std::string(token);
  return true;
}

// {column}: any bytes but "}" and at least one of them.
bool LineParser::ParseColumn(Term *term) {
  // The name runs to the first '}', with no escapes and no trimming, so `{ a }` names a column
  // with a blank on each side.
  size_t close = line_.find('}', pos_);
  if (close == std::string_view::npos)
    return Fail(term->at, "unterminated {column}");
  if (close == pos_ + 1) return Fail(term->at, "empty {column}");
  if (depth_ == 0)
    return Fail(term->at, "{column} outside a \"for each row\" block");
  term->kind = TermKind::kColumn;
  term->text = std::string(line_.substr(pos_ + 1, close - pos_ - 1));
  pos_ = close + 1;
  return true;
}

// :W, :-W, :W.P or :.P
bool LineParser::ParseFormat(Format *format) {
  Location at = Here();
  ++pos_;
  format->present = true;
  if (Peek() == '-') {
    format->leftAlign = true;
    ++pos_;
  }
  // White space is not skipped within a layout. `:8.2` gives width 8 and precision 2, `:.2` leaves
  // the width 0, and `:` or `:-` with nothing after it is an error.
  bool hasWidth = IsDigit(Peek());
  if (hasWidth && !ParseSmallNumber(kMaxLayoutWidth, "width", &format->width))
    return false;
  if (Peek() == '.') {
    ++pos_;
    // Needed because ParseSmallNumber takes an empty run of digits as 0. Without it `:8.` would
    // pass as precision 0, which differs from the -1 of a layout that names none.
    if (!IsDigit(Peek())) return Fail(Here(), "expected a precision");
    if (!ParseSmallNumber(kMaxLayoutPrecision, "precision", &format->precision))
      return false;
  } else if (!hasWidth) {
    return Fail(at, "expected a width or a precision after \":\"");
  }
  return true;
}

bool LineParser::ParseSmallNumber(int limit, const char *what, int *value) {
  Location at = Here();
  *value = 0;
  while (IsDigit(Peek())) {
    *value = *value * 10 + (Peek() - '0');
    ++pos_;
    // Tested after each digit and not at the end, so a long run of digits is refused before the
    // value can grow past ten times the limit plus nine.
    if (*value > limit)
      return Fail(at, std::string("a layout's ") + what + " is at most " +
                          std::to_string(limit));
  }
  return true;
}

}  // namespace

// The number of open blocks goes to the line's parser as its depth. Until the line has parsed,
// neither open_ nor completed_ is touched, so a refused line leaves the builder as it was.
bool ScriptBuilder::AddLine(std::string_view line, int lineNumber,
                            ScriptError *error) {
  if (line.size() > kMaxLineBytes) {
    *error = {{lineNumber, static_cast<int>(kMaxLineBytes) + 1},
              "line too long: a script line is at most " +
                  std::to_string(kMaxLineBytes) + " bytes"};
    return false;
  }
  LineKind kind = LineKind::kEmpty;
  Statement statement;
  LineParser parser(line, lineNumber, open_.size(), error);
  if (!parser.Parse(&kind, &statement)) return false;
  if (kind == LineKind::kEmpty) return true;
  if (kind == LineKind::kEndFor) {
    // The closed block takes the place of the line's own empty statement and is stored below like
    // any other, either in the block around it or among the completed ones.
    statement = std::move(open_.back());
    open_.pop_back();
  } else if (statement.kind == StatementKind::kForEach) {
    // An open block waits here rather than in its parent's body; the lines that follow are added
    // to it while it is the last entry.
    open_.push_back(std::move(statement));
    return true;
  }
  if (open_.empty())
    completed_.push_back(std::move(statement));
  else
    open_.back().body.push_back(std::move(statement));
  return true;
}

std::vector<Statement> ScriptBuilder::TakeCompleted() {
  // Leaves the list empty, so each statement is handed out once. Blocks still open are not
  // included; they arrive here after their `end for`.
  return std::exchange(completed_, {});
}

bool ScriptBuilder::Finish(ScriptError *error) const {
  // With several blocks open the innermost is reported, at its `for each`, since that is where the
  // missing end belongs first.
  if (open_.empty()) return true;
  *error = {open_.back().at, "\"for each\" block without \"end for\""};
  return false;
}

bool ParseScript(std::string_view text, std::vector<Statement> *statements,
                 ScriptError *error) {
  ScriptBuilder builder;
  int lineNumber = 0;
  if (text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Drops the line together with its newline: for "a\nb" end is 1 and two bytes go. A last line
    // without a newline takes all that is left, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lines may end in CR LF. Only one CR is removed, and only at the end of the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank and comment lines are counted too, so that locations match the lines of the script.
    // The first error ends the parse, with *statements still untouched.
    if (!builder.AddLine(line, ++lineNumber, error)) return false;
  }
  if (!builder.Finish(error)) return false;
  *statements = builder.TakeCompleted();
  return true;
}

}  // namespace kelvoran::host
