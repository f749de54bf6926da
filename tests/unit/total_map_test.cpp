// TotalMap: hashing, identity of names, walk order, node blocks, emptying,
// and insertions whose storage cannot be allocated.
#include "containers/total_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocation_test_support.h"
#include "containers/lookup_hash.h"
#include "containers/total_map_testing.h"

namespace kelvoran {
namespace {

using testing::AllocationFailureGuard;
using testing::AllocationsMade;
using testing::LiveAllocations;

// Records are only compared by address here.
TotalRecord *Tag(uintptr_t n) { return reinterpret_cast<TotalRecord *>(n); }

struct Entry {
  std::string key;
  TotalRecord *record;
  const char *keyAddress;
};

std::vector<Entry> Walk(const TotalMap &map) {
  std::vector<Entry> entries;
  MapPosition position = map.StartPosition();
  while (position != kEndMarker) {
    const char *key;
    TotalRecord *record;
    map.NextEntry(&position, &key, &record);
    entries.push_back({key, record, key});
  }
  return entries;
}

std::vector<std::string> Keys(const TotalMap &map) {
  std::vector<std::string> keys;
  for (const Entry &e : Walk(map)) keys.push_back(e.key);
  return keys;
}

void Insert(TotalMap &map, const std::string &name, uintptr_t tag) {
  TotalRecord **slot = TotalMapTestAccess::FindOrInsert(map, name.c_str());
  ASSERT_NE(slot, nullptr) << name;
  ASSERT_EQ(*slot, nullptr) << name << " was already present";
  *slot = Tag(tag);
}

TEST(HashName, ValuesAndBuckets) {
  struct Case {
    std::string name;
    uint32_t hash;
    uint32_t bucket;
  } cases[] = {
      {"a", 97, 12},
      {"ab", 3299, 1},
      {"r", 114, 12},
      {"sales", 139987864, 4},
      {"Sales", 102038392, 6},
      // 0xE9 counts as -23, not as 233.
      {"\x63\x61\x66\xE9", 3666739, 9},
      {"", 0, 0},
      {std::string(255, 'x'), 915678856, 2},
      {std::string(300, 'x'), 915678856, 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(HashName(c.name.c_str()), c.hash) << c.name.size();
    EXPECT_EQ(HashName(c.name.c_str()) % TotalMap::kBucketCount, c.bucket);
  }
}

TEST(TotalMap, StartsEmptyAndAllocatesNothingToLookUp) {
  AllocationFailureGuard guard;
  int64_t live = LiveAllocations();
  TotalMap map(10);
  EXPECT_EQ(map.entryCount(), 0u);
  EXPECT_EQ(map.StartPosition(), kEndMarker);
  TotalRecord *out = Tag(7);
  EXPECT_FALSE(map.FindValue("anything", &out));
  EXPECT_EQ(out, Tag(7));
  EXPECT_EQ(LiveAllocations(), live);
}

TEST(TotalMap, WalksBucketsInOrderAndNewestFirstWithinABucket) {
  TotalMap map(10);
  Insert(map, "a", 1);
  Insert(map, "ab", 2);
  Insert(map, "r", 3);
  Insert(map, "sales", 4);
  EXPECT_EQ(Keys(map), (std::vector<std::string>{"ab", "sales", "r", "a"}));
  EXPECT_EQ(map.entryCount(), 4u);
}

TEST(TotalMap, NamesAreExactUpTo255Characters) {
  TotalMap map(10);
  Insert(map, "Sales", 1);
  Insert(map, "sales", 2);
  Insert(map, "a", 3);
  Insert(map, "a ", 4);
  Insert(map, "", 5);
  Insert(map, std::string(300, 'x'), 6);
  EXPECT_EQ(map.entryCount(), 6u);

  struct Case {
    std::string name;
    uintptr_t tag;
  } cases[] = {{"Sales", 1},
               {"sales", 2},
               {"a", 3},
               {"a ", 4},
               {"", 5},
               {std::string(255, 'x'), 6},
               {std::string(256, 'x'), 6}};
  for (const Case &c : cases) {
    TotalRecord *found = nullptr;
    EXPECT_TRUE(map.FindValue(c.name.c_str(), &found)) << c.name;
    EXPECT_EQ(found, Tag(c.tag)) << c.name;
  }
  TotalRecord *found = nullptr;
  EXPECT_FALSE(map.FindValue(std::string(254, 'x').c_str(), &found));

  // The stored key holds the first 255 characters, NUL-padded.
  for (const Entry &e : Walk(map)) {
    if (e.record != Tag(6)) continue;
    EXPECT_EQ(e.key, std::string(255, 'x'));
    EXPECT_EQ(e.keyAddress[255], '\0');
  }
}

// A name whose characters `from` to `from` + 4 spell the number n in 64
// letters and digits (its lowest six bits first), the others those of
// `pattern`: names that differ there alone.
std::string NameWithNumberAt(const std::string &pattern, size_t from,
                             uint32_t n) {
  static constexpr char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
  std::string name = pattern;
  for (size_t i = from; i < from + 5; i++, n >>= 6) name[i] = kDigits[n & 63];
  return name;
}

// Two names that differ only in characters `from` to `from` + 4 of
// `pattern` and have one lookup hash, in one bucket chain or two as asked
// (either when `sameBucket` is none): a search for a meeting of 32-bit
// hashes among the names numbered from 0, in rounds of twice as many
// until one is found.
std::pair<std::string, std::string> EqualLengthPair(
    const std::string &pattern, size_t from, std::optional<bool> sameBucket) {
  auto nameOf = [&](uint32_t n) { return NameWithNumberAt(pattern, from, n); };
  auto bucketOf = [](const std::string &name) {
    return HashName(name.c_str()) % TotalMap::kBucketCount;
  };
  std::vector<std::pair<uint32_t, uint32_t>> hashes;  // the hash, then n
  for (uint32_t count = 1u << 16; count <= (1u << 24); count *= 2) {
    for (uint32_t n = static_cast<uint32_t>(hashes.size()); n < count; n++)
      hashes.emplace_back(MakeMapKey(nameOf(n).c_str()).hash, n);
    std::vector<std::pair<uint32_t, uint32_t>> sorted = hashes;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); i++) {
      if (sorted[i].first != sorted[i - 1].first) continue;
      std::string older = nameOf(sorted[i - 1].second);
      std::string newer = nameOf(sorted[i].second);
      if (!sameBucket.has_value() ||
          (bucketOf(older) == bucketOf(newer)) == *sameBucket)
        return {older, newer};
    }
  }
  return {"", ""};
}

// A name of `length` (8 to 15) characters, and the same name with one
// character more, that have one lookup hash. For names of 8 to 16
// characters the hash takes the first eight and the last eight with the
// length, so the two meet where their words of the last eight differ by
// what the lengths give: the shorter name's last eight are worked out
// from that difference, backwards from the character added. The
// characters before them are 'p'.
std::pair<std::string, std::string> PrefixPair(size_t length) {
  uint64_t difference = LengthSeed(length) ^ LengthSeed(length + 1);
  auto byte = [&](int i) {
    return static_cast<unsigned char>(difference >> (8 * i));
  };
  for (unsigned added = 'a'; added <= 0xFF; added++) {
    std::string lastEight(8, '\0');
    unsigned char next = static_cast<unsigned char>(added);
    for (int i = 7; i >= 0; i--) {
      next = static_cast<unsigned char>(next ^ byte(i));
      lastEight[i] = static_cast<char>(next);
    }
    if (lastEight.find('\0') != std::string::npos) continue;
    std::string shorter = std::string(length - 8, 'p') + lastEight;
    return {shorter, shorter + static_cast<char>(added)};
  }
  return {"", ""};
}

// Pairs of names with the same lookup hash: the index starts both at one
// slot, and only the comparison of the keys tells them apart. Of equal
// length, found by a search; and one the other with a character added,
// made from the hash's construction, where the shorter name's last word
// is the longer name's word at that offset too: its last eight characters
// are its first eight (8), lie across two words (12) or are the second
// word (15). And names apart in one word alone, which no other word of the
// comparison covers: the first of 13 characters (whose last eight begin at
// 5), and the words at 8 and at 16 of 32 characters. Names longer than 16
// are compared in blocks of 16 where vectors are at hand: names of 64
// apart in a block between the first and the last alone (at 33), and
// names of 40 apart at 34, in the part of their last block (24 to 39)
// that the block before it (16 to 31) does not cover.
TEST(TotalMap, NamesWithTheSameLookupHashStayApart) {
  struct Case {
    const char *label;
    std::pair<std::string, std::string> names;
    std::optional<bool> sameBucket;  // none where the chains do not matter
  };
  const std::string twelve = "total-x.....";
  std::pair<std::string, std::string> apart = EqualLengthPair(twelve, 7, false);
  std::pair<std::string, std::string> together =
      EqualLengthPair(twelve, 7, true);
  // 32 characters: the words at 0, 8 and 16 and the last eight (24 to 31).
  const std::string long32 = "words-at-0-8-16-and-the-last-8--";
  const std::string long64 =
      "blocks-at-0-16-32-48-of-sixteen-characters-each-and-the-last-one";
  Case cases[] = {
      {"equal length", apart, false},
      {"equal length, one bucket chain", together, true},
      {"one of 8 characters a prefix of the other", PrefixPair(8), {}},
      {"one of 12 characters a prefix of the other", PrefixPair(12), {}},
      {"one of 15 characters a prefix of the other", PrefixPair(15), {}},
      {"apart in the first eight characters alone",
       EqualLengthPair(".....-tail-xy", 0, {}),
       {}},
      {"apart in the word at 8 alone", EqualLengthPair(long32, 9, {}), {}},
      {"apart in the last word before the last eight alone",
       EqualLengthPair(long32, 17, {}),
       {}},
      {"64 characters apart in a middle block alone",
       EqualLengthPair(long64, 33, {}),
       {}},
      {"40 characters apart in the last block's own part alone",
       EqualLengthPair(long64.substr(0, 40), 34, {}),
       {}},
  };
  for (const Case &c : cases) {
    // A change of either hash would take the point out of the case: the
    // names must be found again.
    const std::string &first = c.names.first, &second = c.names.second;
    ASSERT_FALSE(first.empty()) << c.label << ": no pair found";
    ASSERT_EQ(MakeMapKey(first.c_str()).hash, MakeMapKey(second.c_str()).hash)
        << c.label << ": no longer a collision";
    if (c.sameBucket.has_value()) {
      ASSERT_EQ(HashName(first.c_str()) % TotalMap::kBucketCount ==
                    HashName(second.c_str()) % TotalMap::kBucketCount,
                *c.sameBucket)
          << c.label;
    }
    for (bool swapped : {false, true}) {
      const std::string &older = swapped ? second : first;
      const std::string &newer = swapped ? first : second;
      SCOPED_TRACE(std::string(c.label) + ", " + older + " first");
      TotalMap map(10);
      Insert(map, older, 1);
      TotalRecord *found = nullptr;
      EXPECT_FALSE(map.FindValue(newer.c_str(), &found));
      Insert(map, newer, 2);
      // Enough further names to grow the index past the pair's slots.
      for (int i = 0; i < 40; i++) Insert(map, "f" + std::to_string(i), 10 + i);
      EXPECT_EQ(map.entryCount(), 42u);
      EXPECT_TRUE(map.FindValue(older.c_str(), &found));
      EXPECT_EQ(found, Tag(1));
      EXPECT_TRUE(map.FindValue(newer.c_str(), &found));
      EXPECT_EQ(found, Tag(2));
      // The walk hands each of the pair out once, with its own record.
      std::vector<std::string> walked;
      for (const Entry &e : Walk(map)) {
        if (e.key != older && e.key != newer) continue;
        walked.push_back(e.key);
        EXPECT_EQ(e.record, Tag(e.key == older ? 1 : 2)) << e.key;
      }
      EXPECT_EQ(walked.size(), 2u);
      EXPECT_NE(walked.front(), walked.back());
    }
  }
}

TEST(TotalMap, PresentNameIsFoundWithoutAllocating) {
  TotalMap map(10);
  Insert(map, "Sales", 1);
  int64_t live = LiveAllocations();
  kelvoran::FailAfter(0, true);  // any allocation would now fail
  TotalRecord **slot = TotalMapTestAccess::FindOrInsert(map, "Sales");
  StopFailing();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, Tag(1));
  EXPECT_EQ(map.entryCount(), 1u);
  EXPECT_EQ(LiveAllocations(), live);
}

