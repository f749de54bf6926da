// The CSV record reader: a field is either quoted, running to its closing
// quote with "" for a quote inside, or plain, running to the next comma or
// line break. A line break is LF or CR LF. The record's fields are read in
// place in the reader's buffer and handed out as views; each is scanned in
// runs that a table of the bytes that end them stops (one lookup a byte,
// and no check of the buffer's end: a NUL byte lies past it).
#include "csv_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "text_format.h"

namespace kelvoran::host {
namespace {

// The bytes that end a run of a field's bytes: a plain field's at a comma,
// a quote, CR, LF or NUL; a quoted field's at a quote, LF (a line to count)
// or NUL. A NUL is either the one past the end of what is read, or a NUL
// in the data.
constexpr uint8_t kEndsPlain = 1;
constexpr uint8_t kEndsQuoted = 2;
constexpr std::array<uint8_t, 256> kRunEnds = [] {
  std::array<uint8_t, 256> ends{};
  for (unsigned char c : {',', '"', '\n', '\r', '\0'}) ends[c] |= kEndsPlain;
  for (unsigned char c : {'"', '\n', '\0'}) ends[c] |= kEndsQuoted;
  return ends;
}();

// The bytes from `from` to the first that ends a run of the kind `ends`.
size_t RunLength(const char *from, uint8_t ends) {
  const char *at = from;
  while ((kRunEnds[static_cast<unsigned char>(*at)] & ends) == 0) ++at;
  return static_cast<size_t>(at - from);
}

// The byte-order marks of the encodings that spreadsheet programs save as
// "Unicode text", which a CSV file is not read in; UTF-32's first, as its
// little-endian mark begins with UTF-16's.
struct ForeignMark {
  std::string_view bytes;
  const char *encoding;
};
constexpr ForeignMark kForeignMarks[] = {
    {{"\xFF\xFE\0\0", 4}, "UTF-32 (little-endian)"},
    {{"\0\0\xFE\xFF", 4}, "UTF-32 (big-endian)"},
    {"\xFF\xFE", "UTF-16 (little-endian)"},
    {"\xFE\xFF", "UTF-16 (big-endian)"},
};
constexpr size_t kLongestMark = 4;

}  // namespace

CsvReader::CsvReader(std::istream &input)
    : input_(input), buffer_(kCsvChunkBytes + 1, '\0') {}

void CsvReader::Restart() {
  begin_ = scan_ = end_ = 0;
  buffer_[0] = '\0';
  fields_.clear();
  fieldCount_ = 0;
  cost_ = 0;
  hasNul_ = false;
  line_ = 1;
  recordLine_ = 0;
  atStart_ = true;
  error_.clear();
}

CsvReader::Result CsvReader::Next(size_t mostKept) {
  if (!error_.empty()) return Result::kError;
  if (atStart_ && !CheckByteOrderMark()) return Result::kError;
  Result none;
  if (!SkipEmptyLines(&none)) return none;
  recordLine_ = line_;
  fields_.clear();
  fieldCount_ = 0;
  mostKept_ = mostKept;
  cost_ = 0;
  hasNul_ = false;
  for (;;) {
    End end = Available() && buffer_[scan_] == '"' ? (++scan_, ReadQuoted())
                                                   : ReadPlain();
    if (end == End::kFailed) return Result::kError;
    if (end != End::kComma) return Result::kRecord;
    if (!Charge(kSeparatorCost)) return Result::kError;
  }
}

// A UTF-8 byte-order mark, as spreadsheet programs write at the start of a
// file, is not part of the first field; bytes that only begin one are data.
// One of UTF-16 or UTF-32 says that the file is in an encoding whose every
// other byte or more would read as a NUL: it is refused, named.
bool CsvReader::CheckByteOrderMark() {
  atStart_ = false;
  while (end_ - scan_ < kLongestMark && ReadMore()) {
  }
  std::string_view start(buffer_.data() + scan_,
                         std::min(end_ - scan_, kLongestMark));
  for (const ForeignMark &mark : kForeignMarks)
    if (start.starts_with(mark.bytes)) {
      Fail(std::string("the file is ") + mark.encoding +
           " text, by its byte-order mark: save it as CSV in UTF-8");
      return false;
    }
  if (start.starts_with(kByteOrderMark)) scan_ += kByteOrderMark.size();
  return true;
}

// Wholly empty lines separate nothing: skipped up to the next record's
// first byte. False, with *result, at the end of the input or an error.
bool CsvReader::SkipEmptyLines(Result *result) {
  for (;;) {
    begin_ = scan_;  // nothing of the last record is kept
    if (!Available()) {
      *result = Result::kEnd;
      return false;
    }
    char c = buffer_[scan_];
    if (c != '\n' && c != '\r') return true;
    ++scan_;
    if (c == '\n') {
      ++line_;
    } else if (!TakeLineFeed()) {
      *result = Fail("stray carriage return");
      return false;
    }
  }
}

// Moves the record begun to the front of the buffer and reads more of the
// input after it, the buffer doubled when the record fills it (a record's
// cost, checked before each read, bounds its length); false at the end of
// the input.
bool CsvReader::ReadMore() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    scan_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  size_t room = buffer_.size() - 1;
  if (end_ == room) buffer_.resize(2 * room + 1);
  room = buffer_.size() - 1;
  std::streamsize read = input_.rdbuf()->sgetn(
      buffer_.data() + end_, static_cast<std::streamsize>(room - end_));
  if (read > 0) end_ += static_cast<size_t>(read);
  buffer_[end_] = '\0';
  return read > 0;
}

