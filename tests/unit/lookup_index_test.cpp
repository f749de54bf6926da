// The lookup index under names aimed at its fast hash: SipHash's rounds,
// the keys it is given, the switch to the keyed hash and all that the
// switch keeps (every entry and record, the walk order), and what a flood
// of such names then costs, counted in slots rather than timed.
#include <gtest/gtest.h>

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

// Names of distinct fast hashes that all start at one slot: the probe of
// the 1,026th passes 1,025 slots, more than chance ever gives.
TEST(LookupIndex, ProbePastTheLongestChanceRunSwitchesToTheKeyedHash) {
  // Their hashes, spread, start at slot 0 of every index up to 2,048
  // slots, which holds up to 1,536 names.
  std::vector<std::string> names;
  for (uint32_t i = 0; names.size() < 1026; i++) {
    std::string name = "aim-" + std::to_string(i);
    if (MakeMapKey(name.c_str()).hash * 0x9E3779B1u < (1u << 21))
      names.push_back(name);
  }
  TotalMap map(10);
  for (size_t i = 0; i < names.size(); i++) {
    Insert(map, names[i], i + 1);
    ASSERT_EQ(Access::Keyed(map), i == names.size() - 1) << "name " << i;
  }
  EXPECT_LT(Access::LongestRun(map), 200u);
  ExpectAllFound(map, names);
  EXPECT_EQ(Walk(map), ChainOrder(names));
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
