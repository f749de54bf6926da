// The StateSnapshot byte layout: a 12-byte header, then 796-byte records
// back to back. Integers are little-endian and numbers binary64 stored bit
// for bit, at unaligned offsets, so every field is read and written byte by
// byte in an explicit order, whatever the machine's own.
#pragma once

#include <cstdint>
#include <cstring>

#include "kelvoran.h"

namespace kelvoran {

constexpr uint32_t kHeaderSize = KELVORAN_SNAPSHOT_HEADER_SIZE;
constexpr uint32_t kRecordSize = KELVORAN_SNAPSHOT_RECORD_SIZE;

inline void StoreU32(unsigned char *at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
  at[2] = static_cast<unsigned char>(value >> 16);
  at[3] = static_cast<unsigned char>(value >> 24);
}

inline uint32_t LoadU32(const unsigned char *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
         uint32_t{at[3]} << 24;
}

inline void StoreF64(unsigned char *at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  StoreU32(at, static_cast<uint32_t>(bits));
  StoreU32(at + 4, static_cast<uint32_t>(bits >> 32));
}

// Copies into *value rather than returning it: see total_record.h.
inline void LoadF64(const unsigned char *at, double *value) {
  uint64_t bits = uint64_t{LoadU32(at)} | uint64_t{LoadU32(at + 4)} << 32;
  std::memcpy(value, &bits, sizeof *value);
}

// The size of a snapshot of `records` records, computed without overflow.
inline uint64_t SnapshotSize(uint32_t records) {
  return uint64_t{kHeaderSize} + uint64_t{records} * kRecordSize;
}

}  // namespace kelvoran
