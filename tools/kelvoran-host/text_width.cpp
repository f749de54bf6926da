// Terminal columns of UTF-8 text, from a table of the Unicode character
// database (text_width_table.inc, made by make_width_table.py) rather than
// the C library's wcwidth, which answers only under a UTF-8 locale, differs
// from one C library to the next, and is absent on Windows.
#include "text_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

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

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The well-formed UTF-8 sequence at the start of `text` (the table of the
// Unicode standard's chapter 3: no overlong form, no surrogate, nothing past
// U+10FFFF): its length and *code, or 0 when the first byte begins none.
size_t DecodeCharacter(std::string_view text, uint32_t *code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length = lead < 0x80   ? 1
                  : lead < 0xC2 ? 0
                  : lead < 0xE0 ? 2
                  : lead < 0xF0 ? 3
                  : lead < 0xF5 ? 4
                                : 0;
  if (length == 0 || length > text.size()) return 0;
  uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  bool overlong =
      (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return 0;
  *code = value;
  return length;
}

}  // namespace

size_t TerminalColumns(std::string_view text) {
  size_t columns = 0;
  while (!text.empty()) {
    uint32_t code = 0;
    size_t length = DecodeCharacter(text, &code);
    columns += length == 0 ? 1 : CharacterColumns(code);
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return columns;
}

}  // namespace kelvoran::host
