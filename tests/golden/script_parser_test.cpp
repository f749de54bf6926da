// The script parser's edge cases: what each literal reads as, and where and
// why a malformed line is refused.
#include "script_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "statement_table.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

// Parses `F(<argument>)` and gives the single term of its argument.
Term ParseArgument(const std::string &argument) {
  // Tests that need a single term come through here. The text is wrapped in a call because a bare
  // value such as `"Ann"` is not a statement and would be refused.
  std::vector<Statement> statements;
  ScriptError error;
  // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so cannot stand
  // in a function that returns a Term. A failed parse is recorded here and the function runs on,
  // which is why the shape is checked before anything is indexed.
  EXPECT_TRUE(ParseScript("F(" + argument + ")", &statements, &error))
      << argument << ": " << error.message;
  // Guards the indexing below. An argument such as `1, 2` would give two arguments and `"a" & "b"`
  // two terms; either yields a default Term, as a failed parse does, so the caller's own checks
  // fail instead of reading past the end.
  if (statements.size() != 1 || statements[0].call.arguments.size() != 1 ||
      statements[0].call.arguments[0].terms.size() != 1)
    return {};
  return statements[0].call.arguments[0].terms[0];
}

// The literal includes its double quotes, as a script would hold it; bytes is what must remain
// once the quotes are gone and the escapes are resolved.
struct TextCase {
  const char *literal;
  std::string bytes;
};

TEST(ScriptParser, StringLiteralsReadAsTheirBytes) {
  // The raw strings hand the backslashes to the parser unread, so `\t` arrives as two characters,
  // while the last case is an ordinary literal and holds a real tab byte. The `x` delimiter is
  // needed where the text itself contains `)"`, which would end a plain raw string early.
  // `\xff\xC4` shows that hex digits are read in either case and that an escape gives one byte,
  // not a character encoded as UTF-8.
  const TextCase cases[] = {
      {R"("")", ""},
      {R"("Ann")", "Ann"},
      {R"("a\"b")", "a\"b"},
      {R"("back\\slash")", "back\\slash"},
      {R"("tab\there")", "tab\there"},
      {R"("\x41\x62")", "Ab"},
      {R"("\xff\xC4")", "\xff\xc4"},
      {R"x("# not a comment, (nor a call)")x", "# not a comment, (nor a call)"},
      {"\"raw\ttab\"", "raw\ttab"},
  };
  for (const TextCase &c : cases) {
    Term term = ParseArgument(c.literal);
    EXPECT_EQ(term.kind, TermKind::kText) << c.literal;
    EXPECT_EQ(term.text, c.bytes) << c.literal;
  }
}

struct NumberCase {
  const char *literal;
  double value;
};

