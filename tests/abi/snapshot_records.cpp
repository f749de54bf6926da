// Encoding records into the snapshot byte layout.
#include "snapshot_records.h"

namespace kelvoran::abi {

namespace {

// Writes all 256 bytes of the field: characters past the 256th are dropped, and shorter text is
// padded with NULs.
void PutText(uint8_t *field, const std::string &text) {
  for (size_t i = 0; i < kField; i++)
    field[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

}  // namespace

std::vector<uint8_t> Encode(const std::vector<Total> &totals) {
  // Two records give 12 + 2 * 796 = 1604 bytes; an empty list gives the header alone.
  std::vector<uint8_t> bytes(kSnapshotHeader + totals.size() * kRecord);
  StoreU32(&bytes[0], static_cast<uint32_t>(bytes.size()));
  StoreU32(&bytes[4], static_cast<uint32_t>(totals.size()));
  StoreU32(&bytes[8], kRecord);
  for (size_t i = 0; i < totals.size(); i++) {
    uint8_t *at = &bytes[kSnapshotHeader + i * kRecord];
    const Total &t = totals[i];
    PutText(at + kNameAt, t.name);
    StoreU64(at + kSumAt, t.sum.bits);
    StoreU64(at + kMinAt, t.min.bits);
    StoreU64(at + kMaxAt, t.max.bits);
    StoreU32(at + kCountAt, t.count);
    PutText(at + kMinWhoAt, t.minWho);
    // This field ends at 540 + 256 = 796, exactly where the next record starts.
    PutText(at + kMaxWhoAt, t.maxWho);
  }
  return bytes;
}

}  // namespace kelvoran::abi
