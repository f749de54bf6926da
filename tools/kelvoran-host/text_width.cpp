// Terminal columns of UTF-8 text, from a table of the Unicode character
// database (text_width_table.inc, made by make_width_table.py) rather than
// the C library's wcwidth, which answers only under a UTF-8 locale, differs
// from one C library to the next, and is absent on Windows.
#include "text_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "utf8.h"

namespace kelvoran::host {
namespace {

struct WidthRange {
  uint32_t first;
  uint32_t last;
  uint8_t columns;
};

constexpr WidthRange kWidthRanges[] = {
#include "text_width_table.inc"
};

static_assert(std::is_sorted(std::begin(kWidthRanges), std::end(kWidthRanges),
                             [](const WidthRange &a, const WidthRange &b) {
                               return a.last < b.first;
                             }));

size_t CharacterColumns(uint32_t code) {
  const WidthRange *range = std::upper_bound(
      std::begin(kWidthRanges), std::end(kWidthRanges), code,
      [](uint32_t value, const WidthRange &r) { return value < r.first; });
  if (range == std::begin(kWidthRanges)) return 1;
  --range;
  return code <= range->last ? range->columns : 1;
}

}  // namespace

size_t TerminalColumns(std::string_view text) {
  size_t columns = 0;
  while (!text.empty()) {
    char32_t code = 0;
    size_t length = Utf8Length(text, &code);
    columns += length == 0 ? 1 : CharacterColumns(code);
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return columns;
}

}  // namespace kelvoran::host