TEST(ScriptParser, NumbersReadExactly) {
  const double inf = INFINITY;
  // Compared with EXPECT_EQ and not with a tolerance, so the parser must round to the same double
  // as the compiler does for the literal beside it. The last row holds the two ends of the finite
  // range: the smallest subnormal and the largest double.
  const NumberCase cases[] = {
      {"10", 10},         {"-2.5", -2.5},
      {"+3", 3},          {".5", 0.5},
      {"1e3", 1000},      {"1.5E-3", 0.0015},
      {"0.1", 0.1},       {"inf", inf},
      {"-inf", -inf},     {"Infinity", inf},
      {"5e-324", 5e-324}, {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const NumberCase &c : cases) {
    Term term = ParseArgument(c.literal);
    EXPECT_EQ(term.kind, TermKind::kNumber) << c.literal;
    EXPECT_EQ(term.number, c.value) << c.literal;
  }
  // Negative zero compares equal to 0.0, so only the sign bit can show that the minus sign was
  // kept.
  Term negativeZero = ParseArgument("-0");
  EXPECT_EQ(negativeZero.number, 0.0);
  EXPECT_TRUE(std::signbit(negativeZero.number));
  // NaN is unequal even to itself, so these cannot go in the table above, whose check is an
  // equality.
  EXPECT_TRUE(std::isnan(ParseArgument("nan").number));
  EXPECT_TRUE(std::isnan(ParseArgument("NaN").number));
  EXPECT_EQ(ParseArgument("null").kind, TermKind::kNull);
}

// The literal words of the table of statements, which the playground's
// editor shows as keywords, are values the parser reads: null or numbers.
TEST(ScriptParser, TheTablesLiteralWordsAreValues) {
  // Walks the shared table and not a copy of it, so a word added there is tested here without a
  // change to this file. The explicit std::string is needed because a string_view does not convert
  // to one implicitly.
  for (std::string_view word : kLiteralWords) {
    TermKind kind = ParseArgument(std::string(word)).kind;
    EXPECT_TRUE(kind == TermKind::kNull || kind == TermKind::kNumber) << word;
  }
}

// What is not a whole decimal number, and what lies beyond binary64: the
// same on every build, whichever of the C++ and C libraries reads them.
TEST(ScriptParser, NumbersRefusedAreNamedForWhy) {
  struct Refused {
    const char *text;
    NumberForm form;
  };
  // The out-of-range cases fail at both ends: -1e309 is beyond the largest finite double, about
  // 1.8e308, and 1e-400 is so small that it would round to zero.
  const Refused cases[] = {
      {"0x10", NumberForm::kNotANumber},   {"1e", NumberForm::kNotANumber},
      {"1e+", NumberForm::kNotANumber},    {"1.2.3", NumberForm::kNotANumber},
      {".", NumberForm::kNotANumber},      {"e5", NumberForm::kNotANumber},
      {"1 2", NumberForm::kNotANumber},    {"nan(1)", NumberForm::kNotANumber},
      {"1e400", NumberForm::kOutOfRange},  {"-1e309", NumberForm::kOutOfRange},
      {"1e-400", NumberForm::kOutOfRange},
  };
  for (const Refused &c : cases) {
    // A value that none of the cases could produce: finding 7 again afterwards shows that a
    // refused text leaves the caller's variable untouched.
    double value = 7;
    EXPECT_EQ(ReadNumber(c.text, &value), c.form) << c.text;
    EXPECT_EQ(value, 7) << c.text;
  }
  // Below the smallest subnormal but rounding to it, and a subnormal: read.
  double value = 0;
  // The smallest subnormal is about 4.94e-324. 3e-324 is more than half of that, so it rounds up
  // to it and not down to zero, which is what separates it from the refused 1e-400.
  EXPECT_EQ(ReadNumber("3e-324", &value), NumberForm::kNumber);
  EXPECT_EQ(value, 5e-324);
  EXPECT_EQ(ReadNumber("2.5e-310", &value), NumberForm::kNumber);
  EXPECT_EQ(value, 2.5e-310);
  // Zero times any power of ten is zero, so the range is judged by the value and not by the size
  // of the exponent.
  EXPECT_EQ(ReadNumber("0e999", &value), NumberForm::kNumber);
  EXPECT_EQ(value, 0);
}

// What a layout after the colon should parse to. Width is 0 when none is given and precision is
// -1, which keeps a missing precision apart from an explicit 0.
struct LayoutCase {
  const char *script;
  bool leftAlign;
  int width;
  int precision;
};

// A width of up to 1000 and a precision of up to 50 are taken; one more of
// either is refused (in the table of malformed lines below).
TEST(ScriptParser, LayoutsReachTheirLimits) {
  // The minus sign in `:-1000` becomes leftAlign and the width stays positive, so the limit of
  // 1000 holds for the width whichever way it is aligned.
  const LayoutCase cases[] = {
      {"print \"x\":1000.50", false, 1000, 50},
      {"print 2:.50", false, 0, 50},
      {"print 2:-1000", true, 1000, -1},
  };
  for (const LayoutCase &c : cases) {
    std::vector<Statement> statements;
    ScriptError error;
    // ASSERT here and on the two sizes below, because the lines after them index into the vectors
    // and would read past the end if the parse gave less.
    ASSERT_TRUE(ParseScript(c.script, &statements, &error))
        << c.script << ": " << error.message;
    ASSERT_EQ(statements.size(), 1u) << c.script;
    ASSERT_EQ(statements[0].items.terms.size(), 1u) << c.script;
    const Format &format = statements[0].items.terms[0].format;
    EXPECT_TRUE(format.present) << c.script;
    EXPECT_EQ(format.leftAlign, c.leftAlign) << c.script;
    EXPECT_EQ(format.width, c.width) << c.script;
    EXPECT_EQ(format.precision, c.precision) << c.script;
  }
}

// Line and column count from 1. The message is only a part that the real one must contain, so a
// case can leave out the wording it does not pin down.
struct ErrorCase {
  std::string script;
  int line;
  int column;
  const char *message;
};

TEST(ScriptParser, MalformedLinesAreRefusedWhereTheyGoWrong) {
  // The column is that of the offending token or character: in `RT("a\q")` the backslash is the
  // sixth. Where the line ends too soon it is usually one past the last character, as in `RT(1`,
  // which gives 5. An unterminated string or column points at its opening mark instead, and an
  // unclosed block at its `for each`. In the nesting cases, 6 columns of `print ` and 33
  // parentheses give 39. The run of minus signs needs 34 to reach the same column, because the
  // last one belongs to the number -1 and does not count as a level.
  const ErrorCase cases[] = {
      {"print \"no end", 1, 7, "unterminated string"},
      {"RT(\"a\\q\")", 1, 6, "unknown escape \\q"},
      {"RT(\"\\x4\")", 1, 5, "\\x needs two hex digits"},
      {"RT(\"\\x4g\")", 1, 5, "\\x needs two hex digits"},
      {"RT(\"ends in \\", 1, 13, "unknown escape"},
      {"frobnicate 3", 1, 1, "unknown statement \"frobnicate\""},
      // A keyword is matched whole, never by its first letters.
      {"pri 1", 1, 1, "unknown statement \"pri\""},
      {"\"text\"", 1, 1, "expected a statement"},
      {"RT(1,)", 1, 6, "expected a value"},
      {"RT(1 2)", 1, 6, "expected \",\" or \")\""},
      {"RT(1", 1, 5, "expected \",\" or \")\""},
      {"RT(1) more", 1, 7, "unexpected \"more\" after the statement"},
      {"RT(F(1)", 1, 8, "expected \",\" or \")\""},
      {"RT(\"a\" & F(1 2))", 1, 14, "expected \",\" or \")\""},
      {"RT(bogus)", 1, 4, "texts are written in double quotes: \"bogus\""},
      {"RT('A', \"sum\")", 1, 4, "texts are written in double quotes: \"A\""},
      {"RT('say \"hi\"')", 1, 4,
       R"(texts are written in double quotes: "say \"hi\"")"},
      {"RT('A)", 1, 4, "texts are written in double quotes"},
      {"read 'f' as A", 1, 6, "texts are written in double quotes: \"f\""},
      {"RT(1e999)", 1, 4, "\"1e999\" is out of range (a number is 0 or of a"},
      {"RT(-1e-400)", 1, 4, "\"-1e-400\" is out of range"},
      {R"(RT("nul\x00inside"))", 1, 8,
       "\\x00 cannot stand in a text: a text ends at its first NUL"},
      {"RT(1e)", 1, 4, "not a number"},
      {"RT(0x10)", 1, 4, "not a number"},
      // A minus sign that begins no number negates what follows it.
      {"RT(-)", 1, 5, "expected a value"},
      {"print 1 +", 1, 10, "expected a value"},
      {"print 2 * / 3", 1, 11, "expected a value"},
      {"print (1 + 2", 1, 13, "expected \")\""},
      {"print (1 + 2) 3", 1, 15, "unexpected \"3\" after the statement"},
      {"print " + std::string(33, '(') + "1" + std::string(33, ')'), 1, 39,
       "expression nested too deeply: at most 32 parentheses and minus "
       "signs"},
      {"print " + std::string(34, '-') + "1", 1, 39,
       "expression nested too deeply"},
      {"print (1:.2)", 1, 9, "expected \")\""},
      {"RT({a})", 1, 4, "{column} outside a \"for each row\" block"},
      // Empty and outside any block: the term's own form is said first.
      {"print {}", 1, 7, "empty {column}"},
      {"start -1", 1, 7, "expected a job number"},
      {"start 4294967296", 1, 7,
       "job number out of range: \"4294967296\" (a job number is 0 to "
       "4294967295)"},
      {"job", 1, 4, "expected a job number"},
      {"end 2x", 1, 5, "expected a job number"},
      {"save A", 1, 6, "expected \"as\""},
      {"restore as A", 1, 9, "expected \"from\""},
      {"write A \"f\"", 1, 9, "expected \"to\""},
      {"read f as A", 1, 6, "expected a string in double quotes"},
      {"dump", 1, 5, "expected a snapshot name"},
      {"trace maybe", 1, 7, "expected \"on\" or \"off\""},
      {"print 1:", 1, 8, "expected a width or a precision"},
      {"print 1:.", 1, 10, "expected a precision"},
      {"print 1:1001", 1, 9, "a layout's width is at most 1000"},
      {"print 1:.51", 1, 10, "a layout's precision is at most 50"},
      {"end for", 1, 1, "\"end for\" without \"for each\""},
      {"for each row in \"x\"\nprint {a", 2, 7, "unterminated {column}"},
      {"for each row in \"x\"\nprint {}", 2, 7, "empty {column}"},
      {"for each row in \"x\"\nprint 1", 1, 1,
       "\"for each\" block without \"end for\""},
      {"for each row in \"x\" where = 1\nend for", 1, 27,
       "expected a column name"},
      {"for each row in \"x\" where a 1\nend for", 1, 29, "expected \"=\""},
      {"for each row in \"x\" where 'a' = \"b\"\nend for", 1, 27,
       "texts are written in double quotes: \"a\""},
      {"for each line in \"x\"", 1, 10, "expected \"row\""},
      {"# fine\n\nRT(\"a\"\n", 3, 7, "expected \",\" or \")\""},
  };
  for (const ErrorCase &c : cases) {
    // Fresh for each case, so that neither statements nor a position left by one script can make
    // the next appear to pass.
    std::vector<Statement> statements;
    ScriptError error;
    EXPECT_FALSE(ParseScript(c.script, &statements, &error)) << c.script;
    EXPECT_EQ(error.at.line, c.line) << c.script;
    EXPECT_EQ(error.at.column, c.column) << c.script;
    // Searches for the expected part anywhere in the message; on failure the whole message is
    // printed beside the script.
    EXPECT_NE(error.message.find(c.message), std::string::npos)
        << c.script << ": " << error.message;
  }
}

TEST(ScriptParser, BlocksNestToTheirLimitAndNoFurther) {
  std::string script;
  for (int i = 0; i < kMaxBlockDepth; ++i) script += "for each row in \"f\"\n";
  for (int i = 0; i < kMaxBlockDepth; ++i) script += "end for\n";
  std::vector<Statement> statements;
  ScriptError error;
  ASSERT_TRUE(ParseScript(script, &statements, &error)) << error.message;
  // Follows the first statement of each body from the outermost block inwards. With a limit of 8
  // the loop takes 7 steps and ends on the innermost block, which must be empty. The pointer leads
  // into `statements`, so it must not be used once that vector is parsed into again below.
  const Statement *block = &statements.at(0);
  for (int depth = 1; depth < kMaxBlockDepth; ++depth)
    block = &block->body.at(0);
  EXPECT_TRUE(block->body.empty());

  std::string deeper = "for each row in \"f\"\n" + script + "end for\n";
  EXPECT_FALSE(ParseScript(deeper, &statements, &error));
  EXPECT_EQ(error.at.line, kMaxBlockDepth + 1);
  EXPECT_EQ(error.message,
            "blocks nested too deeply: at most 8 \"for each\" blocks inside "
            "each other");
}

// A call may stand as an argument, inside "&", and in a where value, as in
// a report formula.
TEST(ScriptParser, CallsStandAsArguments) {
  std::vector<Statement> statements;
  ScriptError error;
  // The commas inside the inner calls belong to those calls, so the outer one still has four
  // arguments, the last of them two terms joined by `&`.
  ASSERT_TRUE(ParseScript(
      "RT(\"A\", \"sum\", RT(\"B\", \"fetchsum\"), \"x\" & RTWho(\"B\", "
      "\"max\"))\n"
      "for each row in \"f\" where a = RTWho(\"B\", \"min\")\nend for\n",
      &statements, &error))
      << error.message;
  ASSERT_EQ(statements.size(), 2u);
  const Call &outer = statements[0].call;
  ASSERT_EQ(outer.arguments.size(), 4u);
  const Term &inner = outer.arguments[2].terms.at(0);
  ASSERT_EQ(inner.kind, TermKind::kCall);
  EXPECT_EQ(inner.call->name, "RT");
  EXPECT_EQ(inner.call->arguments.size(), 2u);
  // Positions inside a nested call are counted from the start of the line, not of the argument:
  // `RT("A", "sum", ` fills 15 columns.
  EXPECT_EQ(inner.at.column, 16);
  const std::vector<Term> &joined = outer.arguments[3].terms;
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[1].kind, TermKind::kCall);
  EXPECT_EQ(joined[1].call->name, "RTWho");
  // The where part is optional, so its presence must be asserted before it is dereferenced.
  ASSERT_TRUE(statements[1].where);
  ASSERT_EQ(statements[1].where->value.terms.size(), 1u);
  EXPECT_EQ(statements[1].where->value.terms[0].kind, TermKind::kCall);
}

