// The lookup index under names aimed at its fast hash: SipHash's rounds,
// the keys it is given, the switch to the keyed hash and all that the
// switch keeps (every entry and record, the walk order), and what a flood
// of such names then costs, counted in slots rather than timed.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "allocation_test_support.h"
#include "colliding_names.h"
#include "containers/total_map.h"
#include "containers/total_map_testing.h"
#include "support/random_key.h"
#include "support/random_key_testing.h"
#include "support/sip_hash.h"

namespace kelvoran {
namespace {

using bench::CollidingNames;
using testing::AllocationFailureGuard;
using testing::AllocationsMade;
using testing::LiveAllocations;

using Access = TotalMapTestAccess;

TotalRecord *Tag(uintptr_t n) { return reinterpret_cast<TotalRecord *>(n); }

void Insert(TotalMap &map, const std::string &name, uintptr_t tag) {
  TotalRecord **slot = Access::FindOrInsert(map, name.c_str());
  ASSERT_NE(slot, nullptr) << name;
  ASSERT_EQ(*slot, nullptr) << name << " was already present";
  *slot = Tag(tag);
}

// Every name is found with its record: the i-th with tag i + 1.
void ExpectAllFound(TotalMap &map, const std::vector<std::string> &names) {
  EXPECT_EQ(map.entryCount(), names.size());
  for (size_t i = 0; i < names.size(); i++) {
    TotalRecord *found = nullptr;
    ASSERT_TRUE(map.FindValue(names[i].c_str(), &found)) << names[i];
    EXPECT_EQ(found, Tag(i + 1)) << names[i];
  }
}

// The walk's order as the 17 chains give it: ascending bucket, newest
// first within a bucket.
std::vector<std::string> ChainOrder(const std::vector<std::string> &names) {
  std::vector<std::vector<std::string>> byBucket(TotalMap::kBucketCount);
  for (const std::string &name : names) {
    auto &bucket = byBucket[HashName(name.c_str()) % TotalMap::kBucketCount];
    bucket.insert(bucket.begin(), name);
  }
  std::vector<std::string> order;
  for (auto &bucket : byBucket)
    order.insert(order.end(), bucket.begin(), bucket.end());
  return order;
}

std::vector<std::string> Walk(const TotalMap &map) {
  std::vector<std::string> keys;
  for (MapPosition p = map.StartPosition(); p != kEndMarker;) {
    const char *key;
    TotalRecord *record;
    map.NextEntry(&p, &key, &record);
    keys.push_back(key);
  }
  return keys;
}

TEST(SipHash, GivesThePublishedValuesOfSipHash24) {
  // The key 00 01 ... 0f, and the messages 00 01 ... of 0, 8 and 15 bytes.
  const SipKey key{0x0706050403020100u, 0x0f0e0d0c0b0a0908u};
  unsigned char message[15];
  for (int i = 0; i < 15; i++) message[i] = static_cast<unsigned char>(i);
  EXPECT_EQ((SipHash<2, 4>(key, message, 0)), 0x726fdb47dd0e0e31u);
  EXPECT_EQ((SipHash<2, 4>(key, message, 8)), 0x93f5f5799a932462u);
  EXPECT_EQ((SipHash<2, 4>(key, message, 15)), 0xa129ca6149be45e5u);
}

TEST(RandomKey, DiffersFromCallToCall) {
  int salt = 0;
  SipKey keys[] = {RandomKey(&salt), RandomKey(&salt), MixedKey(&salt),
                   MixedKey(&salt)};
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++)
      EXPECT_FALSE(keys[i].k0 == keys[j].k0 && keys[i].k1 == keys[j].k1)
          << i << " and " << j;
}

TEST(CollidingNames, ShareOneFastHash) {
  std::vector<std::string> names = CollidingNames(100);
  for (const std::string &name : names) {
    ASSERT_EQ(name.size(), bench::kCollidingNameLength);
    EXPECT_EQ(MakeMapKey(name.c_str()).hash, MakeMapKey(names[0].c_str()).hash)
        << name << ": the names no longer collide";
  }
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(),
            names.size());
}

