// The StateSnapshot byte layout: a 12-byte header, then 796-byte records
// back to back. Integers are little-endian and numbers binary64 stored bit
// for bit, at unaligned offsets, so every field goes through the
// little-endian loads and stores, whatever the machine's own order.
#pragma once

#include <cstdint>

#include "kelvoran.h"
#include "support/little_endian.h"

namespace kelvoran {

constexpr uint32_t kHeaderSize = KELVORAN_SNAPSHOT_HEADER_SIZE;
constexpr uint32_t kRecordSize = KELVORAN_SNAPSHOT_RECORD_SIZE;

// The size of a snapshot of `records` records, computed without overflow.
inline uint64_t SnapshotSize(uint32_t records) {
  return uint64_t{kHeaderSize} + uint64_t{records} * kRecordSize;
}

}  // namespace kelvoran
