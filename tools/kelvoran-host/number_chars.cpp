// The forms of <charconv> for double: the C++ library's where it has them,
// else made from the C library's correctly rounded snprintf and strtod.
#include "number_chars.h"

#if defined(__EMSCRIPTEN__)
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace kelvoran::host {

#if !defined(__EMSCRIPTEN__)

std::to_chars_result WriteScientific(char *first, char *last, double value) {
  return std::to_chars(first, last, value, std::chars_format::scientific);
}

std::to_chars_result WriteFixed(char *first, char *last, double value,
                                int precision) {
  return std::to_chars(first, last, value, std::chars_format::fixed, precision);
}

std::from_chars_result ReadGeneral(const char *first, const char *last,
                                   double *value) {
  return std::from_chars(first, last, *value, std::chars_format::general);
}

#else

namespace {

// A finite number's shortest round-trip digits: the fewest significant
// digits whose correctly rounded decimal reads back as the same number
// (if any string of n digits does, the nearest one of n digits does too).
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zero unless the number is zero
  int exponent = 0;    // of the first digit
};

Decimal ShortestDecimal(double value) {
  char form[40];
  for (int precision = 0; precision < 17; ++precision) {
    std::snprintf(form, sizeof form, "%.*e", precision, value);
    if (std::strtod(form, nullptr) == value) break;
  }
  Decimal decimal;
  const char *at = form;
  if (*at == '-') {
    decimal.negative = true;
    ++at;
  }
  for (; *at != 'e'; ++at)
    if (*at != '.') decimal.digits += *at;
  decimal.exponent = std::atoi(at + 1);
  return decimal;
}

std::string ScientificForm(const Decimal &decimal) {
  std::string form = decimal.negative ? "-" : "";
  form += decimal.digits[0];
  if (decimal.digits.size() > 1) form += "." + decimal.digits.substr(1);
  int exponent = decimal.exponent;
  form += exponent < 0 ? "e-" : "e+";
  if (exponent < 0) exponent = -exponent;
  if (exponent < 10) form += '0';
  return form + std::to_string(exponent);
}

std::to_chars_result Put(char *first, char *last, const std::string &form) {
  if (form.size() > size_t(last - first))
    return {last, std::errc::value_too_large};
  std::memcpy(first, form.data(), form.size());
  return {first + form.size(), std::errc()};
}

// inf, -inf, nan and -nan, as to_chars spells them.
std::string NonFinite(double value) {
  std::string sign = std::signbit(value) ? "-" : "";
  return sign + (std::isnan(value) ? "nan" : "inf");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the longest prefix in the general format: digits with an
// optional point, then an exponent if one follows complete; 0 if there is
// no digit.
size_t GeneralLength(const char *first, const char *last) {
  const char *at = first;
  size_t digits = 0;
  while (at < last && IsDigit(*at)) ++at, ++digits;
  if (at < last && *at == '.') {
    ++at;
    while (at < last && IsDigit(*at)) ++at, ++digits;
  }
  if (digits == 0) return 0;
  if (at < last && (*at == 'e' || *at == 'E')) {
    const char *exponent = at + 1;
    if (exponent < last && (*exponent == '+' || *exponent == '-')) ++exponent;
    if (exponent < last && IsDigit(*exponent)) {
      at = exponent;
      while (at < last && IsDigit(*at)) ++at;
    }
  }
  return size_t(at - first);
}

}  // namespace

std::to_chars_result WriteScientific(char *first, char *last, double value) {
  if (!std::isfinite(value)) return Put(first, last, NonFinite(value));
  return Put(first, last, ScientificForm(ShortestDecimal(value)));
}

// Fails with value_too_large when the form is longer than the room, as
// to_chars does; the form needs up to 310 integer digits.
std::to_chars_result WriteFixed(char *first, char *last, double value,
                                int precision) {
  if (!std::isfinite(value)) return Put(first, last, NonFinite(value));
  int length = std::snprintf(nullptr, 0, "%.*f", precision, value);
  if (length < 0 || size_t(length) >= size_t(last - first) + 1)
    return {last, std::errc::value_too_large};
  std::string form(size_t(length) + 1, '\0');
  std::snprintf(form.data(), form.size(), "%.*f", precision, value);
  form.pop_back();
  return Put(first, last, form);
}

// Out of range is a magnitude that overflows, or that underflows to zero
// from digits that are not all zero.
std::from_chars_result ReadGeneral(const char *first, const char *last,
                                   double *value) {
  size_t length = GeneralLength(first, last);
  if (length == 0) return {first, std::errc::invalid_argument};
  std::string copy(first, length);
  errno = 0;
  double read = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && (std::isinf(read) || read == 0))
    return {first + length, std::errc::result_out_of_range};
  *value = read;
  return {first + length, std::errc()};
}

#endif

}  // namespace kelvoran::host
