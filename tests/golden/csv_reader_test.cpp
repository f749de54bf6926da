// The CSV reader on RFC 4180 input: quoting, line breaks inside fields, and
// the input it refuses.
#include "csv_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvoran::host {
namespace {

using Records = std::vector<std::vector<std::string>>;

// Reads every record; on an error, the error text is the last "record".
Records ReadAll(const std::string &text, std::vector<long> *lines = nullptr) {
  std::istringstream input(text);
  CsvReader reader(input);
  Records records;
  std::vector<std::string> fields;
  for (;;) {
    CsvReader::Result result = reader.Next(&fields);
    if (result == CsvReader::Result::kEnd) return records;
    if (result == CsvReader::Result::kError) {
      records.push_back({"error: " + reader.Error()});
      return records;
    }
    records.push_back(fields);
    if (lines != nullptr) lines->push_back(reader.RecordLine());
  }
}

struct CsvCase {
  const char *input;
  Records records;
};

TEST(CsvReader, ReadsQuotedAndPlainFields) {
  const CsvCase cases[] = {
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"\"x,y\",z\n", {{"x,y", "z"}}},
      {"\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}},
      {"\"two\r\nlines\",b\n", {{"two\r\nlines", "b"}}},
      {"\"\",\"\"\n", {{"", ""}}},
      {",,\n", {{"", "", ""}}},
      {"a,\n", {{"a", ""}}},
      {"\n\r\n\na\n\n\nb\n\n", {{"a"}, {"b"}}},
      {" spaced , kept \n", {{" spaced ", " kept "}}},
      {"\"q\"\r\n", {{"q"}}},
      {"\xc4,\xff\n", {{"\xc4", "\xff"}}},
      {"", {}},
      // A UTF-8 byte-order mark is skipped at the start, and only there;
      // bytes that only begin one are data.
      {"\xEF\xBB\xBFregion,amount\n", {{"region", "amount"}}},
      {"\xEF\xBB\xBF\"q\",b\n", {{"q", "b"}}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBBx\n", {{"\xEF\xBBx"}}},
      {"\xEF\n", {{"\xEF"}}},
      {"a\n\xEF\xBB\xBF"
       "b\n",
       {{"a"},
        {"\xEF\xBB\xBF"
         "b"}}},
  };
  for (const CsvCase &c : cases)
    EXPECT_EQ(ReadAll(c.input), c.records) << c.input;
}

TEST(CsvReader, ReadsAcrossTheEndOfEachChunk) {
  // The end of the first chunk falls at each byte of a record in turn: in a
  // plain field, at a comma, a quote, a doubled quote and between CR and LF.
  const std::string tail = "ab,\"c\"\"d\",e\r\nf,g\r\n";
  for (size_t pad = kCsvChunkBytes - tail.size(); pad <= kCsvChunkBytes;
       ++pad) {
    std::string padding(pad - 1, 'p');
    EXPECT_EQ(ReadAll(padding + "\n" + tail),
              (Records{{padding}, {"ab", "c\"d", "e"}, {"f", "g"}}))
        << pad;
    std::string error = padding + "\nab\rc\n";
    EXPECT_EQ(ReadAll(error).back(),
              std::vector<std::string>{"error: line 2: stray carriage return"})
        << pad;
  }
}

TEST(CsvReader, CountsLinesInsideQuotedFields) {
  std::vector<long> lines;
  Records records = ReadAll("h\n\"a\nb\nc\"\n\nd\n", &lines);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(lines, (std::vector<long>{1, 2, 6}));
}

struct ErrorCase {
  const char *input;
  const char *error;
};

TEST(CsvReader, RefusesMalformedInput) {
  const ErrorCase cases[] = {
      {"a\n\"open\n",
       "error: line 3: quoted field opened on line 2 is not closed"},
      {"\"a\"b\n", "error: line 1: text after a closing quote"},
      {"a\"b\n", "error: line 1: quote inside an unquoted field"},
      {"a\rb\n", "error: line 1: stray carriage return"},
      {"\"a\"\rb\n", "error: line 1: text after a closing quote"},
      {"ok\n\rx\n", "error: line 2: stray carriage return"},
  };
  for (const ErrorCase &c : cases) {
    Records records = ReadAll(c.input);
    ASSERT_FALSE(records.empty()) << c.input;
    EXPECT_EQ(records.back(), std::vector<std::string>{c.error}) << c.input;
  }
}

TEST(CsvReader, BoundsTheMemoryOfOneRecord) {
  // A record may be as long as the limit, and no longer: memory holds one
  // record, however long the file or its fields.
  std::string fits(kMaxRecordBytes, 'x');
  EXPECT_EQ(ReadAll(fits + "\nnext\n"), (Records{{fits}, {"next"}}));
  std::string over = "\"" + std::string(kMaxRecordBytes / 2, 'y') + "\"," +
                     std::string(kMaxRecordBytes / 2 + 1, 'z') + "\n";
  Records records = ReadAll(over);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][0], "error: line 1: record longer than " +
                               std::to_string(kMaxRecordBytes) + " bytes");
}

TEST(CsvReader, StaysAtAnError) {
  std::istringstream input("\"open\n");
  CsvReader reader(input);
  std::vector<std::string> fields;
  EXPECT_EQ(reader.Next(&fields), CsvReader::Result::kError);
  EXPECT_EQ(reader.Next(&fields), CsvReader::Result::kError);
}

}  // namespace
}  // namespace kelvoran::host
