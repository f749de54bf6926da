// The byte rules for names and operation texts, the matching of an
// operation text against the operation table, and of RTWho's which-text
// against the names "min" and "max".
//
// An operation text is lowered eight bytes at a time, and the same pass
// keeps its first sixteen bytes, lowered, for the match. The match is one
// comparison: a perfect hash of the prefix picks the one row that can
// match, and that row's name, held as words and masks, is compared with
// the prefix. RT's common call first asks for the row whose whole name the
// text is, as it lies, which needs neither the lowering nor the NUL's
// search: the text's first word, and its second for a long name, compared
// with the name and its NUL. Where words may not be read
// (support/text_words.h), the text is lowered byte by byte, and a hash of
// its first three characters, or of the three after its "fetch", picks
// the one row whose whole name is then compared.
#include "totals/operations.h"

#include "support/text_words.h"

namespace kelvoran {

namespace {

// The first sixteen bytes of a lowered text, eight to a word, the first
// in the lowest bits; NUL from the text's end on. The longest row name has
// twelve characters, so this is all of a text that a match reads.
struct TextPrefix {
  uint64_t first;   // bytes 0 to 7
  uint64_t second;  // bytes 8 to 15
};

bool IsWhiteSpace(unsigned char c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}

bool IsCapital(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// Lowers the capitals of the aligned word at `at`, whose value `word` is,
// in the host's buffer: only the bytes that `textBytes` keeps and that are
// capitals are written. Returns the word lowered.
[[gnu::noinline, maybe_unused]] uint64_t LowerCapitals(unsigned char *at,
                                                       uint64_t word,
                                                       uint64_t textBytes) {
  uint64_t capitals = CapitalBytes(word) & textBytes;
  for (uint64_t left = capitals; left != 0; left &= left - 1)
    at[FirstMarkedByte(left)] += 'a' - 'A';
  return word ^ capitals >> 2;  // 0x80 >> 2 is 'a' - 'A'
}

// What the word scan does with a capital that it may meet: lower it in
// the host's buffer, or only tell that it may be there (a caller that
// writes nothing takes the lowering way after it).
enum class Capitals : uint8_t { kLowered, kTold };

// The aligned word at `at`, whose value `word` is, lowered in the host's
// buffer where `textBytes` keeps it; returns it lowered, with every byte
// that `textBytes` does not keep cleared. With kTold it writes nothing,
// sets *mayHaveCapitals where a capital may be, and returns the word as
// it is there.
template <Capitals kCapitals>
uint64_t LowerWord(unsigned char *at, uint64_t word, uint64_t textBytes,
                   bool *mayHaveCapitals) {
  if (!NoCapitalPossible(word, textBytes)) [[unlikely]] {
    if constexpr (kCapitals == Capitals::kLowered)
      word = LowerCapitals(at, word, textBytes);
    else
      *mayHaveCapitals = true;
  }
  return word & textBytes;
}

// The next aligned word after *at, lowered as LowerWord does; moves *at to
// it and sets *nuls to its NUL bytes.
template <Capitals kCapitals>
uint64_t LowerNextWord(unsigned char **at, uint64_t *nuls,
                       bool *mayHaveCapitals) {
  *at += kWordBytes;
  uint64_t word = LoadWord(*at);
  *nuls = NulBytes(word);
  return LowerWord<kCapitals>(*at, word, BytesBeforeNul(*nuls),
                              mayHaveCapitals);
}

// The lowering word by word, of a text whose first aligned word holds no
// NUL: that word's bytes of the text, shifted down to its first byte (the
// emptied top bytes 0), and the aligned words after it up to the one that
// holds the NUL. The prefix is joined from the first three. Takes the text
// alone and reads its first word again, so that the short texts' path
// keeps nothing for it.
template <Capitals kCapitals>
[[maybe_unused]] TextPrefix LowerLongerText(char *text, bool *mayHaveCapitals) {
  size_t shift = 8 * BytesBeforeText(text);
  auto *at = const_cast<unsigned char *>(AlignedWordOf(text));
  uint64_t first = LowerWord<kCapitals>(reinterpret_cast<unsigned char *>(text),
                                        LoadWord(at) >> shift,
                                        ~uint64_t{0} >> shift, mayHaveCapitals);
  uint64_t nuls;
  uint64_t second = LowerNextWord<kCapitals>(&at, &nuls, mayHaveCapitals);
  uint64_t third = 0;
  if (nuls == 0) third = LowerNextWord<kCapitals>(&at, &nuls, mayHaveCapitals);
  while (nuls == 0) LowerNextWord<kCapitals>(&at, &nuls, mayHaveCapitals);
  if (shift == 0) return TextPrefix{first, second};
  return TextPrefix{first | second << (64 - shift),
                    second >> shift | third << (64 - shift)};
}

// True when the text begins with the whole of `prefix`.
[[maybe_unused]] bool BeginsWith(const char *text, const char *prefix) {
  while (*prefix != '\0') {
    if (*text != *prefix) return false;  // also stops at the text's NUL
    text++;
    prefix++;
  }
  return true;
}

// The match where texts are read byte by byte. A name's first three
// characters tell it from every other's but for the five beginning
// "fetch", whose characters after "fetch" are the first three of the row
// of the same statistic: so the three characters at the text's start, or
// after its "fetch", pick through a hash of their own the one row that can
// match, whose whole name is then compared.
constexpr char kFetchPrefix[] = "fetch";
constexpr size_t kFetchLength = sizeof kFetchPrefix - 1;
constexpr size_t kByteSlotBits = 4;

// The one row or none that begins with each three characters, and the one
// that begins with "fetch" and them; `three` holds them (0 in a slot that
// no row takes, which no text's three characters equal).
struct ByteSlot {
  uint32_t three;
  const OperationRow *plain;
  const OperationRow *fetched;
};
struct ByteSlotTable {
  ByteSlot slots[size_t{1} << kByteSlotBits];
};

constexpr uint32_t ThreeCharacters(const char *text) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16;
}

constexpr size_t ByteSlotOf(uint32_t three) {
  return static_cast<size_t>((three * 0x85EBCA6Bu) >> (32 - kByteSlotBits));
}

constexpr bool IsFetchName(const char *name) {
  for (size_t i = 0; i < kFetchLength; i++)
    if (name[i] != kFetchPrefix[i]) return false;
  return true;
}

constexpr ByteSlotTable MakeByteSlotTable() {
  ByteSlotTable table{};
  for (const OperationRow &row : kOperationTable) {
    bool fetches = IsFetchName(row.name);
    uint32_t three =
        ThreeCharacters(fetches ? row.name + kFetchLength : row.name);
    ByteSlot &slot = table.slots[ByteSlotOf(three)];
    slot.three = three;
    (fetches ? slot.fetched : slot.plain) = &row;
  }
  return table;
}

// Every row in its place, none put over another.
constexpr bool EveryRowHasItsByteSlot(const ByteSlotTable &table) {
  for (const OperationRow &row : kOperationTable) {
    bool fetches = IsFetchName(row.name);
    const char *three = fetches ? row.name + kFetchLength : row.name;
    const ByteSlot &slot = table.slots[ByteSlotOf(ThreeCharacters(three))];
    if ((fetches ? slot.fetched : slot.plain) != &row) return false;
    if (slot.three != ThreeCharacters(three)) return false;
  }
  return true;
}

constexpr ByteSlotTable kByteSlots = MakeByteSlotTable();
static_assert(EveryRowHasItsByteSlot(kByteSlots),
              "two operation names share a slot of the byte match");

// The row of the slot of the text's first three characters, when they are
// the slot's own (`fetches`: the slot's row that begins "fetch"); null
// when they are not, or when the text has fewer. Reads nothing past the
// text's NUL.
[[maybe_unused]] const OperationRow *RowOfThreeCharacters(const char *text,
                                                          bool fetches) {
  if (text[0] == '\0' || text[1] == '\0') return nullptr;
  uint32_t three = ThreeCharacters(text);
  const ByteSlot &slot = kByteSlots.slots[ByteSlotOf(three)];
  if (slot.three != three) return nullptr;
  return fetches ? slot.fetched : slot.plain;
}

[[maybe_unused]] const OperationRow *MatchByFirstCharacters(const char *text) {
  bool fetches = text[0] == 'f' && BeginsWith(text + 1, kFetchPrefix + 1);
  const char *three = fetches ? text + kFetchLength : text;
  const OperationRow *row = RowOfThreeCharacters(three, fetches);
  // The characters after the three.
  size_t after = (fetches ? kFetchLength : 0) + 3;
  if (row == nullptr || !BeginsWith(text + after, row->name + after))
    return nullptr;
  return row;
}

// A row's name as the matches compare it: each of the two words of the
// prefix, masked to the name's bytes, must equal the name's bytes there;
// for MatchWholeName, masked to the name's bytes and its NUL.
struct alignas(64) RowPattern {
  uint64_t first;
  uint64_t firstMask;
  uint64_t second;
  uint64_t secondMask;
  uint64_t wholeFirstMask;
  uint64_t wholeSecondMask;  // 0 when the NUL lies in the first word
  // A copy of the row, so that a match reads one slot and nothing else;
  // its name is null in a slot that no row takes.
  OperationRow row;
};

constexpr size_t NameLength(const char *name) {
  size_t n = 0;
  while (name[n] != '\0') n++;
  return n;
}

// Bytes `from` to `from` + 7 of the name as a word, the first in the
// lowest bits, NUL past the name's end; and the mask of its bytes there.
constexpr uint64_t NameWord(const char *name, size_t from) {
  uint64_t word = 0;
  size_t length = NameLength(name);
  for (size_t i = from; i < length && i < from + 8; i++)
    word |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * (i - from));
  return word;
}
constexpr uint64_t NameMask(const char *name, size_t from) {
  uint64_t mask = 0;
  size_t length = NameLength(name);
  for (size_t i = from; i < length && i < from + 8; i++)
    mask |= uint64_t{0xFF} << (8 * (i - from));
  return mask;
}
// The same with the name's NUL.
constexpr uint64_t NameAndEndMask(const char *name, size_t from) {
  size_t end = NameLength(name);
  if (end < from || end >= from + 8) return NameMask(name, from);
  return NameMask(name, from) | uint64_t{0xFF} << (8 * (end - from));
}

// The perfect hash: every text that begins with a row's name lands in that
// row's slot, and no two rows share one. Every name is at least three
// characters long, and all begin differently in their first three but
// those beginning "fetch", which are all at least eight long: so the hash
// takes the first three bytes, or the first eight of a text that begins
// with 'f'.
constexpr size_t kSlotBits = 4;
constexpr size_t kSlotCount = size_t{1} << kSlotBits;
constexpr uint64_t kSlotMultiplier = 0x9E3779B97F4A7C15u;

constexpr bool BeginsWithF(uint64_t first) { return (first & 0xFF) == 'f'; }

// The bytes that the hash takes of a text that does not begin with 'f',
// and the high bit of each of them, as NulBytes marks a NUL.
constexpr uint64_t kHashedBytes = 0xFFFFFF;
constexpr uint64_t kHashedBytesMarks = 0x808080;

constexpr size_t SlotOfHashed(uint64_t hashed) {
  return static_cast<size_t>((hashed * kSlotMultiplier) >> (64 - kSlotBits));
}

constexpr size_t Slot(uint64_t first) {
  return SlotOfHashed(BeginsWithF(first) ? first : first & kHashedBytes);
}

struct SlotTable {
  RowPattern slots[kSlotCount];
};
static_assert(sizeof(RowPattern) == 64, "a slot's address is a shift");

// Each row's pattern in its slot; a slot that no row takes matches no
// prefix (a masked word is never all ones where its mask is empty).
constexpr SlotTable MakeSlotTable() {
  SlotTable table{};
  for (RowPattern &slot : table.slots)
    slot = RowPattern{~uint64_t{0}, 0, 0, 0, 0, 0, OperationRow{}};
  for (const OperationRow &row : kOperationTable)
    table.slots[Slot(NameWord(row.name, 0))] =
        RowPattern{NameWord(row.name, 0),
                   NameMask(row.name, 0),
                   NameWord(row.name, 8),
                   NameMask(row.name, 8),
                   NameAndEndMask(row.name, 0),
                   NameAndEndMask(row.name, 8),
                   row};
  return table;
}

constexpr bool EveryRowHasItsSlot(const SlotTable &table) {
  for (const OperationRow &row : kOperationTable) {
    // Three characters for the hash, and the name with its NUL within the
    // sixteen bytes of a prefix.
    if (NameLength(row.name) < 3 || NameLength(row.name) > 15) return false;
    if (table.slots[Slot(NameWord(row.name, 0))].row.name != row.name)
      return false;
  }
  return true;
}

// MatchWholeName's two ways: a name that begins with 'f' has its NUL in
// the second word, and every other name its NUL in the first.
constexpr bool EveryNameEndsInTheWordOfItsWay() {
  for (const OperationRow &row : kOperationTable) {
    bool second = NameLength(row.name) >= kWordBytes;
    if (second != BeginsWithF(NameWord(row.name, 0))) return false;
  }
  return true;
}
static_assert(EveryNameEndsInTheWordOfItsWay(),
              "a name that MatchWholeName does not read whole");

constexpr SlotTable kSlots = MakeSlotTable();
static_assert(EveryRowHasItsSlot(kSlots),
              "two operation names share a slot of the perfect hash");

// Each build uses the word scan with MatchShortText and MatchPrefix, or
// the byte scan with MatchByFirstCharacters (support/text_words.h): the
// functions of the other path are marked as possibly unused.

// The row whose name begins the lowered text whose prefix this is, or
// null: the one row of the prefix's slot, when its name matches.
[[maybe_unused]] const OperationRow *MatchPrefix(const TextPrefix &prefix) {
  const RowPattern &slot = kSlots.slots[Slot(prefix.first)];
  if ((prefix.first & slot.firstMask) != slot.first ||
      (prefix.second & slot.secondMask) != slot.second)
    return nullptr;
  return &slot.row;
}

// MatchPrefix of a text shorter than eight characters, whose first word
// `first` holds its NUL and zeros after it: no name of eight characters or
// more can begin it, and those names' patterns, eight characters in the
// first word, never equal a word that holds a NUL, so the first words
// decide.
[[maybe_unused]] const OperationRow *MatchShortText(uint64_t first) {
  const RowPattern &slot = kSlots.slots[Slot(first)];
  if ((first & slot.firstMask) != slot.first) return nullptr;
  return &slot.row;
}

// The word scan's first step: the aligned word that holds the text's first
// byte, shifted down to it. Its NULs are found before the shift, so that
// the bytes before the text leave the word with their marks and the
// emptied top bytes bring in none. When the text ends within it (most
// operation texts do), sets *endsThere and gives it lowered, with zeros
// from the NUL on; otherwise gives it as it is, for LowerLongerText.
template <Capitals kCapitals>
[[maybe_unused]] uint64_t LowerFirstWord(char *text, bool *endsThere,
                                         bool *mayHaveCapitals) {
  size_t shift = 8 * BytesBeforeText(text);
  uint64_t loaded = LoadWord(AlignedWordOf(text));
  uint64_t nuls = NulBytes(loaded) >> shift;
  uint64_t first = loaded >> shift;
  *endsThere = nuls != 0;
  if (nuls == 0) return first;
  return LowerWord<kCapitals>(reinterpret_cast<unsigned char *>(text), first,
                              BytesBeforeNul(nuls), mayHaveCapitals);
}

template <Capitals kCapitals>
[[maybe_unused]] const OperationRow *LowerAndMatchWords(char *text,
                                                        bool *mayHaveCapitals) {
  bool endsThere;
  uint64_t first = LowerFirstWord<kCapitals>(text, &endsThere, mayHaveCapitals);
  if (endsThere) return MatchShortText(first);
  return MatchPrefix(LowerLongerText<kCapitals>(text, mayHaveCapitals));
}

// MatchWholeName's first word: the text's first bytes as far as the
// aligned word that holds its first byte goes, shifted down to it, with
// 0xFF in the emptied top bytes. No row's name holds 0xFF and none a NUL,
// so a byte filled there never matches a name's byte or its end.
[[maybe_unused]] uint64_t FirstBytesFilled(const char *text) {
  size_t shift = 8 * BytesBeforeText(text);
  return ~(~LoadWord(AlignedWordOf(text)) >> shift);
}

}  // namespace

