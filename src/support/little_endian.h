// Little-endian loads and stores of 16-, 32- and 64-bit integers at any
// address: the one place where the code turns multi-byte fields into bytes
// and back. Each is written byte by byte in an explicit order, so it gives
// the same bytes on every machine; compilers turn it into one plain load or
// store on a little-endian machine and a byte-reversing one elsewhere.
// Big-endian loads serve the one format that comes in both orders: the
// headers of ELF files made for big-endian machines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The `count` bytes at `at` (0 to 8) as a little-endian number: the tail of
// a text read in 8-byte words.
inline uint64_t LoadLittleEndianBytes(const unsigned char *at, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; i++) value |= uint64_t{at[i]} << (8 * i);
  return value;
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

// A binary64 as its bits, a little-endian 64-bit integer: every value,
// negative zero, the infinities and each NaN's payload, kept bit for bit.
// Loaded into *value rather than returned: on 32-bit x86 a returned double
// passes through the x87 stack, which quiets a signalling NaN.
// (memcpy, not std::bit_cast, which Emscripten's C++ library lacks.)
inline void StoreLittleEndianBinary64(unsigned char *at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  StoreLittleEndian64(at, bits);
}

inline void LoadLittleEndianBinary64(const unsigned char *at, double *value) {
  uint64_t bits = LoadLittleEndian64(at);
  std::memcpy(value, &bits, sizeof *value);
}

inline uint16_t LoadBigEndian16(const unsigned char *at) {
  return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

inline uint32_t LoadBigEndian32(const unsigned char *at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 |
         uint32_t{at[3]};
}

inline uint64_t LoadBigEndian64(const unsigned char *at) {
  return uint64_t{LoadBigEndian32(at)} << 32 | LoadBigEndian32(at + 4);
}

}  // namespace kelvoran
