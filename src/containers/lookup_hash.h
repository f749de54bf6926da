// The mixing of the lookup index's fast hash (LookupHash in
// total_map.cpp), apart so that the benchmark's maker of colliding names
// takes the very same steps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvoran {

// What both words of a name are taken with: a constant of 64 bits, so
// that each word, whatever it holds, meets the other in a full product (a
// key of 32 bits would leave the high half of a short name's word as it
// is, 0, and the product the small one of its low halves). One key for
// both is one constant to load.
inline constexpr uint64_t kLookupWordKey = 0x9E3779B97F4A7C15u;

// The seed of a name's length: spread over 32 bits by a multiply modulo
// 2^32, one instruction on 32-bit and 64-bit machines alike.
inline uint64_t LengthSeed(size_t length) {
  return static_cast<uint32_t>(length) * uint32_t{0x165667B1u};
}

// Where a 64-bit multiply gives the 128-bit product in one instruction,
// two words meet in that product, its halves joined by xor: every bit of
// either word reaches most bits of the result. Where it does not (32-bit
// machines), the 128-bit product takes four multiplies of 32 by 32 bits
// and the carries between them, more than the rest of the hash, so there
// the words meet in their 64-bit product, its halves joined the same way:
// a bit of either word reaches the bits above it, and through the join
// the low half. The hash is then not the same on both kinds of machine;
// nothing outside the index sees it, and the colliding names are made
// with these functions on each. WebAssembly's 32-bit target has the
// 128-bit type but no such instruction: its product would be a call of a
// runtime routine that the host's module does not give a side module.
#if defined(__SIZEOF_INT128__) && UINTPTR_MAX > UINT32_MAX
inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}
#else
inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
  uint64_t product = a * b;
  return product ^ (product >> 32);
}
#endif

// Two words of a name and a seed, each word taken with the key and the
// seed with the second, meet in the folded product: one step of the hash.
// MixWordsLow is the low 32 bits of the result, which are the hash.
inline uint64_t MixWords(uint64_t first, uint64_t second, uint64_t seed) {
  return FoldedProduct(first ^ kLookupWordKey, second ^ seed ^ kLookupWordKey);
}
inline uint32_t MixWordsLow(uint64_t first, uint64_t second, uint64_t seed) {
  return static_cast<uint32_t>(MixWords(first, second, seed));
}

}  // namespace kelvoran
