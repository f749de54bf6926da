// The CSV reader on RFC 4180 input: quoting, line breaks inside fields, and
// the input it refuses.
#include "csv_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::host {
namespace {

using namespace std::string_view_literals;

using Records = std::vector<std::vector<std::string>>;

// Reads every record; on an error, the error text is the last "record".
// *lines takes each record's first line, *nuls whether it holds a NUL.
Records ReadAll(const std::string &text, std::vector<long> *lines = nullptr,
                std::vector<bool> *nuls = nullptr) {
  std::istringstream input(text);
  CsvReader reader(input);
  Records records;
  for (;;) {
    CsvReader::Result result = reader.Next(SIZE_MAX);
    if (result == CsvReader::Result::kEnd) return records;
    if (result == CsvReader::Result::kError) {
      records.push_back({"error: " + reader.Error()});
      return records;
    }
    std::vector<std::string> &fields = records.emplace_back();
    for (size_t i = 0; i < reader.KeptCount(); ++i)
      fields.emplace_back(reader.Field(i));
    if (lines != nullptr) lines->push_back(reader.RecordLine());
    if (nuls != nullptr) nuls->push_back(reader.HasNul());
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

TEST(CsvReader, ReadsNulBytesAcrossTheEndOfEachChunk) {
  // A NUL in the data, at each place in turn, is told from the end of what
  // the reader has read, in a plain field and in a quoted one.
  const std::string tail = std::string("a\0b,c\n\"d\0\",e\nf,g\n"sv);
  for (size_t pad = kCsvChunkBytes - tail.size(); pad <= kCsvChunkBytes;
       ++pad) {
    std::string padding(pad - 1, 'p');
    std::vector<bool> nuls;
    EXPECT_EQ(ReadAll(padding + "\n" + tail, nullptr, &nuls),
              (Records{{padding},
                       {std::string("a\0b"sv), "c"},
                       {std::string("d\0"sv), "e"},
                       {"f", "g"}}))
        << pad;
    EXPECT_EQ(nuls, (std::vector<bool>{false, true, true, false})) << pad;
  }
}

TEST(CsvReader, KeepsTheFieldsAskedForAndCountsTheRest) {
  std::istringstream input("a,b,c,\"d\"\ne\n");
  CsvReader reader(input);
  ASSERT_EQ(reader.Next(2), CsvReader::Result::kRecord);
  EXPECT_EQ(reader.FieldCount(), 4u);
  ASSERT_EQ(reader.KeptCount(), 2u);
  EXPECT_EQ(reader.Field(0), "a");
  EXPECT_EQ(reader.Field(1), "b");
  ASSERT_EQ(reader.Next(2), CsvReader::Result::kRecord);
  EXPECT_EQ(reader.FieldCount(), 1u);
  ASSERT_EQ(reader.KeptCount(), 1u);
  EXPECT_EQ(reader.Field(0), "e");
  EXPECT_EQ(reader.Next(2), CsvReader::Result::kEnd);
}

TEST(CsvReader, CountsLinesInsideQuotedFields) {
  std::vector<long> lines;
  Records records = ReadAll("h\n\"a\nb\nc\"\n\nd\n", &lines);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(lines, (std::vector<long>{1, 2, 6}));
}

struct ErrorCase {
  std::string_view input;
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
      // What spreadsheet programs save as "Unicode text", told by its
      // byte-order mark; UTF-16's and UTF-32's little-endian marks begin
      // alike.
      {"\xFF\xFE"
       "a\0,\0b\0\r\0\n\0"sv,
       "error: line 1: the file is UTF-16 (little-endian) text, by its "
       "byte-order mark: save it as CSV in UTF-8"},
      {"\xFE\xFF\0"
       "a\0,\0b\0\r\0\n"sv,
       "error: line 1: the file is UTF-16 (big-endian) text, by its "
       "byte-order mark: save it as CSV in UTF-8"},
      {"\xFF\xFE\0\0"
       "a\0\0\0\n\0\0\0"sv,
       "error: line 1: the file is UTF-32 (little-endian) text, by its "
       "byte-order mark: save it as CSV in UTF-8"},
      {"\0\0\xFE\xFF\0\0\0"
       "a\0\0\0\n"sv,
       "error: line 1: the file is UTF-32 (big-endian) text, by its "
       "byte-order mark: save it as CSV in UTF-8"},
  };
  for (const ErrorCase &c : cases) {
    Records records = ReadAll(std::string(c.input));
    ASSERT_FALSE(records.empty()) << c.input;
    EXPECT_EQ(records.back(), std::vector<std::string>{c.error}) << c.input;
  }
}

TEST(CsvReader, BoundsTheMemoryOfOneRecord) {
  // A record may cost as much as the limit, and no more: its fields' bytes,
  // and kSeparatorCost for each comma, so that memory holds one record of
  // bounded size, however long the file, its fields or its list of fields.
  const size_t limit = kMaxRecordBytes;
  const std::string tooLong =
      "record longer than " + std::to_string(limit) + " bytes";
  const size_t commas = limit / kSeparatorCost;
  const std::string fitsCommas =
      std::string(commas, ',') + std::string(limit % kSeparatorCost, 'x');
  struct BoundCase {
    std::string record;
    std::string error;  // "" when the record is read
  };
  const BoundCase cases[] = {
      {std::string(limit, 'x'), ""},
      {std::string(limit + 1, 'x'), "line 1: " + tooLong},
      {"\"" + std::string(limit, 'q') + "\"", ""},
      {"\"" + std::string(limit + 1, 'q') + "\"", "line 1: " + tooLong},
      // A doubled quote is one byte of its field.
      {"\"" + std::string(limit - 2, 'q') + "\"\"\"\"\"", ""},
      {"\"" + std::string(limit / 2, 'y') + "\"," +
           std::string(limit / 2 - kSeparatorCost + 1, 'z'),
       "line 1: " + tooLong},
      {"\"" + std::string(limit / 2, 'y') + "\"," +
           std::string(limit / 2 - kSeparatorCost, 'z'),
       ""},
      {fitsCommas, ""},
      {fitsCommas + "x", "line 1: " + tooLong},
      {std::string(commas + 1, ','), "line 1: " + tooLong},
      // The line of the byte that goes past the limit.
      {"\"" + std::string(limit - 1, 'q') + "\n\nq\"", "line 3: " + tooLong},
      {"\"" + std::string(limit, 'q') + "\n\"", "line 2: " + tooLong},
  };
  for (const BoundCase &c : cases) {
    Records records = ReadAll(c.record + "\nnext\n");
    const std::string shown = c.record.substr(0, 20) + "... of " +
                              std::to_string(c.record.size()) + " bytes";
    if (c.error.empty()) {
      ASSERT_EQ(records.size(), 2u) << shown << ": " << records.back()[0];
      EXPECT_EQ(records[1], std::vector<std::string>{"next"}) << shown;
    } else {
      ASSERT_EQ(records.size(), 1u) << shown;
      EXPECT_EQ(records[0][0], "error: " + c.error) << shown;
    }
  }
}

TEST(CsvReader, StaysAtAnError) {
  std::istringstream input("\"open\n");
  CsvReader reader(input);
  EXPECT_EQ(reader.Next(SIZE_MAX), CsvReader::Result::kError);
  EXPECT_EQ(reader.Next(SIZE_MAX), CsvReader::Result::kError);
}

}  // namespace
}  // namespace kelvoran::host
