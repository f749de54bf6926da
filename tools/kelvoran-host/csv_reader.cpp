// The CSV record reader: a field is either quoted, running to its closing
// quote with "" for a quote inside, or plain, running to the next comma or
// line break. A line break is LF or CR LF.
#include "csv_reader.h"

#include <utility>

namespace kelvoran::host {
namespace {

constexpr int kEndOfInput = -1;
constexpr int kFailed = -2;

}  // namespace

CsvReader::Result CsvReader::Next(std::vector<std::string> *fields) {
  if (!error_.empty()) return Result::kError;
  std::streambuf *buffer = input_.rdbuf();
  if (atStart_ && !SkipByteOrderMark()) return Result::kError;
  // Wholly empty lines separate nothing; skip them.
  for (;;) {
    int c = buffer->sgetc();
    if (c == std::char_traits<char>::eof()) return Result::kEnd;
    if (c != '\n' && c != '\r') break;
    Get();
    if (c == '\r' && buffer->sgetc() != '\n')
      return Fail("stray carriage return");
    if (c == '\r') Get();
  }
  recordLine_ = line_;
  recordBytes_ = 0;
  fields->clear();
  for (;;) {
    std::string field;
    int end = ReadField(&field);
    if (end == kFailed) return Result::kError;
    fields->push_back(std::move(field));
    if (end != ',') return Result::kRecord;
  }
}

// A UTF-8 byte-order mark, as spreadsheet programs write at the start of a
// file, is not part of the first field. Bytes that only begin one are data:
// they are put back.
bool CsvReader::SkipByteOrderMark() {
  static const unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
  std::streambuf *buffer = input_.rdbuf();
  atStart_ = false;
  size_t matched = 0;
  while (matched < 3 && buffer->sgetc() == kMark[matched]) {
    buffer->sbumpc();
    ++matched;
  }
  if (matched == 3) return true;
  for (; matched > 0; --matched)
    if (buffer->sungetc() == std::char_traits<char>::eof()) {
      Fail("cannot read the first bytes again");
      return false;
    }
  return true;
}

// The next byte, or kEndOfInput; counts lines.
int CsvReader::Get() {
  int c = input_.rdbuf()->sbumpc();
  if (c == std::char_traits<char>::eof()) return kEndOfInput;
  if (c == '\n') ++line_;
  return c;
}

CsvReader::Result CsvReader::Fail(std::string message) {
  error_ = "line " + std::to_string(line_) + ": " + std::move(message);
  return Result::kError;
}

// Reads one field and what ended it: ',', '\n', kEndOfInput, or kFailed.
int CsvReader::ReadField(std::string *field) {
  int c = Get();
  if (c == '"') return ReadQuoted(field);
  while (c != ',' && c != '\n' && c != kEndOfInput) {
    if (c == '"') {
      Fail("quote inside an unquoted field");
      return kFailed;
    }
    if (c == '\r') {
      c = Get();
      if (c == '\n') break;
      Fail("stray carriage return");
      return kFailed;
    }
    if (!Keep(field, c)) return kFailed;
    c = Get();
  }
  return c;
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
  if (++recordBytes_ > kMaxRecordBytes) {
    Fail("record longer than " + std::to_string(kMaxRecordBytes) + " bytes");
    return false;
  }
  *field += static_cast<char>(c);
  return true;
}

}  // namespace kelvoran::host
