// The bounded text rule shared by every stored text (names, who texts): at
// most 255 characters, stopping at the source's NUL, in a 256-byte field
// whose byte 255 is always NUL. An absent (null) text counts as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kelvoran.h"
#include "support/text_words.h"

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

// BoundedLength found inline from the aligned blocks that hold the text
// (support/text_words.h), for a lookup's key, where the call of the C
// library's routine costs more than the whole search of a short name. The
// first block is shifted down to the text's first byte, so that a text at
// any address takes the same steps. No block is read past the one that
// holds the text's NUL or its 255th character: each lies on the page of a
// byte that the text has. Of the last block only the bytes up to the
// bound are tested: those after it may lie past the text's allocation,
// and the length must not depend on them. Only where texts are scanned in
// words (kScansWords); a text not null.
inline size_t BoundedLengthByBlocks(const char *text) {
  const unsigned char *block = AlignedBlockOf(text);
  size_t before = BytesBeforeTextInBlock(text);
  uint64_t nuls = BlockNuls(block) >> (kNulMarkBits * before);
  if (nuls != 0) return FirstNulInBlock(nuls);
  // The text's bytes read so far, then a block at a time up to the one
  // that holds its 255th character.
  for (size_t counted = kBlockBytes - before; counted < kMaxTextLength;
       counted += kBlockBytes) {
    block += kBlockBytes;
    nuls = BlockNuls(block);
    size_t counting = kMaxTextLength - counted;
    if (counting < kBlockBytes)
      nuls &= (uint64_t{1} << (kNulMarkBits * counting)) - 1;
    if (nuls != 0) return counted + FirstNulInBlock(nuls);
  }
  return kMaxTextLength;
}

// A who field is kept so that the 16 bytes from its text's NUL on (fewer
// at the field's end) are NUL: then every 16 bytes of the field from its
// start, up to and including the 16 that hold the NUL, hold the text and
// NUL after it, which is what RTWho copies into the host's buffer. Bytes
// further on are never read and may hold anything, such as what the
// allocation left there or the rest of a longer text before.
constexpr size_t kEndedBytes = 16;

// Ends a text of `length` characters stored in a who field: NUL in the
// kEndedBytes from the text's end on, or to the field's end.
inline void EndWhoText(char *field, size_t length) {
  if (length <= kTextFieldSize - kEndedBytes)
    std::memset(field + length, 0, kEndedBytes);
  else
    std::memset(field + length, 0, kTextFieldSize - length);
}

#if defined(__SSE2__)
// Where texts are read in aligned words (kScansWords) and 16-byte vectors
// are at hand, a who text that a call stores is measured (with
// BoundedLengthByBlocks) and copied inline: an extreme that moves at almost
// every call (totals that have seen few values) would otherwise pay two
// calls of the C library and their set-up.

// Copies `length` bytes, from one to two Words, as two Words that
// overlap where `length` is less than two.
template <typename Word>
inline void CopyOverlapping(char *field, const char *text, size_t length) {
  Word first, last;
  std::memcpy(&first, text, sizeof first);
  std::memcpy(&last, text + length - sizeof last, sizeof last);
  std::memcpy(field, &first, sizeof first);
  std::memcpy(field + length - sizeof last, &last, sizeof last);
}

// Copies `length` bytes, at most 255, from `text` to `field`, reading no
// byte of `text` past them: 16 bytes at a time and the last 16 over the
// ones before, or for a shorter text two overlapping loads of the widest
// size that fits it.
inline void CopyTextBytes(char *field, const char *text, size_t length) {
  if (length >= kBlockBytes) {
    for (size_t at = 0; at + kBlockBytes < length; at += kBlockBytes)
      _mm_storeu_si128(
          reinterpret_cast<__m128i *>(field + at),
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at)));
    size_t last = length - kBlockBytes;
    _mm_storeu_si128(
        reinterpret_cast<__m128i *>(field + last),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + last)));
  } else if (length >= 8) {
    CopyOverlapping<uint64_t>(field, text, length);
  } else if (length >= 4) {
    CopyOverlapping<uint32_t>(field, text, length);
  } else if (length > 0) {
    field[0] = text[0];
    field[length / 2] = text[length / 2];
    field[length - 1] = text[length - 1];
  }
}
#endif

// The counted characters of a who text that is to be stored: BoundedLength,
// read in aligned blocks where that is done.
inline size_t WhoTextLength(const char *text) {
#if defined(__SSE2__)
  if constexpr (kScansWords)
    return text != nullptr ? BoundedLengthByBlocks(text) : 0;
#endif
  return BoundedLength(text);
}

// Copies the `length` counted characters of `text` into a who field.
inline void CopyWhoCharacters(char *field, const char *text, size_t length) {
#if defined(__SSE2__)
  if constexpr (kScansWords) {
    CopyTextBytes(field, text, length);
    return;
  }
#endif
  if (length > 0) std::memcpy(field, text, length);
}

// Copies the counted characters of `text` into a who field and ends them
// with EndWhoText. Bytes of the field past those it ends are left as they
// are.
inline void StoreWhoText(char *field, const char *text) {
  size_t length = WhoTextLength(text);
  CopyWhoCharacters(field, text, length);
  EndWhoText(field, length);
}

// The 255 bytes that RTWho writes for a who field (see kEndedBytes), at
// the start of the host's buffer, whose last byte it never writes. The
// field's first 16 bytes are copied and the 239 after them cleared, which
// is the whole answer for a text of up to 15 characters (the bytes after
// its NUL in those 16 are NUL); a longer text then has its further 16s
// copied over the cleared ones, up to the 16 that hold its NUL. The
// field's bytes further on are not read. Where 16-byte vectors are not at
// hand, the text's length is found and the text and the padding written
// as for any text.
inline void CopyWhoText(char *dest, const char *field) {
  static_assert(kEndedBytes == 16, "the copy's chunks are the ended bytes");
#if defined(__SSE2__)
  constexpr size_t kChunk = 16;
  constexpr size_t kLastChunk = kMaxTextLength - kChunk;  // 239
  const __m128i zero = _mm_setzero_si128();
  // Each 16 bytes of the field copied, and whether they hold its NUL.
  auto copy = [dest, field, zero](size_t at) {
    __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(field + at));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + at), chunk);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)) != 0;
  };
  bool endsInFirst = copy(0);
  // Fifteen stores, the last over the last byte of the one before it
  // (memset, or this loop not unrolled, would be a string instruction of
  // 31 steps).
#pragma GCC unroll 14
  for (size_t at = kChunk; at < kLastChunk; at += kChunk)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + at), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + kLastChunk), zero);
  if (endsInFirst) return;
  for (size_t at = kChunk; at < kLastChunk; at += kChunk)
    if (copy(at)) return;
  // A text of 239 characters or more: the field's last 16 of the 255.
  copy(kLastChunk);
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