TEST(TotalMap, TenNodesPerBlockTakenInAddressOrder) {
  AllocationFailureGuard guard;
  TotalMap map(10);
  std::vector<const char *> keyByInsertion;
  for (int i = 0; i < 11; i++) {
    int64_t before = AllocationsMade();
    Insert(map, "n" + std::to_string(i), i + 1);
    if (i == 10) {
      // The eleventh entry needs a new block, and only that.
      EXPECT_EQ(AllocationsMade() - before, 1);
    }
  }
  std::vector<const char *> keys(11);
  for (const Entry &e : Walk(map))
    keys[reinterpret_cast<uintptr_t>(e.record) - 1] = e.keyAddress;
  for (int i = 1; i < 10; i++)
    EXPECT_EQ(keys[i] - keys[i - 1], static_cast<ptrdiff_t>(sizeof(MapNode)))
        << i;
  EXPECT_NE(keys[10] - keys[9], static_cast<ptrdiff_t>(sizeof(MapNode)));
}

// What each insertion allocates: the first a block alone (the bucket
// array and the first index of 32 slots are part of the map); every tenth
// after it a block; the index doubles when one more entry would fill more
// than three quarters of it (64 slots, then 128).
TEST(TotalMap, InsertionsAllocateBlocksAndGrowTheIndexWhenThreeQuartersFull) {
  AllocationFailureGuard guard;
  TotalMap map(10);
  for (int n = 1; n <= 50; n++) {
    int64_t before = AllocationsMade();
    Insert(map, "n" + std::to_string(n), n);
    int expected = n == 1 ? 1 : (n % 10 == 1) + (n == 25 || n == 49);
    EXPECT_EQ(AllocationsMade() - before, expected) << "insertion " << n;
  }
}

