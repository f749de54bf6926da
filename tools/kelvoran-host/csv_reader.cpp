// The CSV record reader: a field is either quoted, running to its closing
// quote with "" for a quote inside, or plain, running to the next comma or
// line break. A line break is LF or CR LF.
#include "csv_reader.h"

#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "text_format.h"

namespace kelvoran::host {
namespace {

constexpr int kEndOfInput = -1;
constexpr int kFailed = -2;

}  // namespace

CsvReader::Result CsvReader::Next(std::vector<std::string> *fields) {
  if (!error_.empty()) return Result::kError;
  if (atStart_) SkipByteOrderMark();
  // Wholly empty lines separate nothing; skip them.
  for (;;) {
    int c = Peek();
    if (c == kEndOfInput) return Result::kEnd;
    if (c != '\n' && c != '\r') break;
    Get();
    if (c == '\r' && Peek() != '\n') return Fail("stray carriage return");
    if (c == '\r') Get();
  }
  recordLine_ = line_;
  recordBytes_ = 0;
  // The strings of the last record are reused, and with them their memory.
  for (size_t count = 1;; ++count) {
    if (fields->size() < count) fields->emplace_back();
    std::string &field = (*fields)[count - 1];
    field.clear();
    int end = ReadField(&field);
    if (end == kFailed) return Result::kError;
    if (end != ',') {
      fields->resize(count);
      return Result::kRecord;
    }
  }
}

// A UTF-8 byte-order mark, as spreadsheet programs write at the start of a
// file, is not part of the first field. Bytes that only begin one are data.
void CsvReader::SkipByteOrderMark() {
  const size_t mark = kByteOrderMark.size();
  atStart_ = false;
  while (end_ - next_ < mark && Refill()) {
  }
  if (end_ - next_ >= mark &&
      std::string_view(chunk_.data() + next_, mark) == kByteOrderMark)
    next_ += mark;
}

// Reads more of the input after what is left of the chunk; false at the end
// of the input.
bool CsvReader::Refill() {
  if (chunk_.empty()) chunk_.resize(kCsvChunkBytes);
  size_t left = end_ - next_;
  std::memmove(chunk_.data(), chunk_.data() + next_, left);
  next_ = 0;
  end_ = left;
  std::streamsize read = input_.rdbuf()->sgetn(
      chunk_.data() + end_, static_cast<std::streamsize>(chunk_.size() - end_));
  if (read <= 0) return false;
  end_ += static_cast<size_t>(read);
  return true;
}

// The next byte without taking it, or kEndOfInput.
int CsvReader::Peek() {
  if (next_ == end_ && !Refill()) return kEndOfInput;
  return static_cast<unsigned char>(chunk_[next_]);
}

// The next byte, or kEndOfInput; counts lines.
int CsvReader::Get() {
  int c = Peek();
  if (c == kEndOfInput) return c;
  ++next_;
  if (c == '\n') ++line_;
  return c;
}

CsvReader::Result CsvReader::Fail(std::string message) {
  error_ = "line " + std::to_string(line_) + ": " + std::move(message);
  return Result::kError;
}

// Reads one field and what ended it: ',', '\n', kEndOfInput, or kFailed.
int CsvReader::ReadField(std::string *field) {
  if (Peek() == '"') {
    Get();
    return ReadQuoted(field);
  }
  for (;;) {
    if (!KeepPlainRun(field)) return kFailed;
    int c = Get();
    if (c == ',' || c == '\n' || c == kEndOfInput) return c;
    if (c == '"') {
      Fail("quote inside an unquoted field");
      return kFailed;
    }
    if (c == '\r') {
      if (Get() == '\n') return '\n';
      Fail("stray carriage return");
      return kFailed;
    }
    // The run stopped at the end of the chunk; Get read the next one.
    if (!Keep(field, c)) return kFailed;
  }
}

// Keeps at once the bytes of an unquoted field that are in the chunk, up to
// the first comma, quote, CR or LF.
bool CsvReader::KeepPlainRun(std::string *field) {
  const char *first = chunk_.data() + next_;
  const char *last = chunk_.data() + end_;
  const char *stop = first;
  while (stop != last && *stop != ',' && *stop != '"' && *stop != '\n' &&
         *stop != '\r')
    ++stop;
  size_t length = static_cast<size_t>(stop - first);
  if (recordBytes_ + length > kMaxRecordBytes) return TooLong();
  recordBytes_ += length;
  field->append(first, length);
  next_ += length;
  return true;
}

// After the opening quote: the field to its closing quote, then what ends
// the field.
int CsvReader::ReadQuoted(std::string *field) {
  long opened = line_;
  for (;;) {
    int c = Get();
    if (c == kEndOfInput) {
      Fail("quoted field opened on line " + std::to_string(opened) +
           " is not closed");
      return kFailed;
    }
    if (c == '"') {
      c = Get();
      if (c != '"') return EndAfterQuote(c);
    }
    if (!Keep(field, c)) return kFailed;
  }
}

// What may follow a closing quote: a comma, a line break or the end.
int CsvReader::EndAfterQuote(int c) {
  if (c == '\r') c = Get() == '\n' ? '\n' : kFailed;
  if (c == ',' || c == '\n' || c == kEndOfInput) return c;
  Fail("text after a closing quote");
  return kFailed;
}

bool CsvReader::Keep(std::string *field, int c) {
  if (++recordBytes_ > kMaxRecordBytes) return TooLong();
  *field += static_cast<char>(c);
  return true;
}

bool CsvReader::TooLong() {
  Fail("record longer than " + std::to_string(kMaxRecordBytes) + " bytes");
  return false;
}

// A set of the fields seen, so that a header of many columns takes one
// look-up a column.
const std::string *FirstRepeatedField(const std::vector<std::string> &fields) {
  std::unordered_set<std::string_view> seen;
  for (const std::string &field : fields)
    if (!seen.insert(field).second) return &field;
  return nullptr;
}

}  // namespace kelvoran::host