bool IsBlankFromFirstByte(const char *name) {
  for (const char *p = name; *p != '\0'; p++)
    if (!IsWhiteSpace(static_cast<unsigned char>(*p))) return false;
  return true;
}

void LowerBytesInPlace(char *text) {
  for (char *p = text; *p != '\0'; p++)
    if (IsCapital(static_cast<unsigned char>(*p)))
      *p = static_cast<char>(*p + ('a' - 'A'));
}

namespace {

// The first three bytes of the lowered which-text, as ThreeCharacters
// gives them, lowering the whole text in place byte by byte (the word scan
// costs RTWho more than it saves); a text shorter than three characters
// leaves a byte 0, which no name has.
uint32_t LowerWhichText(char *text) {
  uint32_t three = 0;
  for (size_t i = 0; i < 3; i++) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\0') return three;
    if (IsCapital(c)) {
      c = static_cast<unsigned char>(c + ('a' - 'A'));
      text[i] = static_cast<char>(c);
    }
    three |= static_cast<uint32_t>(c) << (8 * i);
  }
  LowerBytesInPlace(text + 3);
  return three;
}

}  // namespace

WhichWho LowerAndMatchOtherWhich(char *text) {
  uint32_t three = LowerWhichText(text);
  if (three == ThreeCharacters(kMinName)) return WhichWho::kMin;
  if (three == ThreeCharacters(kMaxName)) return WhichWho::kMax;
  return WhichWho::kNeither;
}

