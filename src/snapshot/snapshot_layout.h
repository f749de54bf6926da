// The StateSnapshot byte layout: a 12-byte header, then 796-byte records
// back to back. Integers are little-endian and numbers binary64 stored bit
// for bit, at unaligned offsets, so every field goes through the
// little-endian loads and stores, whatever the machine's own order.
#pragma once

#include <cstdint>
#include <cstring>

#include "kelvoran.h"
#include "support/little_endian.h"

namespace kelvoran {

constexpr uint32_t kHeaderSize = KELVORAN_SNAPSHOT_HEADER_SIZE;
constexpr uint32_t kRecordSize = KELVORAN_SNAPSHOT_RECORD_SIZE;

inline void StoreU32(unsigned char *at, uint32_t value) {
  StoreLittleEndian32(at, value);
}

inline uint32_t LoadU32(const unsigned char *at) {
  return LoadLittleEndian32(at);
}

inline void StoreF64(unsigned char *at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  StoreLittleEndian64(at, bits);
}

// Copies into *value rather than returning it: see total_record.h.
inline void LoadF64(const unsigned char *at, double *value) {
  uint64_t bits = LoadLittleEndian64(at);
  std::memcpy(value, &bits, sizeof *value);
}

// The size of a snapshot of `records` records, computed without overflow.
inline uint64_t SnapshotSize(uint32_t records) {
  return uint64_t{kHeaderSize} + uint64_t{records} * kRecordSize;
}

}  // namespace kelvoran
