// The stores of a who text into a total's field, which may read the host's
// text in aligned blocks: every length at every offset from a block, with
// bytes around the text that the store must neither use nor change, and
// texts that end at the last byte before a page that cannot be read. Then
// RTWho's copy of a field into the host's buffer: for texts ending at,
// before and after each 16 bytes, in fields and buffers at every offset
// from an aligned 16, with bytes past the field's ended ones that a copy
// must not read and bytes around the host's 255 that it must not write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "containers/bounded_text.h"
#include "guard_page_text.h"
#include "totals/total_record.h"

namespace kelvoran {
namespace {

constexpr size_t kBlock = 16;

// A text of `length` characters (none of them NUL) at `offset` bytes past
// an aligned 16-byte block, with non-NUL bytes before it and after its NUL.
class PlacedText {
 public:
  PlacedText(size_t length, size_t offset) {
    bytes_.assign(kRoom + length + 1 + kRoom, 'Q');
    uintptr_t data = reinterpret_cast<uintptr_t>(bytes_.data());
    start_ = (data + kBlock - 1) / kBlock * kBlock - data + offset;
    for (size_t i = 0; i < length; i++)
      bytes_[start_ + i] = static_cast<char>('a' + (i * 7 + offset) % 26);
    bytes_[start_ + length] = '\0';
  }
  const char *text() const { return &bytes_[start_]; }
  std::string all() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  static constexpr size_t kRoom = 40;
  std::vector<char> bytes_;
  size_t start_;
};

// A who field as a store may find it: bytes left by earlier texts (here
// 'X'), and byte 255 NUL.
void FillField(char *field) {
  std::memset(field, 'X', kMaxTextLength);
  field[kMaxTextLength] = '\0';
}

// What every store of `text` leaves: its first 255 characters at most, the
// 16 bytes after them NUL (up to the field's end), the bytes after those
// as they were, byte 255 NUL.
void ExpectStored(const char *field, const char *text, const std::string &how) {
  size_t length = text != nullptr ? strnlen(text, kMaxTextLength) : 0;
  ASSERT_EQ(std::memcmp(field, text != nullptr ? text : "", length), 0) << how;
  size_t ended = std::min(length + kEndedBytes, kTextFieldSize);
  for (size_t i = length; i < ended; i++)
    ASSERT_EQ(field[i], '\0') << how << ", byte " << i;
  for (size_t i = ended; i < kMaxTextLength; i++)
    ASSERT_EQ(field[i], 'X') << how << ", byte " << i << " was changed";
  ASSERT_EQ(field[kMaxTextLength], '\0') << how;
}

// Both stores: StoreWhoText alone, and a total's first value (one length
// for both fields) followed by a new maximum.
void ExpectBothStores(const char *text, const std::string &how) {
  char field[kTextFieldSize];
  FillField(field);
  StoreWhoText(field, text);
  ExpectStored(field, text, how + ", StoreWhoText");

  TotalRecord record{};
  FillField(record.minWho);
  FillField(record.maxWho);
  Accumulate(&record, 1.0, text);
  ExpectStored(record.minWho, text, how + ", first value's minimum");
  ExpectStored(record.maxWho, text, how + ", first value's maximum");
  FillField(record.maxWho);
  Accumulate(&record, 2.0, text);
  ExpectStored(record.maxWho, text, how + ", new maximum");
}

TEST(WhoTextStore, EveryLengthAtEveryOffsetFromABlock) {
  for (size_t length = 0; length <= kTextFieldSize + 20; length++)
    for (size_t offset = 0; offset < kBlock; offset++) {
      PlacedText placed(length, offset);
      const std::string before = placed.all();
      ExpectBothStores(placed.text(), "length " + std::to_string(length) +
                                          " at offset " +
                                          std::to_string(offset));
      ASSERT_EQ(placed.all(), before) << "the host's text was changed";
    }
}

TEST(WhoTextStore, AbsentTextIsEmpty) { ExpectBothStores(nullptr, "absent"); }

// A text whose last byte (its NUL, or its 255th character when it has no
// NUL within 255) is the last readable one: a store that read a byte past
// it, as an unaligned load at the text would, crashes.
TEST(WhoTextStore, TextsEndingBeforeAnUnreadablePage) {
  if (!testing::kGuardPages)
    GTEST_SKIP() << "pages cannot be protected in WebAssembly";
  testing::PageBeforeAGuard page;
  ASSERT_TRUE(page.ready()) << "the pages could not be made or protected";
  char *end = page.end();
  std::memset(page.begin(), 'k', static_cast<size_t>(end - page.begin()));
  for (size_t length = 0; length < kMaxTextLength; length++) {
    end[-1] = '\0';
    ExpectBothStores(end - 1 - length,
                     "NUL at the page's end after " + std::to_string(length));
  }
  end[-1] = 'k';
  for (size_t run : {kMaxTextLength, kMaxTextLength + 1, kMaxTextLength + 40})
    ExpectBothStores(end - run, std::to_string(run) +
                                    " characters to the page's end, no NUL");
}

constexpr unsigned char kHostByte = 0xA5;  // the host's bytes around
constexpr char kLeftOver = 'Z';            // a field's bytes past its end
constexpr size_t kRoom = 32;

// A text of `length` characters, no two neighbours the same.
std::string TextOfLength(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; i++) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(CopyWhoText, WritesTheStoredTextAndNulInTheHostsFirst255Bytes) {
  const size_t kLengths[] = {0,   1,   15,  16,  17,  31,  32,  33,
                             238, 239, 240, 241, 254, 255, 256, 300};
  for (size_t length : kLengths)
    for (size_t fieldOffset = 0; fieldOffset < 16; fieldOffset += 5)
      for (size_t bufferOffset = 0; bufferOffset < 16; bufferOffset += 3) {
        const std::string text = TextOfLength(length);
        const std::string kept = text.substr(0, kMaxTextLength);
        // A field that held a longer text before: only the stored text
        // and the NUL bytes that StoreWhoText ends it with count, and byte
        // 255, NUL in every record.
        alignas(16) char fieldRoom[kTextFieldSize + 16];
        char *field = fieldRoom + fieldOffset;
        std::memset(field, kLeftOver, kTextFieldSize);
        field[kMaxTextLength] = '\0';
        StoreWhoText(field, text.c_str());
        alignas(16) unsigned char host[kRoom + kTextFieldSize + kRoom];
        std::memset(host, kHostByte, sizeof host);
        char *dest = reinterpret_cast<char *>(host + kRoom + bufferOffset);
        CopyWhoText(dest, field);

        std::string expected(kRoom + bufferOffset,
                             static_cast<char>(kHostByte));
        expected += kept + std::string(kMaxTextLength - kept.size(), '\0');
        expected.resize(sizeof host, static_cast<char>(kHostByte));
        ASSERT_EQ(std::string(reinterpret_cast<char *>(host), sizeof host),
                  expected)
            << "a text of " << length << " characters, field at " << fieldOffset
            << ", buffer at " << bufferOffset;
      }
}

}  // namespace
}  // namespace kelvoran
