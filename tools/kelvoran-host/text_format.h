// How the host reads and writes values: numbers as scripts and CSV fields
// write them, numbers with the fewest digits that read back exactly, texts
// quoted with the script's own escapes (quote_text.h), the padding of
// `print`'s formats, and the characters of a name.
#pragma once

#include <string>
#include <string_view>

#include "quote_text.h"
#include "script.h"

namespace kelvoran::host {

// What spreadsheet programs and some editors write at the start of UTF-8
// text; a script and a CSV file may begin with it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A name (of a function, a snapshot, a statement's word) is a letter or
// "_", then letters, digits and "_".
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
constexpr bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

enum class NumberForm { kNumber, kNotANumber, kOutOfRange };

// Reads one number as a script or a CSV field writes it: decimal with
// optional sign, fraction and exponent ("+5", ".5", "5.", "-2.5e-3"), or
// inf, infinity, nan (any case, optional sign). Spaces and tabs around the
// number are not part of it, as in a script; the rest of the text must be
// the number ("1 000", "0x10" and "" are not numbers). kOutOfRange for a
// decimal too large for a binary64, or too small to be other than 0.
NumberForm ReadNumber(std::string_view text, double *value);

// ReadNumber, true for kNumber.
bool ParseNumber(std::string_view text, double *value);

// What ReadNumber refuses, for a message: "not a number", or "out of range"
// with the range named.
std::string NumberProblem(NumberForm form);

// Magnitudes from kPlainFrom up to, not including, kPlainBelow are written
// in plain decimal notation; others in exponent notation.
constexpr double kPlainFrom = 1e-6;
constexpr double kPlainBelow = 1e21;

// The fewest significant digits that read back as the same binary64, plain
// within the range above ("40", "0.1", "1999999000000", "0.000125"), with
// an exponent outside it ("1e+21", "1e-07", "5e-324"), and "0", "-0",
// "inf", "-inf", "nan".
std::string FormatNumber(double value);

// `value` with exactly `precision` decimals.
std::string FormatFixed(double value, int precision);

// `text` padded with spaces to the format's width in terminal columns
// (TerminalColumns), on the left unless the format aligns left; a text
// already as wide or wider is left whole.
std::string Pad(std::string text, const Format &format);

}  // namespace kelvoran::host