TEST(TotalMap, ClearMapEmptiesAndFreesEverything) {
  int64_t live = LiveAllocations();
  TotalMap map(10);
  map.ClearMap();  // on an empty map: nothing changes
  EXPECT_EQ(map.StartPosition(), kEndMarker);
  for (int i = 0; i < 25; i++) Insert(map, "t" + std::to_string(i), i + 1);
  EXPECT_GT(LiveAllocations(), live);
  map.ClearMap();
  EXPECT_EQ(LiveAllocations(), live);
  EXPECT_EQ(map.entryCount(), 0u);
  EXPECT_EQ(map.StartPosition(), kEndMarker);
  TotalRecord *out = nullptr;
  EXPECT_FALSE(map.FindValue("t3", &out));
  Insert(map, "t3", 99);  // usable again
  EXPECT_TRUE(map.FindValue("t3", &out));
  EXPECT_EQ(out, Tag(99));
}

// Many names: every one is found, and the walk is the chains' order
// (ascending bucket, newest first within a bucket), whatever the index does.
TEST(TotalMap, ManyNamesKeepTheChainOrder) {
  TotalMap map(10);
  const int n = 5000;
  std::vector<std::vector<std::string>> byBucket(17);
  for (int i = 0; i < n; i++) {
    std::string name = "customer-" + std::to_string(i * 7919 % 100003);
    Insert(map, name, i + 1);
    byBucket[HashName(name.c_str()) % 17].insert(
        byBucket[HashName(name.c_str()) % 17].begin(), name);
  }
  std::vector<std::string> expected;
  for (auto &bucket : byBucket)
    expected.insert(expected.end(), bucket.begin(), bucket.end());
  EXPECT_EQ(Keys(map), expected);
  for (int i = 0; i < n; i++) {
    std::string name = "customer-" + std::to_string(i * 7919 % 100003);
    TotalRecord *found = nullptr;
    ASSERT_TRUE(map.FindValue(name.c_str(), &found)) << name;
    EXPECT_EQ(found, Tag(i + 1));
  }
}