// Four names of one fast hash are chance (barely); the lookup of a fifth
// meets four of its hash that differ, and takes the map to its keyed hash,
// whether the name is then inserted or, as RTWho does, only looked for.
TEST(LookupIndex, FifthNameOfOneFastHashSwitchesToTheKeyedHash) {
  std::vector<std::string> names = CollidingNames(5);
  for (bool insertFifth : {false, true}) {
    SCOPED_TRACE(insertFifth ? "fifth inserted" : "fifth looked for");
    TotalMap map(10);
    for (int i = 0; i < 4; i++) Insert(map, names[i], i + 1);
    EXPECT_FALSE(Access::Keyed(map));
    if (insertFifth) {
      Insert(map, names[4], 5);
    } else {
      TotalRecord *found = Tag(99);
      EXPECT_FALSE(map.FindValue(names[4].c_str(), &found));
      EXPECT_EQ(found, Tag(99));
      Insert(map, names[4], 5);
    }
    EXPECT_TRUE(Access::Keyed(map));
    ExpectAllFound(map, names);
  }
}

// The attack: thousands of names of one fast hash. Under the fast hash they
// would lie in one run of slots, each lookup passing all the names before
// it; under the keyed hash the longest run is what chance gives at this
// load (a few dozen slots), and bounds every probe.
TEST(LookupIndex, FloodOfOneFastHashCostsWhatChanceGives) {
  std::vector<std::string> names = CollidingNames(5000);
  TotalMap map(10);
  for (size_t i = 0; i < names.size(); i++) Insert(map, names[i], i + 1);
  EXPECT_TRUE(Access::Keyed(map));
  EXPECT_LT(Access::LongestRun(map), 200u);
  ExpectAllFound(map, names);
  EXPECT_EQ(Walk(map), ChainOrder(names));
}

// The slot at which the index of `capacity` slots starts the probe of a
// hash: its top bits, spread by the multiply of the map's IndexStart.
uint32_t SlotOfHash(uint32_t hash, uint32_t capacity) {
  uint32_t spread = hash * 0x9E3779B1u;
  return static_cast<uint32_t>((uint64_t{spread} * capacity) >> 32);
}

// The slot at which the index of `capacity` slots starts the probe of a
// name under the fast hash.
uint32_t FastStart(const std::string &name, uint32_t capacity) {
  return SlotOfHash(MakeMapKey(name.c_str()).hash, capacity);
}

