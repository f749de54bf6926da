// TotalMap::VisitInMemoryOrder: every entry once, at the place a walk along the
// chains gives it, with the same key and record, whether the newest node
// block is full or not and after the map has been emptied and refilled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/total_map.h"
#include "containers/total_map_testing.h"

namespace kelvoran {
namespace {

struct Visited {
  const char *key = nullptr;
  TotalRecord *record = nullptr;
  int times = 0;
};

void Remember(void *context, uint32_t place, const char *key,
              TotalRecord *record) {
  auto *visited = static_cast<std::vector<Visited> *>(context);
  ASSERT_LT(place, visited->size());
  Visited &v = (*visited)[place];
  v.key = key;
  v.record = record;
  v.times++;
}

void Fill(TotalMap &map, int entries) {
  for (int i = 0; i < entries; i++) {
    // Names of several lengths and both cases spread over all 17 buckets.
    std::string name = std::string(1 + i % 7, static_cast<char>('A' + i % 50)) +
                       std::to_string(i * 7919);
    TotalRecord **slot = TotalMapTestAccess::FindOrInsert(map, name.c_str());
    ASSERT_NE(slot, nullptr);
    *slot = reinterpret_cast<TotalRecord *>(static_cast<uintptr_t>(i + 1));
  }
}

void ExpectPlacesOfTheWalk(const TotalMap &map) {
  std::vector<Visited> visited(map.entryCount());
  map.VisitInMemoryOrder(Remember, &visited);
  MapPosition position = map.StartPosition();
  for (uint32_t place = 0; position != kEndMarker; place++) {
    const char *key;
    TotalRecord *record;
    map.NextEntry(&position, &key, &record);
    ASSERT_LT(place, visited.size());
    EXPECT_EQ(visited[place].times, 1) << "place " << place;
    EXPECT_EQ(visited[place].key, key) << "place " << place;
    EXPECT_EQ(visited[place].record, record) << "place " << place;
  }
}

TEST(VisitInMemoryOrder, GivesEveryEntryItsPlaceInTheWalk) {
  // Around the block size of 10 and the 17 buckets, and one large map.
  for (int entries : {0, 1, 9, 10, 11, 17, 20, 35, 1000}) {
    SCOPED_TRACE(entries);
    TotalMap map(10);
    Fill(map, entries);
    ExpectPlacesOfTheWalk(map);
  }
}

TEST(VisitInMemoryOrder, FollowsTheMapAfterItIsEmptiedAndRefilled) {
  TotalMap map(10);
  Fill(map, 25);
  map.ClearMap();
  ExpectPlacesOfTheWalk(map);
  Fill(map, 13);
  ExpectPlacesOfTheWalk(map);
}

}  // namespace
}  // namespace kelvoran
