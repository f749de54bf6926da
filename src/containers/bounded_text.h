// The bounded text rule shared by every stored text (names, who texts): at
// most 255 characters, stopping at the source's NUL, in a 256-byte field
// whose byte 255 is always NUL. An absent (null) text counts as empty.
#pragma once

#include <cstddef>
#include <cstring>

#include "kelvoran.h"

namespace kelvoran {

// The longest text and the field that holds it, from the header that
// hosts read: a field is as wide as a snapshot's text field and as the
// buffer that a host gives RTWho.
constexpr size_t kMaxTextLength = KELVORAN_TEXT_LENGTH;
constexpr size_t kTextFieldSize = kMaxTextLength + 1;
static_assert(kTextFieldSize == KELVORAN_RECORD_TEXT_FIELD_SIZE);
static_assert(kTextFieldSize == KELVORAN_WHO_BUFFER_SIZE);

// Characters of the text that count: up to its NUL, at most 255.
inline size_t BoundedLength(const char *text) {
  return text == nullptr ? 0 : strnlen(text, kMaxTextLength);
}

// Copies the counted characters of `text` into `field` and ends them with
// one NUL. Bytes after that NUL are left as they are: nothing reads a
// stored text past its first NUL. Never touches byte 255 unless the text
// has 255 characters, when it writes the NUL there.
inline void StoreText(char *field, const char *text) {
  size_t length = BoundedLength(text);
  if (length > 0) std::memcpy(field, text, length);
  field[length] = '\0';
}

// Writes the counted characters of `text`, at most `width`, into `dest`
// and fills the rest of its `width` bytes with NUL. The length is bounded
// by strnlen alone, which keeps both copies calls of the C library's
// routines (docs/performance.md says why). An absent or empty text, as
// every zeroed total's who texts are, is all padding and needs no length.
inline void WritePaddedText(char *dest, size_t width, const char *text) {
  size_t length = 0;
  if (text != nullptr && text[0] != '\0') {
    length = strnlen(text, width < kMaxTextLength ? width : kMaxTextLength);
    std::memcpy(dest, text, length);
  }
  std::memset(dest + length, 0, width - length);
}

}  // namespace kelvoran
