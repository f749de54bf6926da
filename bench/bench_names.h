// The names the benchmarks and the counting programs give their totals,
// in one place so that a count and a timed case take the same names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelvoran::bench {

// Writes the name of total `number`, of `length` characters (2 to 255),
// and its NUL at `name`: words that a report's names might begin with,
// repeated up to its last eight characters (its last length - 1 when it is
// shorter), then `number` in that many digits. Names of one length share
// all but their digits.
inline void WriteName(char *name, size_t length, uint32_t number) {
  static constexpr char kWords[] =
      "Total of the customer account, northern region ";
  size_t digits = length > 8 ? 8 : length - 1;
  for (size_t c = 0; c < length - digits; c++)
    name[c] = kWords[c % (sizeof kWords - 1)];
  std::snprintf(name + length - digits, digits + 1, "%0*u",
                static_cast<int>(digits), number);
}

}  // namespace kelvoran::bench
