// The scans of the host's texts that read aligned words: the operation
// text's lowering and matching, a name's key, and the map's check of the
// name found last. Each is compared with a plain byte-by-byte reference
// over generated texts placed at every offset from an aligned word, with
// bytes around them that the scans must neither use nor change.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "containers/total_map.h"
#include "containers/total_map_testing.h"
#include "support/text_words.h"
#include "totals/operations.h"

namespace kelvoran {
namespace {

// A text at `offset` (0 to 7) bytes past an aligned word, with capitals
// before it and after its NUL: a scan that lowered or counted a byte
// outside the text would show in the buffer or in its result.
class PlacedText {
 public:
  PlacedText(const std::string &text, size_t offset) {
    bytes_.assign(kRoom + text.size() + 1 + kRoom, 'Q');
    start_ = AlignedStart() + offset;
    std::memcpy(&bytes_[start_], text.data(), text.size());
    bytes_[start_ + text.size()] = '\0';
  }
  char *text() { return &bytes_[start_]; }
  // Every byte of the buffer, the text's and those around it.
  std::string all() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  static constexpr size_t kRoom = 24;
  size_t AlignedStart() const {
    uintptr_t address = reinterpret_cast<uintptr_t>(bytes_.data()) + 8;
    return address / 8 * 8 - reinterpret_cast<uintptr_t>(bytes_.data());
  }
  std::vector<char> bytes_;
  size_t start_;
};

// The reference: every byte lowered on its own, then the table walked in
// order, each row's name compared with the text's first characters.
struct Reference {
  std::string lowered;
  int32_t code;  // 0 for no row
};

Reference ReferenceMatch(const std::string &text) {
  Reference result{text, 0};
  for (char &c : result.lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (const OperationRow &row : kOperationTable)
    if (result.lowered.compare(0, std::strlen(row.name), row.name) == 0) {
      result.code = static_cast<int32_t>(row.code);
      break;
    }
  return result;
}

void ExpectMatchesReference(const std::string &text) {
  Reference expected = ReferenceMatch(text);
  for (size_t offset = 0; offset < 8; offset++) {
    PlacedText placed(text, offset);
    PlacedText reference(expected.lowered, offset);
    const OperationRow *row = LowerAndMatchOperation(placed.text());
    int32_t code = row != nullptr ? static_cast<int32_t>(row->code) : 0;
    ASSERT_EQ(code, expected.code) << '"' << text << "\" at offset " << offset;
    ASSERT_EQ(placed.all(), reference.all())
        << '"' << text << "\" at offset " << offset;
  }
}

// The characters of the row names, both cases, the bytes around the
// capitals' range, and bytes with the high bit set (0xC1 and 0xDA are 'A'
// and 'Z' with it).
const std::string kAlphabet = "rsumcaefx AZ@[`{\xC1\xDA\xFF";

TEST(MatchOperation, EveryShortTextAsTheTableWalk) {
  std::vector<std::string> texts{""};
  for (size_t length = 1; length <= 4; length++) {
    std::vector<std::string> longer;
    for (const std::string &text : texts)
      if (text.size() == length - 1)
        for (char c : kAlphabet) longer.push_back(text + c);
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const std::string &text : texts) ExpectMatchesReference(text);
}

// Each row name cut at every length, with one character changed or
// capitalised at every place, and followed by more characters.
TEST(MatchOperation, RowNamesCutChangedAndExtendedAsTheTableWalk) {
  const std::string kAfter[] = {"", "x", "Y", "all", " \xC4", "MARY-AND-MORE"};
  for (const OperationRow &row : kOperationTable) {
    std::string name = row.name;
    for (size_t cut = 0; cut <= name.size(); cut++)
      for (const std::string &after : kAfter) {
        std::string text = name.substr(0, cut) + after;
        ExpectMatchesReference(text);
        for (size_t at = 0; at < text.size(); at++)
          for (char c : {'A', 'z', '\xE1'}) {
            std::string changed = text;
            changed[at] = c;
            ExpectMatchesReference(changed);
          }
        std::string capitals = text;
        for (char &c : capitals)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        ExpectMatchesReference(capitals);
      }
  }
}

TEST(MatchOperation, RandomLongerTextsAsTheTableWalk) {
  std::mt19937 random(20251226);
  for (int i = 0; i < 20000; i++) {
    size_t length = random() % 48;
    std::string text;
    for (size_t j = 0; j < length; j++) {
      char c = static_cast<char>(1 + random() % 255);
      if (random() % 2) c = kAlphabet[random() % kAlphabet.size()];
      text += c;
    }
    if (random() % 3 == 0) {
      const OperationRow &row = kOperationTable[random() % kOperationCount];
      text = row.name + text;
    }
    ExpectMatchesReference(text);
  }
}

TEST(MatchOperation, AbsentTextMatchesNothing) {
  EXPECT_EQ(LowerAndMatchOperation(nullptr), nullptr);
}

// The key of a name: its counted characters, the word after its last
// whole eight, and a hash that is the same wherever the name lies.
struct ExpectedKey {
  size_t length;
  uint64_t tail;
};

ExpectedKey ReferenceKey(const std::string &name) {
  size_t length = std::min<size_t>(std::strlen(name.c_str()), 255);
  uint64_t tail = 0;
  for (size_t i = length / 8 * 8; i < length; i++)
    tail |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i % 8));
  return ExpectedKey{length, tail};
}

std::vector<std::string> GeneratedNames() {
  std::vector<std::string> names;
  std::mt19937 random(7);
  for (size_t length = 0; length <= 300; length++) {
    std::string name;
    for (size_t i = 0; i < length; i++)
      name += static_cast<char>(1 + random() % 255);
    names.push_back(name);
  }
  return names;
}

TEST(MakeMapKey, SameKeyAtEveryOffset) {
  for (const std::string &name : GeneratedNames()) {
    ExpectedKey expected = ReferenceKey(name);
    PlacedText aligned(name, 0);
    MapKey first = MakeMapKey(aligned.text());
    for (size_t offset = 0; offset < 8; offset++) {
      PlacedText placed(name, offset);
      MapKey key = MakeMapKey(placed.text());
      ASSERT_EQ(key.length, expected.length) << name.size() << " at " << offset;
      ASSERT_EQ(key.tail, expected.tail) << name.size() << " at " << offset;
      ASSERT_EQ(key.hash, first.hash) << name.size() << " at " << offset;
    }
  }
}

// Names that agree in their first 255 characters are one name, whatever
// follows.
TEST(MakeMapKey, CharactersPastThe255thChangeNothing) {
  std::string base(255, 'k');
  MapKey key = MakeMapKey(base.c_str());
  for (size_t offset = 0; offset < 8; offset++) {
    PlacedText longer(base + "more", offset);
    EXPECT_EQ(MakeMapKey(longer.text()).hash, key.hash) << offset;
    EXPECT_EQ(MakeMapKey(longer.text()).length, 255u) << offset;
  }
}

TotalRecord *Tag(uintptr_t n) { return reinterpret_cast<TotalRecord *>(n); }

// The check of the name found last gives its record for that name and for
// no other, however the names differ.
TEST(TotalMapLastFound, OnlyForTheSameName) {
  std::string k255(255, 'n');
  struct Case {
    std::string found;
    std::string asked;
    bool same;
  } cases[] = {
      {"Sales", "Sales", true},
      {"Sales", "Sale", false},
      {"Sales", "Salesman", false},
      {"Sales", "sales", false},
      {"T0000000", "T0000000", true},
      {"T0000000", "T0000001", false},
      {"T0000000", "T000000", false},
      {"T0000000", "T00000000", false},
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      {std::string(64, 'x'), std::string(64, 'x'), true},
      {std::string(64, 'x'), std::string(63, 'x'), false},
      {std::string(64, 'x'), std::string(65, 'x'), false},
      {k255, k255, true},
      {k255, k255 + "past", true},
      {k255, std::string(254, 'n'), false},
      {std::string(254, 'n'), k255, false},
  };
  for (const Case &c : cases) {
    TotalMap map(10);
    TotalMapTestAccess::FindOrInsert(map, "other");
    *TotalMapTestAccess::FindOrInsert(map, c.found.c_str()) = Tag(8);
    TotalRecord *record = nullptr;
    ASSERT_TRUE(map.FindValue(MakeMapKey(c.found.c_str()), &record));
    // A name at an offset reaches the key's bytes at that offset: those
    // past the key's field are not read, and such a name takes the lookup.
    size_t length = std::min<size_t>(c.found.size(), 255);
    size_t compared = length == 255 ? 255 : length + 1;
    for (size_t offset = 0; offset < 8; offset++) {
      PlacedText asked(c.asked, offset);
      bool found = kScansWords && c.same && offset + compared <= 256;
      EXPECT_EQ(map.LastFound(asked.text()), found ? Tag(8) : nullptr)
          << c.found.size() << " characters found, " << c.asked.size()
          << " asked at offset " << offset;
    }
  }
}

TEST(TotalMapLastFound, NothingAfterTheMapIsEmptied) {
  TotalMap map(10);
  *TotalMapTestAccess::FindOrInsert(map, "Sales") = Tag(8);
  PlacedText sales("Sales", 0);
  EXPECT_EQ(map.LastFound(sales.text()), kScansWords ? Tag(8) : nullptr);
  map.ClearMap();
  EXPECT_EQ(map.LastFound(sales.text()), nullptr);
}

}  // namespace
}  // namespace kelvoran
