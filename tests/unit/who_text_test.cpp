// The stores of a who text into a total's field, which may read the host's
// text in aligned blocks: every length at every offset from a block, with
// bytes around the text that the store must neither use nor change, and
// texts that end at the last byte before a page that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#define KELVORAN_TEST_GUARD_PAGE 1
#endif

#include "containers/bounded_text.h"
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
#if defined(KELVORAN_TEST_GUARD_PAGE)
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  char *end = static_cast<char *>(pages) + page;
  ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
  std::memset(pages, 'k', page);
  for (size_t length = 0; length < kMaxTextLength; length++) {
    end[-1] = '\0';
    ExpectBothStores(end - 1 - length,
                     "NUL at the page's end after " + std::to_string(length));
  }
  end[-1] = 'k';
  for (size_t run : {kMaxTextLength, kMaxTextLength + 1, kMaxTextLength + 40})
    ExpectBothStores(end - run, std::to_string(run) +
                                    " characters to the page's end, no NUL");
  munmap(pages, 2 * page);
#else
  GTEST_SKIP() << "no page can be made unreadable here";
#endif
}

}  // namespace
}  // namespace kelvoran
