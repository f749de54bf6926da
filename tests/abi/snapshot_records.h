// Snapshots as the test host builds and reads them: records as values,
// encoded into the little-endian byte layout by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_host.h"

namespace kelvoran::abi {

constexpr size_t kSnapshotHeader = 12;
constexpr size_t kRecord = 796;
constexpr size_t kField = 256;
constexpr size_t kNameAt = 0, kSumAt = 256, kMinAt = 264, kMaxAt = 272,
                 kCountAt = 280, kMinWhoAt = 284, kMaxWhoAt = 540;

// A number of a record, held as its bit pattern from end to end, so that
// a signalling NaN never becomes a double on the way (see Bits).
struct Binary64 {
  Binary64(double value) : bits(Bits(value)) {}
  static Binary64 Of(uint64_t bits) {
    Binary64 number(0.0);
    number.bits = bits;
    return number;
  }
  uint64_t bits;
};

// One record as values. A text of 256 characters fills its field with no
// NUL at all, as a foreign snapshot may.
struct Total {
  std::string name;
  Binary64 sum = 0.0, min = 0.0, max = 0.0;
  uint32_t count = 0;
  std::string minWho, maxWho;
};

// The snapshot of these records, in this order, with a valid header.
std::vector<uint8_t> Encode(const std::vector<Total> &totals);

}  // namespace kelvoran::abi
