// SipHash: a keyed hash of short inputs made for hash tables that face
// chosen keys. Without the 128-bit key, an attacker cannot make inputs that
// share a value more often than chance would. SipHash-c-d runs c rounds
// per 8-byte word of input and d rounds at the end; the map uses
// SipHash-1-3, the tests check the rounds against the published values of
// SipHash-2-4.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "support/little_endian.h"

namespace kelvoran {

// The key: two 64-bit words.
struct SipKey {
  uint64_t k0;
  uint64_t k1;
};

namespace sip {

struct State {
  uint64_t v0, v1, v2, v3;
};

inline void Round(State &s) {
  s.v0 += s.v1;
  s.v1 = std::rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = std::rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = std::rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = std::rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = std::rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = std::rotl(s.v2, 32);
}

template <int kRounds>
void Absorb(State &s, uint64_t word) {
  s.v3 ^= word;
  for (int r = 0; r < kRounds; r++) Round(s);
  s.v0 ^= word;
}

}  // namespace sip

// SipHash-c-d of `length` bytes under `key`.
template <int kCompressionRounds, int kFinalRounds>
uint64_t SipHash(const SipKey &key, const void *data, size_t length) {
  const auto *bytes = static_cast<const unsigned char *>(data);
  sip::State s{key.k0 ^ 0x736f6d6570736575u, key.k1 ^ 0x646f72616e646f6du,
               key.k0 ^ 0x6c7967656e657261u, key.k1 ^ 0x7465646279746573u};
  size_t whole = length - length % 8;
  for (size_t n = 0; n < whole; n += 8)
    sip::Absorb<kCompressionRounds>(s, LoadLittleEndian64(bytes + n));
  uint64_t last = uint64_t{length} << 56 |
                  LoadLittleEndianBytes(bytes + whole, length - whole);
  sip::Absorb<kCompressionRounds>(s, last);
  s.v2 ^= 0xff;
  for (int r = 0; r < kFinalRounds; r++) sip::Round(s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace kelvoran
