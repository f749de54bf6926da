// Number and text forms for the host's output.
#include "text_format.h"

#include <charconv>
#include <cmath>

namespace kelvoran::host {
namespace {

// to_chars writes NaN with the sign of its bit; the script reads "nan" and
// "-nan" alike, and every NaN reads "nan" in the output.
std::string NanOrInfinity(double value) {
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) return NanOrInfinity(value);
  char digits[64];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

std::string FormatFixed(double value, int precision) {
  if (!std::isfinite(value)) return NanOrInfinity(value);
  // The largest binary64 has 309 integer digits; precision is at most 50.
  char digits[400];
  auto result = std::to_chars(digits, digits + sizeof digits, value,
                              std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return FormatNumber(value);
  return std::string(digits, result.ptr);
}

std::string QuoteText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string Pad(std::string text, const Format &format) {
  size_t width = static_cast<size_t>(format.width);
  if (text.size() >= width) return text;
  std::string padding(width - text.size(), ' ');
  return format.leftAlign ? text + padding : padding + text;
}

}  // namespace kelvoran::host