const OperationRow *LowerAndMatchOperation(char *text) {
  if (text == nullptr) return nullptr;
  if constexpr (kScansWords) {
    bool unused = false;
    return LowerAndMatchWords<Capitals::kLowered>(text, &unused);
  } else {
    LowerBytesInPlace(text);
    return MatchByFirstCharacters(text);
  }
}

namespace {

// The name of "sum" with its NUL as the low four bytes of a text's first
// word hold them.
constexpr const char *NameOfCode(OperationCode code) {
  for (const OperationRow &row : kOperationTable)
    if (row.code == code) return row.name;
  return nullptr;
}
constexpr const char *kSumName = NameOfCode(OperationCode::kSum);
static_assert(NameLength(kSumName) == 3, "its NUL is its fourth byte");
constexpr auto kSumAndEnd = static_cast<uint32_t>(NameWord(kSumName, 0));

// MatchWholeName of a text whose first byte is 'f': the one row that can
// match is a "fetch" row, whose first eight characters are the pattern's
// whole first word. When they match, no byte of the word was filled, so
// the text begins a word and goes on into the next aligned word, which
// holds the rest of the name and its NUL and may be read.
[[maybe_unused]] const OperationRow *MatchWholeFetchName(const char *text,
                                                         uint64_t first) {
  const RowPattern &slot = kSlots.slots[SlotOfHashed(first)];
  if (first != slot.first) return nullptr;
  uint64_t second = LoadWord(AlignedWordOf(text) + kWordBytes);
  if ((second & slot.wholeSecondMask) != slot.second) return nullptr;
  return &slot.row;
}

}  // namespace

