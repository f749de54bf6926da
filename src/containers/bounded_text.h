// The bounded text rule shared by every stored text (names, who texts): at
// most 255 characters, stopping at the source's NUL, in a 256-byte field
// whose byte 255 is always NUL. An absent (null) text counts as empty.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A padded field holds its text and NUL in every byte after it, to the
// field's end: its first 255 bytes are the text as a host's 255-byte
// buffer takes it, copied whole whatever the text's length.

// Clears a padded field's bytes from `at` to the NUL that ends the text
// there, `room` bytes at most: after it the field is NUL already. Out of
// line: only a text that replaces a longer one, or the emptying of a field
// that holds a text, comes here.
[[gnu::noinline, gnu::cold]] inline void ClearPaddedTail(char *at,
                                                         size_t room) {
  std::memset(at, 0, strnlen(at, room));
}

// Keeps a padded field padded after StoreText has stored a text of
// `length` characters into it: clears, out of line, what a longer text
// before left after the new text's NUL.
inline void KeepPadded(char *field, size_t length) {
  if (length < kMaxTextLength && field[length + 1] != '\0') [[unlikely]]
    ClearPaddedTail(field + length + 1, kMaxTextLength - length);
}

// Makes a padded field empty, all NUL.
inline void ClearPaddedText(char *field) {
  if (field[0] != '\0') [[unlikely]]
    ClearPaddedTail(field, kTextFieldSize);
}

// Makes a field padded: NUL from its text's end (byte 255 at the latest,
// which is NUL) to the field's end. Out of line: once for each field.
[[gnu::noinline, gnu::cold]] inline void PadText(char *field) {
  size_t length = strnlen(field, kMaxTextLength);
  std::memset(field + length, 0, kTextFieldSize - length);
}

// The 255 bytes of a padded field, into a host's buffer of that size. The
// buffer is cleared whole, then the field's text copied over it 16 bytes
// at a time up to the 16 that hold its NUL: after those the field is NUL,
// and the rest of its bytes, on cache lines of their own, are not read.
// Where 16-byte vectors are not at hand, the text's length is found and
// the text and the padding written as for any text.
inline void CopyPaddedText(char *dest, const char *field) {
#if defined(__SSE2__)
  constexpr size_t kChunk = 16;
  constexpr size_t kLastChunk = kMaxTextLength - kChunk;  // 239
  const __m128i zero = _mm_setzero_si128();
  // Sixteen stores, the last over the first byte of the one before it
  // (memset, or this loop not unrolled, would be a string instruction of
  // 31 steps).
#pragma GCC unroll 15
  for (size_t at = 0; at < kLastChunk; at += kChunk)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + at), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + kLastChunk), zero);
  for (size_t at = 0; at < kLastChunk; at += kChunk) {
    __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(field + at));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + at), chunk);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)) != 0) return;
  }
  // A text of 239 characters or more: the field's last 16 of the 255.
  _mm_storeu_si128(
      reinterpret_cast<__m128i *>(dest + kLastChunk),
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(field + kLastChunk)));
#else
  size_t length = strnlen(field, kMaxTextLength);
  std::memcpy(dest, field, length);
  std::memset(dest + length, 0, kMaxTextLength - length);
#endif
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