// An insertion that cannot get its storage fails and leaves the map exactly
// as it was; the same insertion then succeeds. Covers the first insertion
// (its block), the eleventh (second block), the twenty-fifth (index
// growth) and one that needs a block and a larger index at once, each
// allocation failed once and persistently.
TEST(TotalMap, FailedInsertionLeavesTheMapAsItWas) {
  AllocationFailureGuard guard;
  struct Case {
    int32_t nodesPerBlock;
    int existing;
    int64_t allocations;  // what the insertion keeps allocated once made
  };
  for (auto [nodesPerBlock, existing, allocations] :
       {Case{10, 0, 1}, Case{10, 10, 1}, Case{10, 24, 1}, Case{12, 24, 2}}) {
    for (bool persistent : {false, true}) {
      for (int k = 0;; k++) {
        SCOPED_TRACE(::testing::Message()
                     << existing << " existing, " << nodesPerBlock
                     << " per block, allocation " << k << " fails");
        int64_t live = LiveAllocations();
        bool completed;
        {
          TotalMap map(nodesPerBlock);
          for (int i = 0; i < existing; i++)
            Insert(map, "e" + std::to_string(i), i + 1);
          std::vector<std::string> keysBefore = Keys(map);
          int64_t liveBefore = LiveAllocations();
          FailAfter(k, persistent);
          TotalRecord **slot = TotalMapTestAccess::FindOrInsert(map, "new");
          completed = slot != nullptr;
          StopFailing();
          if (!completed) {
            EXPECT_EQ(map.entryCount(), uint32_t(existing));
            EXPECT_EQ(Keys(map), keysBefore);
            EXPECT_EQ(LiveAllocations(), liveBefore);
            TotalRecord *out = nullptr;
            EXPECT_FALSE(map.FindValue("new", &out));
            slot = TotalMapTestAccess::FindOrInsert(map, "new");
            ASSERT_NE(slot, nullptr);
          }
          *slot = Tag(100);
          EXPECT_EQ(LiveAllocations() - liveBefore, allocations);
          EXPECT_EQ(map.entryCount(), uint32_t(existing + 1));
          TotalRecord *out = nullptr;
          EXPECT_TRUE(map.FindValue("new", &out));
          EXPECT_EQ(out, Tag(100));
          for (int i = 0; i < existing; i++) {
            EXPECT_TRUE(map.FindValue(("e" + std::to_string(i)).c_str(), &out));
            EXPECT_EQ(out, Tag(i + 1));
          }
        }
        EXPECT_EQ(LiveAllocations(), live);
        if (completed) break;
        ASSERT_LT(k, 10) << "insertion never completed";
      }
    }
  }
}

}  // namespace
}  // namespace kelvoran
