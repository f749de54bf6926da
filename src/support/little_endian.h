// Little-endian loads and stores of 16-, 32- and 64-bit integers at any
// address: the one place where the code turns multi-byte fields into bytes
// and back. Each is written byte by byte in an explicit order, so it gives
// the same bytes on every machine; compilers turn it into one plain load or
// store on a little-endian machine and a byte-reversing one elsewhere.
#pragma once

#include <cstdint>

namespace kelvoran {

inline uint16_t LoadLittleEndian16(const unsigned char *at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline uint32_t LoadLittleEndian32(const unsigned char *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
         uint32_t{at[3]} << 24;
}

inline uint64_t LoadLittleEndian64(const unsigned char *at) {
  return uint64_t{LoadLittleEndian32(at)} | uint64_t{LoadLittleEndian32(at + 4)}
                                                << 32;
}

inline void StoreLittleEndian16(unsigned char *at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

inline void StoreLittleEndian32(unsigned char *at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}

inline void StoreLittleEndian64(unsigned char *at, uint64_t value) {
  StoreLittleEndian32(at, static_cast<uint32_t>(value));
  StoreLittleEndian32(at + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace kelvoran
