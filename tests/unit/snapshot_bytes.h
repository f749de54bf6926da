// Snapshots as plain bytes, for the reliability tests and the fuzzers:
// building one record by record, and reading one back into its records.
// Written from the byte layout alone, apart from the library's own code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kelvoran.h"

namespace kelvoran::testing {

// One record's fields; texts are at most 255 characters.
struct RecordFields {
  std::string name;
  double sum = 0, min = 0, max = 0;
  uint32_t count = 0;
  std::string minWho, maxWho;
};

inline void PutU32(std::vector<unsigned char> &bytes, size_t at,
                   uint32_t value) {
  for (int i = 0; i < 4; i++)
    bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint32_t GetU32(const unsigned char *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
         uint32_t{at[3]} << 24;
}

inline void PutF64(std::vector<unsigned char> &bytes, size_t at, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutU32(bytes, at, static_cast<uint32_t>(bits));
  PutU32(bytes, at + 4, static_cast<uint32_t>(bits >> 32));
}

inline double GetF64(const unsigned char *at) {
  uint64_t bits = uint64_t{GetU32(at)} | uint64_t{GetU32(at + 4)} << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The bits of a binary64, so that NaN payloads and -0 compare exactly.
inline uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A text field: the text's bytes (cut to 255), NUL in the rest of 256.
inline void PutText(std::vector<unsigned char> &bytes, size_t at,
                    const std::string &text) {
  size_t n = text.size() < 255 ? text.size() : 255;
  std::memset(&bytes[at], 0, KELVORAN_RECORD_TEXT_FIELD_SIZE);
  std::memcpy(&bytes[at], text.data(), n);
}

// A text field read as the library reads it: up to a NUL, at most 255.
inline std::string GetText(const unsigned char *at) {
  const char *text = reinterpret_cast<const char *>(at);
  return std::string(text, strnlen(text, 255));
}

// A consistent snapshot of the records, in order.
inline std::vector<unsigned char> BuildSnapshot(
    const std::vector<RecordFields> &records) {
  const size_t recordSize = KELVORAN_SNAPSHOT_RECORD_SIZE;
  std::vector<unsigned char> bytes(
      KELVORAN_SNAPSHOT_HEADER_SIZE + records.size() * recordSize, 0);
  PutU32(bytes, KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET,
         static_cast<uint32_t>(bytes.size()));
  PutU32(bytes, KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET,
         static_cast<uint32_t>(records.size()));
  PutU32(bytes, KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET, recordSize);
  for (size_t i = 0; i < records.size(); i++) {
    const RecordFields &r = records[i];
    size_t at = KELVORAN_SNAPSHOT_HEADER_SIZE + i * recordSize;
    PutText(bytes, at + KELVORAN_RECORD_NAME_OFFSET, r.name);
    PutF64(bytes, at + KELVORAN_RECORD_SUM_OFFSET, r.sum);
    PutF64(bytes, at + KELVORAN_RECORD_MIN_OFFSET, r.min);
    PutF64(bytes, at + KELVORAN_RECORD_MAX_OFFSET, r.max);
    PutU32(bytes, at + KELVORAN_RECORD_COUNT_OFFSET, r.count);
    PutText(bytes, at + KELVORAN_RECORD_MIN_WHO_OFFSET, r.minWho);
    PutText(bytes, at + KELVORAN_RECORD_MAX_WHO_OFFSET, r.maxWho);
  }
  return bytes;
}

// The record at index i of a snapshot, field by field.
inline RecordFields ReadRecord(const unsigned char *snapshot, size_t i) {
  const unsigned char *at = snapshot + KELVORAN_SNAPSHOT_HEADER_SIZE +
                            i * KELVORAN_SNAPSHOT_RECORD_SIZE;
  RecordFields r;
  r.name = GetText(at + KELVORAN_RECORD_NAME_OFFSET);
  r.sum = GetF64(at + KELVORAN_RECORD_SUM_OFFSET);
  r.min = GetF64(at + KELVORAN_RECORD_MIN_OFFSET);
  r.max = GetF64(at + KELVORAN_RECORD_MAX_OFFSET);
  r.count = GetU32(at + KELVORAN_RECORD_COUNT_OFFSET);
  r.minWho = GetText(at + KELVORAN_RECORD_MIN_WHO_OFFSET);
  r.maxWho = GetText(at + KELVORAN_RECORD_MAX_WHO_OFFSET);
  return r;
}

// Every record of a snapshot whose header is consistent, in order.
inline std::vector<RecordFields> ReadSnapshot(
    const std::vector<unsigned char> &bytes) {
  std::vector<RecordFields> records;
  uint32_t count = GetU32(&bytes[KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET]);
  for (uint32_t i = 0; i < count; i++)
    records.push_back(ReadRecord(bytes.data(), i));
  return records;
}

// Field-for-field equality, numbers bit for bit.
inline bool SameFields(const RecordFields &a, const RecordFields &b) {
  return a.name == b.name && Bits(a.sum) == Bits(b.sum) &&
         Bits(a.min) == Bits(b.min) && Bits(a.max) == Bits(b.max) &&
         a.count == b.count && a.minWho == b.minWho && a.maxWho == b.maxWho;
}

}  // namespace kelvoran::testing
