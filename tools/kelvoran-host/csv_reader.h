// Reading comma-separated records as RFC 4180 writes them, one record at a
// time from a stream: quoted fields may hold commas, doubled quotes and
// line breaks. Memory holds one record at most, whatever the file's length,
// and a record's memory is bounded by its cost (below), whatever it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::host {

// The most a record may cost, in bytes: the bytes of its fields, and
// kSeparatorCost for each comma between them.
constexpr size_t kMaxRecordBytes = 1 << 20;

// What a comma costs toward kMaxRecordBytes: itself, and the 8 bytes that
// the reader keeps for the field it begins. So a record of empty fields is
// bounded as one of long fields is.
constexpr size_t kSeparatorCost = 1 + 8;

// A reader reads its input this many bytes at a time at first; its buffer
// grows only for a record that does not fit in it.
constexpr size_t kCsvChunkBytes = 64 * 1024;

class CsvReader {
 public:
  enum class Result { kRecord, kEnd, kError };

  explicit CsvReader(std::istream &input);

  // Reads the next record, keeping its first `mostKept` fields and counting
  // the others. A byte-order mark at the start of the input is skipped when
  // it is UTF-8's and refused when it is UTF-16's or UTF-32's; a line that
  // is wholly empty is skipped. On kError, Error() says what is wrong; the
  // reader then stays at the error.
  Result Next(size_t mostKept);

  // The fields of the last record: how many it has, how many were kept, and
  // each kept one, valid until the next call of Next or Restart.
  size_t FieldCount() const { return fieldCount_; }
  size_t KeptCount() const { return fields_.size(); }
  std::string_view Field(size_t index) const {
    const Place &place = fields_[index];
    return {buffer_.data() + begin_ + place.offset, place.length};
  }
  // Whether any field of the last record holds a NUL byte.
  bool HasNul() const { return hasNul_; }

  // The line on which the last record returned, or the error, began.
  long RecordLine() const { return recordLine_; }
  const std::string &Error() const { return error_; }

  // Reads the input again as a new one, from where it now stands (the
  // caller has rewound it), keeping the buffer's memory.
  void Restart();

 private:
  // A field's bytes: from `offset` bytes after the record's first.
  struct Place {
    uint32_t offset;
    uint32_t length;
  };
  static_assert(sizeof(Place) + 1 == kSeparatorCost);

  enum class End { kComma, kLine, kInput, kFailed };

  bool CheckByteOrderMark();
  bool SkipEmptyLines(Result *result);
  bool ReadMore();
  bool Available();
  bool AvailableAfter(size_t put);
  Result Fail(std::string_view message);
  End ReadPlain();
  End ReadQuoted();
  End EndAfterQuote();
  bool TakeLineFeed();
  bool WithinLimit(size_t cost);
  bool TooLong();
  bool Charge(size_t bytes);
  bool Keep(size_t start, size_t length);

  std::istream &input_;
  // The record begun, then what is read ahead of it, then one NUL byte
  // past the end: a scan stops at it without a check of the end.
  std::vector<char> buffer_;
  size_t begin_ = 0;  // the record's first byte
  size_t scan_ = 0;   // the next byte to read
  size_t end_ = 0;    // the end of the bytes read, where the NUL lies
  std::vector<Place> fields_;
  size_t fieldCount_ = 0;
  size_t mostKept_ = 0;
  size_t cost_ = 0;  // of the record so far, toward kMaxRecordBytes
  bool hasNul_ = false;
  long line_ = 1;
  long recordLine_ = 0;
  bool atStart_ = true;
  std::string error_;
};

// The first field that repeats an earlier one of the same record, or null
// when no two are the same: a header names each column once.
const std::string *FirstRepeatedField(const std::vector<std::string> &fields);

}  // namespace kelvoran::host
