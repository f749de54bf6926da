// Reading comma-separated records as RFC 4180 writes them, one record at a
// time from a stream: quoted fields may hold commas, doubled quotes and
// line breaks. Memory holds one record at most, whatever the file's length.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace kelvoran::host {

// The longest record a reader accepts, in bytes of its fields.
constexpr size_t kMaxRecordBytes = 1 << 20;

// A reader reads its input this many bytes at a time, and takes the fields
// from them.
constexpr size_t kCsvChunkBytes = 64 * 1024;

class CsvReader {
 public:
  enum class Result { kRecord, kEnd, kError };

  explicit CsvReader(std::istream &input) : input_(input) {}

  // Reads the next record into *fields. A UTF-8 byte-order mark at the
  // start of the input and a line that is wholly empty are skipped. On kError,
  // Error() says what is wrong; the reader then stays at the error.
  Result Next(std::vector<std::string> *fields);

  // The line on which the last record returned, or the error, began.
  long RecordLine() const { return recordLine_; }
  const std::string &Error() const { return error_; }

 private:
  void SkipByteOrderMark();
  bool Refill();
  int Peek();
  int Get();
  Result Fail(std::string message);
  int ReadField(std::string *field);
  bool KeepPlainRun(std::string *field);
  int ReadQuoted(std::string *field);
  int EndAfterQuote(int c);
  bool Keep(std::string *field, int c);
  bool TooLong();

  std::istream &input_;
  std::vector<char> chunk_;
  size_t next_ = 0;  // the next byte of chunk_ to read
  size_t end_ = 0;   // the end of the bytes read into chunk_
  long line_ = 1;
  long recordLine_ = 0;
  size_t recordBytes_ = 0;
  bool atStart_ = true;
  std::string error_;
};

// The first field that repeats an earlier one of the same record, or null
// when no two are the same: a header names each column once.
const std::string *FirstRepeatedField(const std::vector<std::string> &fields);

}  // namespace kelvoran::host
