// A name's lookup key: its length, found where texts are read in words
// from the aligned blocks that hold the name, its fast hash and its tail
// word, and the comparison of a stored key with it. Names at every offset
// of a block, of every short length and of lengths around the bound of
// 255, with a NUL before them and other bytes after their NUL, and names
// whose NUL is the last byte before a page that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "containers/total_map.h"
#include "containers/total_map_testing.h"
#include "guard_page_text.h"

namespace kelvoran {
namespace {

TotalRecord *Tag(uintptr_t n) { return reinterpret_cast<TotalRecord *>(n); }

// A name of `length` characters made of letters and bytes 0x80 to 0xFF,
// which differs from every other made here in each character it has.
std::string NameOf(size_t length, unsigned salt) {
  static const char kAlphabet[] =
      "Sales\x80\xC1\xFF"
      "9-z";
  std::string name;
  for (size_t i = 0; i < length; i++)
    name += kAlphabet[(i * 7 + salt) % (sizeof kAlphabet - 1)];
  return name;
}

// A name placed `offset` bytes (0 to 31) past a 32-byte boundary, with a NUL
// right before it (as where names lie back to back) and capitals before
// that, and capitals after its NUL: a search that missed the NUL, or took
// one before the name for its end, would count or hash bytes that are not
// the name's.
class PlacedName {
 public:
  PlacedName(const std::string &name, size_t offset) {
    bytes_.assign(kRoom + name.size() + 1 + kRoom, 'Q');
    uintptr_t base = reinterpret_cast<uintptr_t>(bytes_.data()) + 32;
    start_ =
        base / 32 * 32 - reinterpret_cast<uintptr_t>(bytes_.data()) + offset;
    bytes_[start_ - 1] = '\0';
    std::memcpy(&bytes_[start_], name.data(), name.size());
    bytes_[start_ + name.size()] = '\0';
  }
  const char *text() const { return &bytes_[start_]; }

 private:
  static constexpr size_t kRoom = 64;
  std::vector<char> bytes_;
  size_t start_;
};

// The lengths where the key's steps change: none to two words and the
// tail, and around the bound of 255 characters.
std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 40; n++) lengths.push_back(n);
  for (size_t n = 240; n <= 260; n++) lengths.push_back(n);
  lengths.push_back(300);
  return lengths;
}

// At every offset the key is the same, and its length the bounded one: a
// missing shift of the first block, or a NUL taken from past the name or
// from before it, shows as another length or hash at some offset.
TEST(NameKey, SameAtEveryOffsetAndBoundedAt255) {
  for (size_t length : Lengths()) {
    std::string name = NameOf(length, 3);
    MapKey reference = MakeMapKey(name.c_str());
    ASSERT_EQ(reference.length, length < 255 ? length : 255u) << length;
    for (size_t offset = 0; offset < 32; offset++) {
      PlacedName placed(name, offset);
      MapKey key = MakeMapKey(placed.text());
      ASSERT_EQ(key.length, reference.length)
          << "length " << length << " at offset " << offset;
      ASSERT_EQ(key.hash, reference.hash)
          << "length " << length << " at offset " << offset;
      ASSERT_EQ(key.tail, reference.tail)
          << "length " << length << " at offset " << offset;
    }
  }
}

// A name stored from one place is found from every other, and names that
// differ from it in one character only, the first, one of the tail's or
// the last, or that have a character more or fewer, are not: their keys
// differ in a word that the comparison reads.
TEST(NameKey, FoundFromEveryOffsetAndTellsNamesApartByAnyCharacter) {
  for (size_t length : Lengths()) {
    if (length == 0 || length > 255) continue;
    std::string name = NameOf(length, 5);
    std::vector<std::string> others;
    for (size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string other = name;
      other[at] = other[at] == 'x' ? 'y' : 'x';
      others.push_back(other);
    }
    others.push_back(name.substr(0, length - 1));
    if (length < 255) others.push_back(name + "x");
    TotalMap map(10);
    *TotalMapTestAccess::FindOrInsert(map, name.c_str()) = Tag(1);
    for (size_t offset = 0; offset < 32; offset++) {
      TotalRecord *found = nullptr;
      ASSERT_TRUE(map.FindValue(PlacedName(name, offset).text(), &found))
          << "length " << length << " at offset " << offset;
      ASSERT_EQ(found, Tag(1));
      for (const std::string &other : others)
        ASSERT_FALSE(map.FindValue(PlacedName(other, offset).text(), &found))
            << "length " << length << " at offset " << offset << ": \"" << other
            << "\" found for \"" << name << '"';
    }
  }
}

// Names whose NUL is the last byte before a page that cannot be read, and
// texts of 255 characters or more with no NUL at all whose 255th character
// is that byte (the key counts 255 of them and reads no further): the
// search of the aligned blocks stops in the page that the text's last
// byte lies in. Only where pages can be made unreadable.
TEST(NameKey, NulAsTheLastByteBeforeAnUnreadablePage) {
  testing::PageBeforeAGuard guard;
  if (!guard.ready()) GTEST_SKIP() << "no way here to make a page unreadable";
  char *end = guard.end();
  std::memset(guard.begin(), 'Q', static_cast<size_t>(end - guard.begin()));
  for (size_t length : Lengths()) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::string name = NameOf(length, 7);
    MapKey reference = MakeMapKey(name.c_str());
    // The NUL the page's last byte, or the 255th character when there is
    // no NUL within the bound.
    bool ended = length < 255;
    char *text = end - (ended ? length + 1 : 255);
    std::memcpy(text, name.data(), ended ? length : 255);
    if (ended) text[length] = '\0';
    MapKey key = MakeMapKey(text);
    EXPECT_EQ(key.length, reference.length);
    EXPECT_EQ(key.hash, reference.hash);
    EXPECT_EQ(key.tail, reference.tail);
    TotalMap map(10);
    *TotalMapTestAccess::FindOrInsert(map, name.c_str()) = Tag(1);
    TotalRecord *found = nullptr;
    EXPECT_TRUE(map.FindValue(text, &found));
    std::memset(text, 'Q', ended ? length + 1 : 255);
  }
}

}  // namespace
}  // namespace kelvoran