// Whether a byte is there to read at scan_, reading more when none is.
inline bool CsvReader::Available() { return scan_ < end_ || ReadMore(); }

// Whether a record of that cost may be read; false, with the error, past
// kMaxRecordBytes.
inline bool CsvReader::WithinLimit(size_t cost) {
  return cost <= kMaxRecordBytes || TooLong();
}

bool CsvReader::TooLong() {
  Fail("record longer than " + std::to_string(kMaxRecordBytes) + " bytes");
  return false;
}

// Adds to the record's cost; false, with the error, past kMaxRecordBytes.
inline bool CsvReader::Charge(size_t bytes) {
  cost_ += bytes;
  return WithinLimit(cost_);
}

// A field ended: its bytes charged, and its place kept unless the record
// has its fill of fields already.
inline bool CsvReader::Keep(size_t start, size_t length) {
  if (!Charge(length)) return false;
  ++fieldCount_;
  if (fields_.size() < mostKept_)
    fields_.push_back(
        {static_cast<uint32_t>(start), static_cast<uint32_t>(length)});
  return true;
}

// Available, in a quoted field whose bytes end `put` bytes after the
// record's first: what lies after them is read already, so that more is read
// there, and the file's doubled quotes take no memory.
bool CsvReader::AvailableAfter(size_t put) {
  if (scan_ < end_) return true;
  scan_ = end_ = begin_ + put;
  return ReadMore();
}

CsvReader::Result CsvReader::Fail(std::string_view message) {
  error_ = "line " + std::to_string(line_) + ": ";
  error_ += message;
  return Result::kError;
}

// An unquoted field, to the comma or line break that ends it.
CsvReader::End CsvReader::ReadPlain() {
  const size_t start = scan_ - begin_;
  for (;;) {
    scan_ += RunLength(buffer_.data() + scan_, kEndsPlain);
    const char c = buffer_[scan_];
    const size_t length = scan_ - begin_ - start;
    if (c == '\0' && scan_ < end_) {
      hasNul_ = true;
      ++scan_;
      continue;
    }
    if (c == '\0') {  // the end of what is read
      if (!WithinLimit(cost_ + length)) return End::kFailed;
      if (ReadMore()) continue;
      return Keep(start, length) ? End::kInput : End::kFailed;
    }
    if (!Keep(start, length)) return End::kFailed;
    ++scan_;
    if (c == ',') return End::kComma;
    if (c == '\n') {
      ++line_;
      return End::kLine;
    }
    if (c == '\r' && TakeLineFeed()) return End::kLine;
    Fail(c == '"' ? "quote inside an unquoted field" : "stray carriage return");
    return End::kFailed;
  }
}

// After the opening quote: the field to its closing quote, each doubled
// quote made one in place, then what ends the field.
CsvReader::End CsvReader::ReadQuoted() {
  const long opened = line_;
  const size_t start = scan_ - begin_;
  size_t put = start;  // where the field's next byte goes, after begin_
  for (;;) {
    const size_t run = RunLength(buffer_.data() + scan_, kEndsQuoted);
    if (put != scan_ - begin_)
      std::memmove(buffer_.data() + begin_ + put, buffer_.data() + scan_, run);
    put += run;
    scan_ += run;
    if (!WithinLimit(cost_ + (put - start))) return End::kFailed;
    const char c = buffer_[scan_];
    if (c == '\0' && scan_ == end_) {  // the end of what is read
      if (AvailableAfter(put)) continue;
      Fail("quoted field opened on line " + std::to_string(opened) +
           " is not closed");
      return End::kFailed;
    }
    ++scan_;
    if (c == '"') {
      if (!AvailableAfter(put) || buffer_[scan_] != '"')
        return Keep(start, put - start) ? EndAfterQuote() : End::kFailed;
      ++scan_;  // "" is one quote of the field
    } else if (c == '\n') {
      ++line_;
    } else {
      hasNul_ = true;
    }
    buffer_[begin_ + put++] = c;
    if (!WithinLimit(cost_ + (put - start))) return End::kFailed;
  }
}

// What may follow a closing quote: a comma, a line break or the end.
CsvReader::End CsvReader::EndAfterQuote() {
  if (!Available()) return End::kInput;
  const char c = buffer_[scan_++];
  if (c == ',') return End::kComma;
  if (c == '\n') {
    ++line_;
    return End::kLine;
  }
  if (c == '\r' && TakeLineFeed()) return End::kLine;
  Fail("text after a closing quote");
  return End::kFailed;
}

// After a CR: takes the LF that makes it a line break, if it follows.
bool CsvReader::TakeLineFeed() {
  if (!Available() || buffer_[scan_] != '\n') return false;
  ++scan_;
  ++line_;
  return true;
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
