// How the host writes values: numbers with the fewest digits that read back
// exactly, texts quoted with the script's own escapes, and the padding of
// `print`'s formats.
#pragma once

#include <string>
#include <string_view>

#include "script.h"

namespace kelvoran::host {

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

// The text in double quotes, as a script would write it: \" \\ \t, and \xNN
// for every other control byte.
std::string QuoteText(std::string_view text);

// `text` padded with spaces to the format's width in terminal columns
// (TerminalColumns), on the left unless the format aligns left; a text
// already as wide or wider is left whole.
std::string Pad(std::string text, const Format &format);

}  // namespace kelvoran::host