// The text's first eight bytes, filled past the first aligned word, are
// compared with the whole name of the one row of their slot and its NUL;
// a text that begins with 'f' takes the way of the long "fetch" names. A
// text that ends before the bytes its slot is chosen by (its first three,
// or eight for an 'f') is no name, and leaves first: the bytes after its
// NUL may be ones that nothing wrote, and no address may depend on them.
const OperationRow *MatchWholeName(const char *text) {
  if constexpr (kScansWords) {
    uint64_t first = FirstBytesFilled(text);
    uint64_t nuls = NulBytes(first);
    if (BeginsWithF(first))
      return nuls == 0 ? MatchWholeFetchName(text, first) : nullptr;
    if ((nuls & kHashedBytesMarks) != 0) return nullptr;
    const RowPattern &slot = kSlots.slots[SlotOfHashed(first & kHashedBytes)];
    if ((first & slot.wholeFirstMask) != slot.first) return nullptr;
    return &slot.row;
  } else {
    return nullptr;
  }
}

UnloweredMatch MatchWithoutLowering(const char *text) {
  UnloweredMatch match{nullptr, true};
  if constexpr (kScansWords) {
    match.mayHaveCapitals = false;
    match.row = LowerAndMatchWords<Capitals::kTold>(const_cast<char *>(text),
                                                    &match.mayHaveCapitals);
  }
  return match;
}

bool IsWholeSum(const char *text) {
  if constexpr (kScansWords) {
    return static_cast<uint32_t>(FirstBytesFilled(text)) == kSumAndEnd;
  } else {
    return false;
  }
}

}  // namespace kelvoran