// An arithmetic term written out with a parenthesis around each level and
// each negation, its numbers as written.
std::string Shape(const Term &term) {
  // A negation has one operand. Since it gets its own parentheses, the output tells `(-2)`, a
  // negation applied to 2, from a plain `-2`, a number that was written with its sign.
  if (term.kind == TermKind::kNegation)
    return "(-" + Shape(term.operands[0]) + ")";
  if (term.kind != TermKind::kArithmetic) return term.text;
  std::string shape = "(" + Shape(term.operands[0]);
  // An arithmetic term is flat: it holds a whole run of operators of one precedence, not nested
  // pairs. There is one operator fewer than operands, and operators[i - 1] stands before operand
  // i, so `1 - 2 + 3 - 4` comes out as one level with four operands.
  for (size_t i = 1; i < term.operands.size(); ++i)
    shape += std::string(" ") + term.operators[i - 1] + " " +
             Shape(term.operands[i]);
  return shape + ")";
}

// Products before sums, each level left to right, a minus sign before
// either, and parentheses first of all.
TEST(ScriptParser, ArithmeticTakesItsUsualPrecedence) {
  // The spacing in `- 2 * 3` and `-2 * 3` matters: a minus sign directly before a digit is read as
  // part of the number, while one followed by a space is a negation, which binds tighter than the
  // product. In `--1` only the first sign is a negation, since the second belongs to the number.
  const struct {
    const char *expression;
    const char *shape;
  } cases[] = {
      {"1 + 2 * 3", "(1 + (2 * 3))"},
      {"2 * 3 / 4 - 1", "((2 * 3 / 4) - 1)"},
      {"1 - 2 + 3 - 4", "(1 - 2 + 3 - 4)"},
      {"(1 + 2) * 3", "((1 + 2) * 3)"},
      {"8 / (4 / 2)", "(8 / (4 / 2))"},
      {"- 2 * 3", "((-2) * 3)"},
      {"-(2 + 3) * 4", "((-(2 + 3)) * 4)"},
      {"-2 * 3", "(-2 * 3)"},
      {"1 - -1", "(1 - -1)"},
      {"--1", "(--1)"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Shape(ParseArgument(c.expression)), c.shape) << c.expression;
}

// The limit is on parentheses and minus signs inside each other: any
// number of them side by side, each closed before the next opens.
TEST(ScriptParser, ExpressionsNestToTheirLimitAndNoFurther) {
  std::vector<Statement> statements;
  ScriptError error;
  // Half parentheses and half minus signs, so reaching the limit of 32 takes both kinds counted
  // together. The innermost value is a call because a number would absorb the last minus sign and
  // leave the depth one short. That this parses also shows that the call's own parentheses do not
  // count towards the limit.
  const std::string nested = std::string(kMaxGroupDepth / 2, '(') +
                             std::string(kMaxGroupDepth / 2, '-') + "x()" +
                             std::string(kMaxGroupDepth / 2, ')');
  EXPECT_TRUE(ParseScript("print " + nested, &statements, &error))
      << error.message;
  std::string sideBySide = "print 1";
  // Each round adds two parentheses and two minus signs but goes only two levels deep. The 64
  // rounds hold 256 of them in total, far over the limit if the parser counted them without
  // stepping back when a group closes.
  for (int i = 0; i < 2 * kMaxGroupDepth; ++i) sideBySide += " + -(1) - (-x())";
  EXPECT_TRUE(ParseScript(sideBySide, &statements, &error)) << error.message;
  // One more minus sign in front makes 33 levels, the smallest depth that must be refused.
  EXPECT_FALSE(ParseScript("print -" + nested, &statements, &error));
  EXPECT_EQ(error.message,
            "expression nested too deeply: at most 32 parentheses and minus "
            "signs inside each other");
}

TEST(ScriptParser, CallsNestToTheirLimitAndNoFurther) {
  // Wraps the number 1 in the given number of calls: nested(2) is `F(F(1))`.
  auto nested = [](int depth) {
    std::string call = "1";
    for (int i = 0; i < depth; ++i) call = "F(" + call + ")";
    return call;
  };
  std::vector<Statement> statements;
  ScriptError error;
  EXPECT_TRUE(ParseScript(nested(kMaxCallDepth), &statements, &error))
      << error.message;
  // The same depth again inside a print: a call that is itself the statement and one that stands
  // in an expression are counted alike.
  EXPECT_TRUE(
      ParseScript("print " + nested(kMaxCallDepth), &statements, &error))
      << error.message;
  EXPECT_FALSE(ParseScript(nested(kMaxCallDepth + 1), &statements, &error));
  // Each `F(` takes two columns, so with a limit of 16 the seventeenth call, the first one too
  // many, begins at column 33.
  EXPECT_EQ(error.at.column, 1 + 2 * kMaxCallDepth);
  EXPECT_EQ(error.message,
            "calls nested too deeply: at most 16 calls inside each other");
}

TEST(ScriptParser, LinesAreAtMostTheLimitLong) {
  // Exactly at the limit, with the `#` counted and the line break not. It is a comment, so the
  // refusal below also shows that the limit covers lines that hold no statement.
  std::string longest = "#" + std::string(kMaxLineBytes - 1, 'x');
  std::vector<Statement> statements;
  ScriptError error;
  EXPECT_TRUE(ParseScript("RT(1)\n" + longest + "\n", &statements, &error))
      << error.message;
  EXPECT_FALSE(ParseScript("RT(1)\n" + longest + "x\n", &statements, &error));
  EXPECT_EQ(error.at.line, 2);
  // The position is that of the first byte over the limit, not the start of the line.
  EXPECT_EQ(error.at.column, static_cast<int>(kMaxLineBytes) + 1);
  EXPECT_EQ(error.message,
            "line too long: a script line is at most 1048576 bytes");
}

// Editors that write UTF-8 may begin a file with a byte-order mark; it is
// not part of the first line. Anywhere else it is no statement.
TEST(ScriptParser, AByteOrderMarkAtTheStartIsSkipped) {
  std::vector<Statement> statements;
  ScriptError error;
  // The hex escape `\xBF` ends before the `R` only because R is not a hex digit; a script starting
  // with a letter from A to F would need the literal split here.
  ASSERT_TRUE(ParseScript("\xEF\xBB\xBFRT(1)\n", &statements, &error))
      << error.message;
  ASSERT_EQ(statements.size(), 1u);
  // The mark's three bytes are left out of the column count as well, so errors on the first line
  // point where an editor shows them.
  EXPECT_EQ(statements[0].at.column, 1);
  EXPECT_FALSE(ParseScript("RT(1)\n\xEF\xBB\xBFRT(2)\n", &statements, &error));
  EXPECT_EQ(error.at.line, 2);
  EXPECT_EQ(error.message, "expected a statement");
}

TEST(ScriptParser, StatementsCarryTheirParts) {
  // The first line ends in CR LF and the others in LF, so both endings are read within one script.
  // 4294967295 is the largest job number, and the space in `RT (` shows that a call's name need
  // not touch its parenthesis.
  const char *script =
      "start 4294967295\r\n"
      "  job 7   # the job of what follows\n"
      "save as first\n"
      "write first to \"a b.snapshot\"\n"
      "read \"a b.snapshot\" as second\n"
      "for each row in \"sales.csv\" where \"unit price\" = {x} & \"!\"\n"
      "  print {region}:-8 & RT (\"R\", \"fetchsum\"):12.2\n"
      "end for\n";
  // A where value may read a column only inside an outer block.
  std::string nested =
      std::string("for each row in \"outer.csv\"\n") + script + "end for\n";
  std::vector<Statement> outer;
  ScriptError error;
  ASSERT_TRUE(ParseScript(nested, &outer, &error)) << error.message;
  // The script under test is the body of the wrapping block. It gives six statements and not
  // seven, since the print belongs to the inner block's own body.
  const std::vector<Statement> &statements = outer.at(0).body;
  ASSERT_EQ(statements.size(), 6u);
  EXPECT_EQ(statements[0].kind, StatementKind::kStart);
  EXPECT_EQ(statements[0].job, 4294967295u);
  EXPECT_EQ(statements[1].kind, StatementKind::kJob);
  EXPECT_EQ(statements[1].job, 7u);
  // The column counts the two spaces of indentation.
  EXPECT_EQ(statements[1].at.column, 3);
  EXPECT_EQ(statements[2].snapshot.text, "first");
  EXPECT_EQ(statements[3].file.text, "a b.snapshot");
  EXPECT_EQ(statements[4].kind, StatementKind::kRead);
  EXPECT_EQ(statements[4].snapshot.text, "second");

  const Statement &block = statements[5];
  EXPECT_EQ(block.kind, StatementKind::kForEach);
  EXPECT_EQ(block.file.text, "sales.csv");
  ASSERT_TRUE(block.where);
  EXPECT_EQ(block.where->column.text, "unit price");
  // The whole `{x} & "!"` is the where value: `&` joins terms there just as it does in a print.
  ASSERT_EQ(block.where->value.terms.size(), 2u);
  EXPECT_EQ(block.where->value.terms[0].kind, TermKind::kColumn);
  EXPECT_EQ(block.where->value.terms[0].text, "x");
  ASSERT_EQ(block.body.size(), 1u);

  const Expression &items = block.body[0].items;
  ASSERT_EQ(items.terms.size(), 2u);
  EXPECT_EQ(items.terms[0].text, "region");
  // A layout belongs to the one term it follows, not to the joined whole: `:-8` is left-aligned, 8
  // wide and without a precision, while `:12.2` applies to the call alone.
  EXPECT_TRUE(items.terms[0].format.leftAlign);
  EXPECT_EQ(items.terms[0].format.width, 8);
  EXPECT_EQ(items.terms[0].format.precision, -1);
  const Term &call = items.terms[1];
  ASSERT_EQ(call.kind, TermKind::kCall);
  EXPECT_EQ(call.call->name, "RT");
  EXPECT_EQ(call.call->arguments.size(), 2u);
  EXPECT_EQ(call.format.width, 12);
  EXPECT_EQ(call.format.precision, 2);
  EXPECT_FALSE(call.format.leftAlign);
}

// Feeds lines one at a time, as an interactive reader would. A statement outside any block can be
// taken at once, but a block is held back until its `end for` arrives. The caller supplies the
// line numbers.
TEST(ScriptParser, BuilderHandsOutEachTopLevelStatementWhenComplete) {
  ScriptBuilder builder;
  ScriptError error;
  ASSERT_TRUE(builder.AddLine("RT(\"a\")", 1, &error));
  EXPECT_EQ(builder.TakeCompleted().size(), 1u);
  ASSERT_TRUE(builder.AddLine("for each row in \"f\"", 2, &error));
  ASSERT_TRUE(builder.AddLine("  print {a}", 3, &error));
  EXPECT_TRUE(builder.InBlock());
  // Empty for two reasons: the first statement was already handed out and does not come again, and
  // the open block is not complete yet.
  EXPECT_TRUE(builder.TakeCompleted().empty());
  // Finishing with a block still open is an error, but it does not discard the block: the lines
  // that follow go on filling it.
  EXPECT_FALSE(builder.Finish(&error));
  // A bad line leaves the open block as it was.
  EXPECT_FALSE(builder.AddLine("print {", 4, &error));
  ASSERT_TRUE(builder.AddLine("end for", 5, &error));
  std::vector<Statement> done = builder.TakeCompleted();
  ASSERT_EQ(done.size(), 1u);
  // Only the good print is in the body; the refused line added nothing to it.
  EXPECT_EQ(done[0].body.size(), 1u);
  EXPECT_TRUE(builder.Finish(&error));
}

}  // namespace
}  // namespace kelvoran::host
