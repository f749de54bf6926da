// The definition texts the host accepts, and the forms in which it writes
// numbers and texts.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "function_signature.h"
#include "number_chars.h"
#include "text_format.h"
#include "text_width.h"

namespace kelvoran::host {
namespace {

// These aliases stand for the two types a definition may name, and give the tables below both the
// expected result and the expected parameters.
constexpr ValueType N = ValueType::kNumber;
constexpr ValueType S = ValueType::kString;

// One definition text and every part that the parser must take from it. The order in parameters
// counts, since the vectors are compared element by element.
struct SignatureCase {
  const char *text;
  ValueType result;
  const char *name;
  std::vector<ValueType> parameters;
};

// The table covers the edges of the accepted form: an empty parameter list, a name that starts
// with an underscore and holds a digit, and a mixed list in which a swapped or dropped type would
// show.
TEST(Signature, ReadsWellFormedDefinitions) {
  const SignatureCase cases[] = {
      {"Number RT (String, String, Number, String)", N, "RT", {S, S, N, S}},
      {"String RTWho (String, String)", S, "RTWho", {S, S}},
      {"Number ResetTotal (String)", N, "ResetTotal", {S}},
      {"Number Now ()", N, "Now", {}},
      {"String _x9 (Number)", S, "_x9", {N}},
  };
  for (const SignatureCase &c : cases) {
    // A new Signature and error for each case keep the parameters of one definition from being
    // left over in the next.
    Signature signature;
    std::string error;
    // A refused definition ends the test here, because the comparisons that follow have a meaning
    // only for a signature that was read.
    ASSERT_TRUE(ParseSignature(c.text, &signature, &error)) << c.text << error;
    EXPECT_EQ(signature.result, c.result) << c.text;
    EXPECT_EQ(signature.name, c.name) << c.text;
    EXPECT_EQ(signature.parameters, c.parameters) << c.text;
  }
}

// The error is compared as a whole, so a change to the parser's wording has to be made in this
// table too.
struct MalformedCase {
  const char *text;
  const char *error;
};

// The messages show where reading stops. In "Number  F (Number)" the first space is accepted and
// the second is found where the name should start. In "Number F (Numbers)" the type Number is
// recognized and the "s" after it is reported as a missing separator, the same message that a text
// ending without its parenthesis gets.
TEST(Signature, RefusesAnyOtherForm) {
  const MalformedCase cases[] = {
      {"", "the result type is neither Number nor String"},
      {"Integer F (Number)", "the result type is neither Number nor String"},
      {"NumberF (Number)", "no space after the result type"},
      {"Number  F (Number)", "no function name after the result type"},
      {"Number 9F (Number)", "no function name after the result type"},
      {"Number F(Number)", "no \" (\" after the name"},
      {"Number F (Number", "parameter types not separated by \", \""},
      {"Number F (Number,String)", "parameter types not separated by \", \""},
      {"Number F (Number, Date)",
       "a parameter type is neither Number nor String"},
      {"Number F (Number) ", "text after the closing parenthesis"},
      {"Number F () x", "text after the closing parenthesis"},
      {"Number F (Numbers)", "parameter types not separated by \", \""},
  };
  for (const MalformedCase &c : cases) {
    Signature signature;
    std::string error;
    EXPECT_FALSE(ParseSignature(c.text, &signature, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// A value and the exact text expected for it: the fewest digits that still read back as the same
// double. Thus 0.1 + 0.2 needs 17 digits, while 0.1 needs one.
struct NumberCase {
  double value;
  const char *shortest;
};

TEST(TextFormat, NumbersInTheShortestFormThatReadsBack) {
  const NumberCase cases[] = {
      {40, "40"},
      {0, "0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {1999999000000, "1999999000000"},
      {-1999999000000.5, "-1999999000000.5"},
      {0.000125, "0.000125"},
      {-0.000125, "-0.000125"},
      {123456789012, "123456789012"},
      {1234.5678, "1234.5678"},
      // Plain from 1e-6 up to 1e21, digits beyond the shortest written as 0.
      {1e-6, "0.000001"},
      {std::nextafter(1e-6, 0.0), "9.999999999999997e-07"},
      {1.5e20, "150000000000000000000"},
      {123456789012345678901.0, "123456789012345680000"},
      {std::nextafter(1e21, 0.0), "999999999999999900000"},
      {1e21, "1e+21"},
      // Above the range the exponent form, even where the plain one would
      // be as short (22 characters each).
      {std::nextafter(1e21, INFINITY), "1.0000000000000001e+21"},
      {-1.2345678901234568e21, "-1.2345678901234568e+21"},
      {1e300, "1e+300"},
      {-2.5e-7, "-2.5e-07"},
      {5e-324, "5e-324"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {NAN, "nan"},
      {-NAN, "nan"},
  };
  // Each text is checked in two ways, against the table and by reading it back. The second check
  // uses ==, which takes -0 and 0 as equal, so only the text comparison guards the sign of zero.
  // Infinities and NaN are left out of it; a NaN would not even equal itself.
  for (const NumberCase &c : cases) {
    std::string text = FormatNumber(c.value);
    EXPECT_EQ(text, c.shortest) << c.shortest;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
    }
  }
}

// A binary64's bits (std::bit_cast, which Emscripten's C++ library lacks).
uint64_t Bits(double value) {
  // Copying the bytes gives the representation without breaking the aliasing rules, as a pointer
  // cast would. Comparing bits also tells -0 from 0, which == does not.
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// What reading a number gave before plain decimals took a shorter way:
// the sign apart, the rest read whole by ReadGeneral.
bool ReadTheLongWay(const std::string &text, double *value) {
  // The sign counts as 0 or 1 characters to skip. The test for an empty text comes first, so
  // text[0] is looked at only where there is a character.
  size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+');
  const char *first = text.data() + sign, *last = text.data() + text.size();
  // This refuses an empty text, a sign alone, a second sign and anything that starts with a
  // letter, such as "inf", before ReadGeneral is called.
  if (first == last || !(IsDigit(*first) || *first == '.')) return false;
  double magnitude;
  auto [end, problem] = ReadGeneral(first, last, &magnitude);
  // The number must reach the end of the text, so one with other characters after it is refused.
  // The result is written only on success, and negating the magnitude afterwards turns "-0" into a
  // negative zero.
  if (end != last || problem != std::errc()) return false;
  *value = text[0] == '-' ? -magnitude : magnitude;
  return true;
}

// Plain decimals read to the same binary64, bit for bit, as the long way
// reads them: a table of the edges of the short way (2^53, 22 decimals, 19
// digits), then digits drawn at random, of every length and point.
TEST(TextFormat, ReadsPlainDecimalsAsTheLongWayDoes) {
  // The edges, each ended by "|".
  const std::string edges =
      "0|-0|+0|0.0|-0.0|5.|.5|-.5|.|-|+||007|0.1|0.3|1234.56|-9999.99|"
      "4503599627370495.5|9007199254740992|9007199254740993|"
      "-9007199254740993|900719925474099.3|9007199254740992.1|"
      "18446744073709551615|18446744073709551616|99999999999999999999|"
      "1.7976931348623157|0.0000000000000000000001|"
      "0.00000000000000000000001|1.0000000000000000000001|"
      "123456789012345678.9|1..2|1.2.|1e5|-2.5E-3|0x10|12a|1,5|";
  // The loop takes the text before each bar and drops whatever follows the last one, which is why
  // the list must end in a bar. The two bars in a row after "+" add the empty text as a case.
  std::vector<std::string> texts;
  for (size_t at = 0, bar; (bar = edges.find('|', at)) != std::string::npos;
       at = bar + 1)
    texts.push_back(edges.substr(at, bar - at));
  // The seed is fixed and the generator's sequence is set by the C++ standard, so every run draws
  // the same texts. Taking remainders keeps this so, where the standard distributions may differ
  // between libraries.
  std::mt19937_64 draw(20260101);
  for (int i = 0; i < 200000; ++i) {
    std::string text = std::array{"", "-", "+"}[draw() % 3];
    // There are 1 to 24 digits, which passes the edge of 19. The point ranges from 0 to digits +
    // 1: with 3 digits, 0 gives ".123", 1 and 2 put it inside, and 3 and 4 are never reached by
    // the loop, leaving a whole number. A point at the very end comes only from the edges above.
    const size_t digits = 1 + draw() % 24, point = draw() % (digits + 2);
    for (size_t d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + draw() % 10);
    }
    texts.push_back(text);
  }
  for (const std::string &text : texts) {
    double expected = 0, read = 0;
    const bool taken = ReadTheLongWay(text, &expected);
    // Both ways must agree on what is a number at all; a text refused by both has no value to
    // compare.
    ASSERT_EQ(ReadNumber(text, &read) == NumberForm::kNumber, taken) << text;
    if (!taken) continue;
    ASSERT_EQ(Bits(read), Bits(expected))
        << text << ": " << read << " against " << expected;
  }
}

// Rounding works on the binary value that is stored, not on the decimal written in the source.
// Only a value that is exactly half way, such as 0.125, goes to the even digit.
TEST(TextFormat, FixedDecimalsRoundTheExactValue) {
  EXPECT_EQ(FormatFixed(3.14159, 2), "3.14");
  EXPECT_EQ(FormatFixed(2.675, 2),
            "2.67");  // 2.67499999999999982236431605997495353221893310546875
  EXPECT_EQ(FormatFixed(0.125, 2), "0.12");  // exactly half: to even
  EXPECT_EQ(FormatFixed(-0.0, 1), "-0.0");
  EXPECT_EQ(FormatFixed(2.5, 0), "2");  // exactly half: to even
  EXPECT_EQ(FormatFixed(3.5, 0), "4");
  EXPECT_EQ(FormatFixed(3.7, 0), "4");
  EXPECT_EQ(FormatFixed(-0.001, 2), "-0.00");  // the sign of the value kept
  // The largest finite double has 309 digits before the point, so with the point and 50 decimals
  // the text is 360 characters long, and none may be cut off.
  EXPECT_EQ(FormatFixed(1.7976931348623157e308, 50).size(), 309u + 1 + 50);
  EXPECT_EQ(FormatFixed(INFINITY, 2), "inf");
}

TEST(TextFormat, QuotesTextsAsAScriptWritesThem) {
  EXPECT_EQ(QuoteText(""), "\"\"");
  EXPECT_EQ(QuoteText("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(QuoteText("\t\n\x7f"), "\"\\t\\x0A\\x7F\"");
  // The length is given because a string built from the literal alone would end at its first NUL
  // and be empty.
  EXPECT_EQ(QuoteText(std::string("\0z", 2)), "\"\\x00z\"");
  EXPECT_EQ(QuoteText("\xc4"), "\"\xc4\"");
  // The dots appear only when something was left out: ten characters under a limit of 4 are cut,
  // while exactly four stay unmarked.
  EXPECT_EQ(QuoteText("0123456789", 4), "\"0123...\"");
  EXPECT_EQ(QuoteText("0123", 4), "\"0123\"");
}

// Every control is escaped, C1 ones included, in either form; other bytes,
// UTF-8 or not, stay as they are. Only the quoted form escapes quotes,
// backslashes and tabs.
TEST(TextFormat, EscapesEveryControlAndNothingElse) {
  // A byte in 0x80-0x9F is judged by its place. In the euro sign, E2 82 AC, the 82 belongs to a
  // valid character and stays; alone or in an overlong form it is escaped. Some literals are split
  // because a hex escape would take a following "b" as one more digit.
  const struct {
    const char *what;
    std::string text, quoted, atTerminal;
  } cases[] = {
      {"an escape sequence", "\x1b]0;owned\x07", "\"\\x1B]0;owned\\x07\"",
       "\\x1B]0;owned\\x07"},
      {"C1 controls as UTF-8 (U+0085, U+009B)",
       "a\xc2\x85"
       "b\xc2\x9b",
       "\"a\\xC2\\x85b\\xC2\\x9B\"", "a\\xC2\\x85b\\xC2\\x9B"},
      {"C1 controls as bytes alone", "\x80x\x9f", "\"\\x80x\\x9F\"",
       "\\x80x\\x9F"},
      {"UTF-8 whose later bytes lie in 0x80-0x9F", "\xc4\x99\xe2\x82\xac",
       "\"\xc4\x99\xe2\x82\xac\"", "\xc4\x99\xe2\x82\xac"},
      {"U+00A0 and Latin-1 bytes", "\xc2\xa0\xe9", "\"\xc2\xa0\xe9\"",
       "\xc2\xa0\xe9"},
      {"an overlong NUL", "\xc0\x80", "\"\xc0\\x80\"", "\xc0\\x80"},
      {"an overlong C1 control, U+0085 in three bytes: each byte as itself",
       "\xe0\x82\x85", "\"\xe0\\x82\\x85\"", "\xe0\\x82\\x85"},
      {"quotes, backslash, tab", "\"\\\t", "\"\\\"\\\\\\t\"", "\"\\\t"},
      {"NUL and DEL", std::string("\0\x7f", 2), "\"\\x00\\x7F\"", "\\x00\\x7F"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(QuoteText(c.text), c.quoted) << c.what;
    EXPECT_EQ(EscapeControls(c.text), c.atTerminal) << c.what;
  }
}

TEST(TextFormat, PadsToTheWidthOnTheChosenSide) {
  Format right;
  right.present = true;
  right.width = 5;
  // The copy keeps the width of 5, so the two formats differ in nothing but the side.
  Format left = right;
  left.leftAlign = true;
  EXPECT_EQ(Pad("ab", right), "   ab");
  EXPECT_EQ(Pad("ab", left), "ab   ");
  // The width is a minimum: a longer text comes back whole, never cut.
  EXPECT_EQ(Pad("abcdef", right), "abcdef");
  EXPECT_EQ(Pad("", Format{}), "");
  // Padding counts columns, not bytes: "é" is two bytes and one column.
  EXPECT_EQ(Pad("\xc3\xa9", right), "    \xc3\xa9");
  // Two ideographs take six bytes but four columns, so one space is added; counting bytes would
  // add none.
  EXPECT_EQ(Pad("\xe6\x9d\xb1\xe4\xba\xac", left), "\xe6\x9d\xb1\xe4\xba\xac ");
}

// A text and the number of columns it takes. The description names the case on failure, since many
// of these texts do not print legibly.
struct WidthCase {
  const char *what;
  std::string text;
  size_t columns;
};

// Wide characters count 2, and combining marks and joining vowels 0. Where bytes are not valid
// UTF-8, each counts 1 and reading goes on at the next byte: FF followed by an ideograph gives 1 +
// 2 = 3, and the three bytes of a surrogate give 3.
TEST(TextWidth, CountsTheColumnsATerminalShows) {
  const WidthCase cases[] = {
      {"empty", "", 0},
      {"ASCII", "North 42", 8},
      {"a control byte", "a\tb", 3},
      {"accented Latin, precomposed", "Caf\xc3\xa9 Zo\xc3\xab", 8},
      {"Latin Extended-B", "\xc7\x84", 1},  // U+01C4
      {"Greek and Cyrillic", "\xce\xa9\xd0\x96", 2},
      {"CJK ideographs", "\xe6\x9d\xb1\xe4\xba\xac", 4},  // U+6771 U+4EAC
      {"Hangul syllable", "\xea\xb0\x80", 2},             // U+AC00
      {"fullwidth Latin", "\xef\xbc\xa1", 2},             // U+FF21
      {"emoji", "\xf0\x9f\x98\x80", 2},                   // U+1F600
      {"ideograph in plane 2", "\xf0\xa0\x80\x80", 2},    // U+20000
      {"combining acute after e", "e\xcc\x81", 1},        // U+0301
      {"two combining marks", "a\xcc\x81\xcc\xa3", 1},    // U+0301 U+0323
      {"combining mark alone", "\xcc\x81", 0},
      {"zero width space",
       "a\xe2\x80\x8b"
       "b",
       2},                                                      // U+200B
      {"soft hyphen shows", "\xc2\xad", 1},                     // U+00AD
      {"Hangul vowel joining", "\xe1\x84\x80\xe1\x85\xa1", 2},  // U+1100 U+1161
      {"lone continuation byte", "\x80", 1},
      {"lead byte at the end", "ab\xc3", 3},
      {"three-byte form cut short",
       "\xe6\x9d"
       "x",
       3},
      {"overlong slash", "\xc0\xaf", 2},
      {"overlong three-byte NUL", "\xe0\x80\x80", 3},
      {"surrogate U+D800", "\xed\xa0\x80", 3},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 4},
      {"byte 0xFF", "\xff", 1},
      {"invalid byte, then a wide character", "\xff\xe6\x9d\xb1", 3},
      {"Latin-1 bytes, not UTF-8", "Caf\xe9", 4},
  };
  for (const WidthCase &c : cases)
    EXPECT_EQ(TerminalColumns(c.text), c.columns) << c.what;
}

}  // namespace
}  // namespace kelvoran::host
