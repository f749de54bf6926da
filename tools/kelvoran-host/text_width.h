// How many columns a terminal gives a text, for the padding of `print`'s
// formats and of `dump`'s table.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvoran::host {

// The columns `text` takes on a terminal that shows UTF-8: two for an East
// Asian wide or fullwidth character, none for a combining mark or a format
// character, one for any other character, and one for each byte that is not
// part of a well-formed UTF-8 sequence (an overlong form, a surrogate, a
// sequence cut short, a code point past U+10FFFF). The same in every locale
// and on every platform.
size_t TerminalColumns(std::string_view text);

}  // namespace kelvoran::host
