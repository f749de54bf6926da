// The operation text's lowering and matching, which read the text in
// aligned words, and RTWho's of its which-text: compared with a plain
// byte-by-byte reference over generated texts placed at every offset from an
// aligned word, with bytes around them that the scan must neither use nor
// change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "guard_page_text.h"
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
    std::copy(text.begin(), text.end(), bytes_.begin() + start_);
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
  int32_t code;    // 0 for no row
  WhichWho which;  // RTWho's match of the same text
};

Reference ReferenceMatch(const std::string &text) {
  Reference result{text, 0, WhichWho::kNeither};
  for (char &c : result.lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (const OperationRow &row : kOperationTable)
    if (result.lowered.compare(0, std::strlen(row.name), row.name) == 0) {
      result.code = static_cast<int32_t>(row.code);
      break;
    }
  if (result.code == static_cast<int32_t>(OperationCode::kMin))
    result.which = WhichWho::kMin;
  if (result.code == static_cast<int32_t>(OperationCode::kMax))
    result.which = WhichWho::kMax;
  return result;
}

// The row whose name is the whole text, or null.
const OperationRow *RowNamed(const std::string &text) {
  for (const OperationRow &row : kOperationTable)
    if (text == row.name) return &row;
  return nullptr;
}

// MatchWholeName of the text at `offset` writes nothing, gives only the row
// whose name is the whole text, and gives it wherever the name and its NUL
// lie within the words that it reads (the first aligned word; the first
// two, from the first's start, for a name of eight characters or more);
// IsWholeSum is true exactly where it gives the row of "sum".
void ExpectWholeNameMatch(const std::string &text, size_t offset) {
  PlacedText placed(text, offset);
  const std::string before = placed.all();
  const OperationRow *row = MatchWholeName(placed.text());
  ASSERT_EQ(placed.all(), before) << '"' << text << "\" at offset " << offset;
  const OperationRow *named = RowNamed(text);
  if (row != nullptr) {
    ASSERT_NE(named, nullptr) << '"' << text << "\" at offset " << offset;
    ASSERT_EQ(row->code, named->code) << '"' << text << "\" at " << offset;
    ASSERT_EQ(row->action, named->action) << '"' << text << '"';
    ASSERT_EQ(row->statistic, named->statistic) << '"' << text << '"';
  }
  const bool withinItsWords =
      text.size() < 8 ? offset + text.size() < 8 : offset == 0;
  if (kScansWords && named != nullptr && withinItsWords) {
    ASSERT_NE(row, nullptr) << '"' << text << "\" at offset " << offset;
  }
  const bool sum = named != nullptr && named->code == OperationCode::kSum;
  ASSERT_EQ(IsWholeSum(placed.text()), sum && row != nullptr)
      << '"' << text << "\" at offset " << offset;
}

void ExpectMatchesReference(const std::string &text) {
  Reference expected = ReferenceMatch(text);
  for (size_t offset = 0; offset < 8; offset++) {
    ExpectWholeNameMatch(text, offset);
    PlacedText placed(text, offset);
    PlacedText reference(expected.lowered, offset);
    const OperationRow *row = LowerAndMatchOperation(placed.text());
    int32_t code = row != nullptr ? static_cast<int32_t>(row->code) : 0;
    ASSERT_EQ(code, expected.code) << '"' << text << "\" at offset " << offset;
    ASSERT_EQ(placed.all(), reference.all())
        << '"' << text << "\" at offset " << offset;
    // RTWho's lowering, byte by byte, changes the same bytes, and its
    // match gives the row of three characters that begins the text.
    PlacedText bytes(text, offset);
    WhichWho which = LowerAndMatchWhich(bytes.text());
    ASSERT_EQ(bytes.all(), reference.all())
        << '"' << text << "\" at offset " << offset << ", byte by byte";
    ASSERT_EQ(which, expected.which) << '"' << text << '"';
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

// Every row name cut at every length, each in an allocation of its own
// that ends with the text's NUL: where texts are read byte by byte (the
// sanitized builds), AddressSanitizer reports a read past the NUL; where
// they are read in words, memcheck reports a branch on the bytes past the
// allocation. The allocation begins a word, so a whole name is matched
// as it lies.
TEST(MatchOperation, TextsEndingTheirAllocationAsTheTableWalk) {
  for (const OperationRow &row : kOperationTable) {
    const std::string name = row.name;
    for (size_t cut = 0; cut <= name.size(); cut++) {
      const std::string text = name.substr(0, cut);
      Reference expected = ReferenceMatch(text);
      std::unique_ptr<char[]> operation(new char[text.size() + 1]);
      std::unique_ptr<char[]> which(new char[text.size() + 1]);
      std::memcpy(operation.get(), text.c_str(), text.size() + 1);
      std::memcpy(which.get(), text.c_str(), text.size() + 1);
      const OperationRow *whole = MatchWholeName(operation.get());
      EXPECT_EQ(whole != nullptr ? static_cast<int32_t>(whole->code) : 0,
                text == name && kScansWords ? expected.code : 0)
          << '"' << text << '"';
      const OperationRow *matched = LowerAndMatchOperation(operation.get());
      EXPECT_EQ(matched != nullptr ? static_cast<int32_t>(matched->code) : 0,
                expected.code)
          << '"' << text << '"';
      EXPECT_EQ(LowerAndMatchWhich(which.get()), expected.which)
          << '"' << text << '"';
    }
  }
}

// Every row name cut at every length, as it is, capitalised whole and in
// its first character, and followed by one to eight characters (which
// puts its first byte at every offset from an aligned word), ending at
// each of the last eight bytes before a page that cannot be read: the
// operation text's word scans read only aligned words, which never cross
// into it, and the which-text's match reads no byte past the NUL.
TEST(MatchOperation, TextsEndingBeforeAnUnreadablePageAsTheTableWalk) {
  if (!testing::kGuardPages)
    GTEST_SKIP() << "pages cannot be protected in WebAssembly";
  testing::PageBeforeAGuard page;
  ASSERT_TRUE(page.ready()) << "the pages could not be made or protected";
  for (const OperationRow &row : kOperationTable) {
    const std::string name = row.name;
    for (size_t cut = 0; cut <= name.size(); cut++) {
      const std::string cutName = name.substr(0, cut);
      std::string capitals = cutName;
      for (char &c : capitals) c = static_cast<char>(c - 32);
      std::vector<std::string> texts{cutName, capitals};
      if (cut > 0) texts.push_back(capitals.substr(0, 1) + cutName.substr(1));
      for (size_t more = 1; more <= 8; more++)
        texts.push_back(cutName + std::string("xIMUMyz!").substr(0, more));
      for (const std::string &text : texts) {
        Reference expected = ReferenceMatch(text);
        for (size_t beforeEnd = 0; beforeEnd < 8; beforeEnd++) {
          char *placed = page.Place(text, beforeEnd);
          const OperationRow *whole = MatchWholeName(placed);
          const OperationRow *named = RowNamed(text);
          EXPECT_TRUE(whole == nullptr ||
                      (named != nullptr && whole->code == named->code))
              << '"' << text << '"';
          EXPECT_EQ(IsWholeSum(placed),
                    whole != nullptr && whole->code == OperationCode::kSum);
          UnloweredMatch unlowered = MatchWithoutLowering(placed);
          if (!unlowered.mayHaveCapitals) {
            EXPECT_EQ(unlowered.row != nullptr
                          ? static_cast<int32_t>(unlowered.row->code)
                          : 0,
                      expected.code)
                << '"' << text << '"';
          }
          const OperationRow *matched = LowerAndMatchOperation(placed);
          EXPECT_EQ(
              matched != nullptr ? static_cast<int32_t>(matched->code) : 0,
              expected.code)
              << '"' << text << '"';
          EXPECT_EQ(std::string(placed), expected.lowered);
          char *which = page.Place(text, beforeEnd);
          EXPECT_EQ(LowerAndMatchWhich(which), expected.which)
              << '"' << text << '"';
          EXPECT_EQ(std::string(which), expected.lowered);
        }
      }
    }
  }
}

TEST(MatchOperation, AbsentTextMatchesNothing) {
  EXPECT_EQ(LowerAndMatchOperation(nullptr), nullptr);
}

}  // namespace
}  // namespace kelvoran
