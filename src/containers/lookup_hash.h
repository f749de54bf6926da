// The mixing of the lookup index's fast hash (LookupHash in
// total_map.cpp), apart so that the benchmark's maker of colliding names
// takes the very same steps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvoran {

// What the first word of a name is taken with. Its high half is all ones
// (as is the second word's key's), so that a 64-bit machine takes it as
// the sign-extended immediate of one instruction: the high half of a word
// of characters flips whole, and a word of 0 still meets a full factor.
inline constexpr uint64_t kLookupFirstWordKey = 0xFFFFFFFF9E3779B9u;

// The seed of the second word: a constant of 64 bits, so that even a
// second word of 0 (a name of fewer than eight characters has no second)
// meets the first in a full product, and the name's length spread over
// its low 32 bits by a multiply modulo 2^32, one instruction on 32-bit
// and 64-bit machines alike.
inline uint64_t LengthSeed(size_t length) {
  constexpr uint64_t kSecondWordKey = 0xFFFFFFFF85EBCA77u;
  return kSecondWordKey ^
         (static_cast<uint32_t>(length) * uint32_t{0x165667B1u});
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
// with these functions on each. FoldedProductLow is the result's low 32
// bits, which are the hash.
#if defined(__SIZEOF_INT128__)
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
inline uint32_t FoldedProductLow(uint64_t a, uint64_t b) {
  return static_cast<uint32_t>(FoldedProduct(a, b));
}

}  // namespace kelvoran
