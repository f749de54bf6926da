// Reading a NUL-terminated text eight bytes at a time, for the scan that
// every call of RT makes over the host's operation text, or a block at a
// time where only its length is wanted; and comparing texts whose lengths
// are known a block at a time, for the map's keys.
//
// A text's length is not known before its NUL is found, so a scan reads
// the aligned words that hold the text, from the one holding its first
// byte. An aligned word never crosses a page, so reading the whole of the
// word that holds the NUL touches no page that the text does not: the
// bytes around the text that it reads are never used and never written.
// The words are loaded little-endian (their first byte in their lowest
// bits) on every machine, so that the byte tests below and the shifts of
// their callers mean the same bytes everywhere.
//
// AddressSanitizer and ThreadSanitizer report those bytes (outside the
// text's object, or written by another thread), so their builds scan byte
// by byte: kScansWords is false there. Valgrind's memcheck accepts the
// word scans as they are: it allows an aligned load to reach past a
// block's end, and follows which bits of the word are defined through
// the tests below, which never branch on a byte past the NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/little_endian.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELVORAN_SCANS_BYTES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVORAN_SCANS_BYTES 1
#endif

namespace kelvoran {

// 32-bit machines scan byte by byte too: there a 64-bit word takes two
// registers, and the word scan costs more than the byte loop it replaces.
#if UINTPTR_MAX == UINT32_MAX
#define KELVORAN_SCANS_BYTES 1
#endif

#if defined(KELVORAN_SCANS_BYTES)
inline constexpr bool kScansWords = false;
#else
inline constexpr bool kScansWords = true;
#endif

inline constexpr size_t kWordBytes = 8;

// The same byte in every byte of a word.
constexpr uint64_t EveryByte(uint8_t byte) {
  return 0x0101010101010101u * byte;
}

// The address of the aligned word that holds `text`'s first byte, and how
// many bytes of that word come before it.
inline const unsigned char *AlignedWordOf(const char *text) {
  uintptr_t address = reinterpret_cast<uintptr_t>(text);
  return reinterpret_cast<const unsigned char *>(address & ~(kWordBytes - 1));
}
inline size_t BytesBeforeText(const char *text) {
  return reinterpret_cast<uintptr_t>(text) & (kWordBytes - 1);
}

// The aligned word at `at`, its bytes in text order from the lowest.
inline uint64_t LoadWord(const unsigned char *at) {
  return LoadLittleEndian64(at);
}

// The high bit of every NUL byte of the word, and no other bit. Each byte
// is tested on its own (no carry passes from one byte to the next), so a
// byte's result depends on that byte alone.
inline uint64_t NulBytes(uint64_t word) {
  constexpr uint64_t kLow7 = EveryByte(0x7F);
  return ~(((word & kLow7) + kLow7) | word) & EveryByte(0x80);
}

// The high bit of every byte 'A' to 'Z' (0x41 to 0x5A), and no other bit;
// bytes 0x80 to 0xFF never count. Each byte on its own, as above.
inline uint64_t CapitalBytes(uint64_t word) {
  uint64_t low7 = word & EveryByte(0x7F);
  uint64_t atLeastA = low7 + EveryByte(0x80 - 'A');
  uint64_t pastZ = low7 + EveryByte(0x80 - 'Z' - 1);
  return atLeastA & ~pastZ & ~word & EveryByte(0x80);
}

// True when no byte of `word` that `textBytes` keeps can be a capital: all
// have the bit 0x20 that every capital lacks (lower-case letters, digits
// and the space among them). Cheaper than CapitalBytes.
inline bool NoCapitalPossible(uint64_t word, uint64_t textBytes) {
  return (~word & textBytes & EveryByte(0x20)) == 0;
}

// The index of the lowest byte whose high bit `bytes` sets (not 0).
inline size_t FirstMarkedByte(uint64_t bytes) {
  return static_cast<size_t>(__builtin_ctzll(bytes)) / 8;
}

// A NUL's search, where a text's length alone is wanted, takes aligned
// blocks: 16 bytes, one compare of a vector, where 16-byte vectors are at
// hand, else one word. An aligned block, like an aligned word, never
// crosses a page. BlockNuls marks each NUL byte of the block with
// kNulMarkBits bits, the byte at offset i marked at bit kNulMarkBits * i
// and up; only the lowest mark is used, and it is exact, whatever the
// bytes past it hold.
#if defined(__SSE2__)
inline constexpr size_t kBlockBytes = 16;
inline constexpr size_t kNulMarkBits = 1;
inline uint64_t BlockNuls(const unsigned char *block) {
  __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i *>(block));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}
#else
inline constexpr size_t kBlockBytes = kWordBytes;
inline constexpr size_t kNulMarkBits = 8;
inline uint64_t BlockNuls(const unsigned char *block) {
  return NulBytes(LoadWord(block));
}
#endif

// The aligned block that holds `text`'s first byte, and how many bytes of
// that block come before it.
inline const unsigned char *AlignedBlockOf(const char *text) {
  uintptr_t address = reinterpret_cast<uintptr_t>(text);
  return reinterpret_cast<const unsigned char *>(address & ~(kBlockBytes - 1));
}
inline size_t BytesBeforeTextInBlock(const char *text) {
  return reinterpret_cast<uintptr_t>(text) & (kBlockBytes - 1);
}

// The offset within its block of the lowest NUL that `nuls` (from
// BlockNuls, not 0) marks.
inline size_t FirstNulInBlock(uint64_t nuls) {
  return static_cast<unsigned>(__builtin_ctzll(nuls)) / kNulMarkBits;
}

// The bits of the bytes before the first NUL that `nuls` (from NulBytes)
// marks, all bits when it marks none. Made from the NUL's index rather
// than from the bits above it, so that it is exact whatever the bytes
// past the NUL hold.
inline uint64_t BytesBeforeNul(uint64_t nuls) {
  if (nuls == 0) return ~uint64_t{0};
  return (uint64_t{1} << (8 * FirstMarkedByte(nuls))) - 1;
}

// Two runs of kBlockBytes bytes compared where they lie, for texts whose
// length is known: an unaligned load, so only of bytes that are known to
// be both texts' own. BlockDifference gives the bits that differ, which
// GatherDifferences joins over several blocks, so that a comparison of
// many blocks tests once (NoDifference) whether any bit differed.
#if defined(__SSE2__)
using BlockBits = __m128i;
inline BlockBits BlockDifference(const char *a, const char *b) {
  return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
}
inline BlockBits GatherDifferences(BlockBits x, BlockBits y) {
  return _mm_or_si128(x, y);
}
inline bool NoDifference(BlockBits bits) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) == 0xFFFF;
}
#else
using BlockBits = uint64_t;
inline BlockBits BlockDifference(const char *a, const char *b) {
  return LoadLittleEndian64(reinterpret_cast<const unsigned char *>(a)) ^
         LoadLittleEndian64(reinterpret_cast<const unsigned char *>(b));
}
inline BlockBits GatherDifferences(BlockBits x, BlockBits y) { return x | y; }
inline bool NoDifference(BlockBits bits) { return bits == 0; }
#endif

}  // namespace kelvoran
