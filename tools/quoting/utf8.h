// Reading UTF-8 by the Unicode standard's rules, for the quoting of texts
// and the host's terminal widths.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvoran::host {

// The length of the well-formed UTF-8 character at the start of `text`
// (1 to 4), with its code point in *code; 0 when the bytes there begin
// none: an empty text, a continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF, or a sequence cut short.
size_t Utf8Length(std::string_view text, char32_t *code);

}  // namespace kelvoran::host
