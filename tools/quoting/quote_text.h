// Texts from outside (a script, a CSV file, a library file) shown safely:
// no control character reaches a message or a terminal as it is, so that
// no text can move the cursor, retitle or clear the terminal, or pass for
// other output. Controls are the C0 bytes 0x00 to 0x1F, DEL (0x7F), and
// the C1 controls: U+0080 to U+009F in UTF-8, and the bytes 0x80 to 0x9F
// where they are not part of a UTF-8 character (an 8-bit terminal takes
// them as C1). Other bytes, valid UTF-8 or not, are kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvoran::host {

// The text in double quotes, as a script would write it: \" \\ \t, and
// \xNN for every byte of any other control. At most `limit` bytes of the
// text are shown; a longer one ends with "..." inside the quotes.
std::string QuoteText(std::string_view text,
                      size_t limit = std::string_view::npos);

// The text as `print` shows it at a terminal: every control but the tab
// written as \xNN, everything else as it is.
std::string EscapeControls(std::string_view text);

}  // namespace kelvoran::host