// The number printed by a format of one unsigned number.
std::string Printed(const char *format, uint32_t n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// The first `count` names "<prefix><n>" that start at `slot` in an index of
// 4,096 slots, and so at slot / 2 in one of 2,048, slot / 4 in one of
// 1,024...
std::vector<std::string> NamesStartingAt(const std::string &prefix,
                                         uint32_t slot, size_t count) {
  std::vector<std::string> names;
  for (uint32_t n = 0; names.size() < count; n++) {
    std::string name = prefix + std::to_string(n);
    if (FastStart(name, 4096) == slot) names.push_back(name);
  }
  return names;
}

// Inserts the name, which the map does not hold, with the record tag
// `tag`, making no lookup.
void InsertUnlooked(TotalMap &map, const std::string &name, uintptr_t tag) {
  TotalRecord **slot = map.InsertAbsent(MakeMapKey(name.c_str()));
  ASSERT_NE(slot, nullptr) << name;
  *slot = Tag(tag);
}

// Names of distinct fast hashes that all start at one slot: the probe of
// the 1,026th passes 1,025 slots, more than chance ever gives. Its lookup
// makes the switch when the caller looks the name up first; its insertion
// does when nothing looked first.
TEST(LookupIndex, ProbePastTheLongestChanceRunSwitchesToTheKeyedHash) {
  // They start at slot 0 of every index up to 2,048 slots, which holds up
  // to 1,536 names.
  std::vector<std::string> names = NamesStartingAt("aim-", 0, 1026);
  for (bool lookedUpFirst : {true, false}) {
    SCOPED_TRACE(lookedUpFirst ? "looked up first" : "inserted alone");
    TotalMap map(10);
    for (size_t i = 0; i < names.size(); i++) {
      bool last = i == names.size() - 1;
      if (lookedUpFirst) {
        TotalRecord *found = nullptr;
        ASSERT_FALSE(map.FindValue(names[i].c_str(), &found)) << names[i];
        ASSERT_EQ(Access::Keyed(map), last) << "lookup of name " << i;
      }
      InsertUnlooked(map, names[i], i + 1);
      ASSERT_EQ(Access::Keyed(map), last) << "insertion of name " << i;
    }
    EXPECT_LT(Access::LongestRun(map), 200u);
    ExpectAllFound(map, names);
    EXPECT_EQ(Walk(map), ChainOrder(names));
  }
}

// Growing the index moves its names in slot order, not in the order in
// which they came, and that alone can make a run longer than any probe
// that placed them. In an index of 2,048 slots, 1,024 names start at slot
// 1,023 and 2 at slot 1,024; they fill slots 1,023 to 2,047 and the last
// one wraps to slot 0, so no probe passes more than 1,024 slots. Doubled,
// the index takes them from slot 0 on: the one that wrapped comes first
// and takes slot 2,048, before the 1,024 that start at 2,047, and the last
// of those passes 1,025 slots. 510 names in slots 1 to 1,000 beside them
// make the next insertion, itself a short probe, the one that doubles the
// index. No lookup is made: the growth alone makes the switch.
TEST(LookupIndex, GrowthPastTheLongestChanceRunSwitchesToTheKeyedHash) {
  std::vector<std::string> beside;
  for (uint32_t n = 0; beside.size() < 511; n++) {
    std::string name = "beside-" + std::to_string(n);
    uint32_t start = FastStart(name, 4096);
    if (start >= 4 && start < 2000) beside.push_back(name);
  }
  std::vector<std::string> early = NamesStartingAt("early-", 2047, 1024);
  std::vector<std::string> late = NamesStartingAt("late-", 2048, 2);
  std::vector<std::string> names(beside.begin(), beside.end() - 1);
  names.push_back(early[0]);
  names.push_back(late[0]);
  names.insert(names.end(), early.begin() + 1, early.end());
  names.push_back(late[1]);
  names.push_back(beside.back());

  TotalMap map(10);
  for (size_t i = 0; i < names.size(); i++) {
    InsertUnlooked(map, names[i], i + 1);
    ASSERT_EQ(Access::Keyed(map), i == names.size() - 1) << "name " << i;
  }
  EXPECT_LT(Access::LongestRun(map), 200u);
  ExpectAllFound(map, names);
  EXPECT_EQ(Walk(map), ChainOrder(names));
}

// Names as reports and the benchmarks make them, each family filling an
// index of 131,072 slots to within a few names of three quarters, the
// fullest that it gets before it grows: under the fast hash they lie where
// chance puts them. No probe meets more than chance gives (the map keeps
// its fast hash), and a lookup passes on average about as many slots as a
// hash that chance gives would: 1.5 at three quarters full, for linear
// probing. A hash that left some characters out, or let them reach only a
// few of its bits, would crowd such families into runs.
TEST(LookupIndex, RealisticNamesLieWhereChancePutsThem) {
  constexpr uint32_t kCount = 98000;
  struct Family {
    const char *label;
    std::string (*name)(uint32_t n);
  } families[] = {
      {"the benchmark's of 8 characters",
       [](uint32_t n) { return Printed("T%07u", n); }},
      {"the benchmark's of 64 characters",
       [](uint32_t n) {
         return std::string(
                    "Total of the customer account, northern region "
                    "Total of") +
                Printed("%08u", n);
       }},
      {"numbers", [](uint32_t n) { return Printed("%u", n); }},
      {"a word and a number",
       [](uint32_t n) { return Printed("Region %u", n); }},
      {"hex digits", [](uint32_t n) { return Printed("total-%06x", n); }},
      {"16 characters", [](uint32_t n) { return Printed("customer-%07u", n); }},
      {"a date and a row",
       [](uint32_t n) {
         return Printed("Sales 20%02u-", n % 100) +
                Printed("%02u/", n / 100 % 12 + 1) + std::to_string(n / 1200);
       }},
  };
  for (const Family &family : families) {
    SCOPED_TRACE(family.label);
    TotalMap map(64);
    for (uint32_t n = 0; n < kCount; n++) Insert(map, family.name(n), n + 1);
    ASSERT_FALSE(Access::Keyed(map));
    std::vector<uint32_t> hashes = Access::SlotHashes(map);
    uint32_t capacity = static_cast<uint32_t>(hashes.size());
    ASSERT_EQ(capacity, 131072u);
    uint64_t passed = 0;
    for (uint32_t slot = 0; slot < capacity; slot++)
      if (hashes[slot] != 0)
        passed += (slot - SlotOfHash(hashes[slot], capacity)) & (capacity - 1);
    EXPECT_LT(static_cast<double>(passed) / kCount, 2.0);
    EXPECT_LT(Access::LongestRun(map), 1024u);
  }
}

// Under a key the test knows, two names of one keyed hash: only the
// comparison of the keys tells them apart.
TEST(LookupIndex, NamesOfOneKeyedHashStayApart) {
  TotalMap map(10);
  Insert(map, "first", 1);
  Access::TakeKeyedHash(map, SipKey{1, 2});
  std::unordered_map<uint32_t, std::string> byHash;
  std::string older, newer;
  for (uint32_t i = 0; newer.empty(); i++) {
    std::string name = "k" + std::to_string(i);
    auto [at, added] =
        byHash.emplace(Access::IndexHash(map, name.c_str()), name);
    if (!added) older = at->second, newer = name;
  }
  Insert(map, older, 2);
  TotalRecord *found = nullptr;
  EXPECT_FALSE(map.FindValue(newer.c_str(), &found));
  Insert(map, newer, 3);
  ExpectAllFound(map, {"first", older, newer});
}

// Emptying the map gives it back the fast hash; it fills again as new.
TEST(LookupIndex, ClearMapReturnsToTheFastHash) {
  std::vector<std::string> names = CollidingNames(20);
  TotalMap map(10);
  for (size_t i = 0; i < names.size(); i++) Insert(map, names[i], i + 1);
  ASSERT_TRUE(Access::Keyed(map));
  map.ClearMap();
  EXPECT_FALSE(Access::Keyed(map));
  std::vector<std::string> fresh = {"a", "ab", "r", "sales"};
  for (size_t i = 0; i < fresh.size(); i++) Insert(map, fresh[i], i + 1);
  EXPECT_FALSE(Access::Keyed(map));
  ExpectAllFound(map, fresh);
  EXPECT_EQ(Walk(map), (std::vector<std::string>{"ab", "sales", "r", "a"}));
}

// The switch rebuilds the index in its own storage: a lookup that switches
// allocates nothing, and so cannot fail, even when every allocation would.
TEST(LookupIndex, SwitchAllocatesNothing) {
  AllocationFailureGuard guard;
  std::vector<std::string> names = CollidingNames(5);
  TotalMap map(10);
  for (int i = 0; i < 4; i++) Insert(map, names[i], i + 1);
  int64_t live = LiveAllocations();
  FailAfter(0, true);
  TotalRecord *found = nullptr;
  EXPECT_FALSE(map.FindValue(names[4].c_str(), &found));
  EXPECT_EQ(AllocationsMade(), 0);
  StopFailing();
  EXPECT_TRUE(Access::Keyed(map));
  EXPECT_EQ(LiveAllocations(), live);
  ExpectAllFound(map, {names[0], names[1], names[2], names[3]});
}

}  // namespace
}  // namespace kelvoran
