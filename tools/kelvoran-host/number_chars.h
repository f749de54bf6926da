// Numbers to text and back in the forms of <charconv>. Where the C++
// library has std::to_chars and std::from_chars for double these are
// they; Emscripten's has neither, and there the C library's snprintf and
// strtod stand in behind the same interface.
#pragma once

#include <charconv>

namespace kelvoran::host {

// std::to_chars(first, last, value, std::chars_format::scientific): the
// fewest significant digits that read back as `value`.
std::to_chars_result WriteScientific(char *first, char *last, double value);

// std::to_chars(first, last, value, std::chars_format::fixed, precision).
std::to_chars_result WriteFixed(char *first, char *last, double value,
                                int precision);

// std::from_chars(first, last, *value, std::chars_format::general): *value
// is left alone unless a number in range was read.
std::from_chars_result ReadGeneral(const char *first, const char *last,
                                   double *value);

}  // namespace kelvoran::host
