// How the host writes values: numbers in the shortest form that reads back
// exactly, texts quoted with the script's own escapes, and the padding of
// `print`'s formats.
#pragma once

#include <string>
#include <string_view>

#include "script.h"

namespace kelvoran::host {

// The shortest decimal form that reads back as the same binary64: "40",
// "0.1", "-0", "1e+300", "inf", "-inf", "nan".
std::string FormatNumber(double value);

// `value` with exactly `precision` decimals.
std::string FormatFixed(double value, int precision);

// The text in double quotes, as a script would write it: \" \\ \t, and \xNN
// for every other control byte.
std::string QuoteText(std::string_view text);

// `text` padded with spaces to the format's width, on the left unless the
// format aligns left; a text already as wide or wider is left whole.
std::string Pad(std::string text, const Format &format);

}  // namespace kelvoran::host
