// Number and text forms as the host reads and writes them.
#include "text_format.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "number_chars.h"
#include "text_width.h"

namespace kelvoran::host {
namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != lower[i]) return false;
  }
  return true;
}

// to_chars writes NaN with the sign of its bit; the script reads "nan" and
// "-nan" alike, and every NaN reads "nan" in the output.
std::string NanOrInfinity(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// The shortest scientific form ("-1.25e-04") written out as plain decimal
// digits ("-0.000125"): the same significant digits, placed by the exponent.
std::string PlainDecimal(double value) {
  char scientific[64];
  auto result =
      WriteScientific(scientific, scientific + sizeof scientific, value);
  std::string_view form(scientific, result.ptr - scientific);
  size_t mark = form.find('e');
  int exponent = 0;
  std::from_chars(form.data() + mark + (form[mark + 1] == '+' ? 2 : 1),
                  form.data() + form.size(), exponent);
  std::string sign = value < 0 ? "-" : "";
  std::string digits;
  for (char c : form.substr(sign.size(), mark - sign.size()))
    if (c != '.') digits += c;
  if (exponent < 0)
    return sign + "0." + std::string(size_t(-exponent - 1), '0') + digits;
  size_t integerDigits = size_t(exponent) + 1;
  if (digits.size() <= integerDigits)
    return sign + digits + std::string(integerDigits - digits.size(), '0');
  return sign + digits.substr(0, integerDigits) + "." +
         digits.substr(integerDigits);
}

// Powers of ten that a binary64 holds exactly.
constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The short way for the plain decimals that CSV files are full of: an
// optional sign, digits with an optional point, no blank and no exponent,
// whose digits without the point make a whole number up to 2^53 and whose
// decimals are at most 22. Such a number is that whole number over a power
// of ten, both held exactly, and one division rounds their exact quotient
// correctly, to the binary64 that reading the digits gives. False, with
// *value untouched, for anything else, which the long way reads.
bool ReadShortDecimal(std::string_view text, double *value) {
#if FLT_EVAL_METHOD != 0
  // Where doubles are divided in a wider format (x87), the quotient would be
  // rounded twice.
  (void)text, (void)value;
  return false;
#endif
  const char *at = text.data(), *const end = at + text.size();
  const bool negative = at != end && *at == '-';
  if (at != end && (*at == '-' || *at == '+')) ++at;
  // The digits before the point and after it, as one whole number; more
  // than 19 digits could overflow it, and are left to the long way.
  uint64_t whole = 0;
  const char *const first = at;
  for (; at != end && IsDigit(*at); ++at)
    whole = whole * 10 + static_cast<uint64_t>(*at - '0');
  ptrdiff_t digits = at - first, decimals = 0;
  if (at != end && *at == '.') {
    const char *const point = at++;
    for (; at != end && IsDigit(*at); ++at)
      whole = whole * 10 + static_cast<uint64_t>(*at - '0');
    decimals = at - point - 1;
    digits += decimals;
  }
  if (at != end || digits == 0 || digits > 19 || whole > (uint64_t{1} << 53) ||
      decimals > 22)
    return false;
  double magnitude = static_cast<double>(whole);
  if (decimals > 0) magnitude /= kExactPowersOfTen[decimals];
  *value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

NumberForm ReadNumber(std::string_view text, double *value) {
  if (ReadShortDecimal(text, value)) return NumberForm::kNumber;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double magnitude;
  if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity")) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (EqualsIgnoringCase(text, "nan")) {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (text.empty() || !(IsDigit(text[0]) || text[0] == '.'))
      return NumberForm::kNotANumber;
    auto [end, ec] =
        ReadGeneral(text.data(), text.data() + text.size(), &magnitude);
    if (end != text.data() + text.size()) return NumberForm::kNotANumber;
    if (ec == std::errc::result_out_of_range) return NumberForm::kOutOfRange;
    if (ec != std::errc()) return NumberForm::kNotANumber;
  }
  *value = negative ? -magnitude : magnitude;
  return NumberForm::kNumber;
}

bool ParseNumber(std::string_view text, double *value) {
  return ReadNumber(text, value) == NumberForm::kNumber;
}

std::string NumberProblem(NumberForm form) {
  if (form == NumberForm::kOutOfRange)
    return "out of range (a number is 0 or of a magnitude from 5e-324 to "
           "1.7976931348623157e308)";
  return "not a number";
}

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) return NanOrInfinity(value);
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  double magnitude = std::fabs(value);
  if (magnitude >= kPlainFrom && magnitude < kPlainBelow)
    return PlainDecimal(value);
  // The exponent form even where the plain one would be as short: to_chars'
  // shortest form takes the plain one on a tie, and from 1e21 up writes
  // digits that are not the number's own ("1000000000000000131072").
  char digits[64];
  auto result = WriteScientific(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string FormatFixed(double value, int precision) {
  if (!std::isfinite(value)) return NanOrInfinity(value);
  // The largest binary64 has 309 integer digits; precision is at most 50.
  char digits[400];
  auto result = WriteFixed(digits, digits + sizeof digits, value, precision);
  if (result.ec != std::errc()) return FormatNumber(value);
  return std::string(digits, result.ptr);
}

std::string Pad(std::string text, const Format &format) {
  size_t width = static_cast<size_t>(format.width);
  size_t columns = TerminalColumns(text);
  if (columns >= width) return text;
  std::string padding(width - columns, ' ');
  return format.leftAlign ? text + padding : padding + text;
}

}  // namespace kelvoran::host
