// The unit tests' view of a TotalMap's lookup index, and their insertion
// of a name with a record of their own choosing: what no caller in the
// library may do. The map names this struct as a friend.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "containers/total_map.h"

namespace kelvoran {

struct TotalMapTestAccess {
  // The name's record slot, after inserting it with a null record when it
  // is absent; null when the storage cannot be allocated.
  static TotalRecord **FindOrInsert(TotalMap &map, const char *name) {
    MapKey key = MakeMapKey(name);
    MapNode *found = map.LocateNode(key);
    return found != nullptr ? &found->record : map.InsertAbsent(key);
  }

  // True once the index hashes with the map's keyed hash.
  static bool Keyed(const TotalMap &map) { return map.keyed_; }

  // Makes the index hash with this key from now on, as an aimed probe
  // would with a random one: a key that the test knows.
  static void TakeKeyedHash(TotalMap &map, const SipKey &key) {
    map.TakeKeyedHash(key);
  }

  // The key's hash as the index takes it now.
  static uint32_t IndexHash(const TotalMap &map, const char *name) {
    return map.IndexHash(MakeMapKey(name));
  }

  // The hash in each slot of the index, 0 in an empty one.
  static std::vector<uint32_t> SlotHashes(const TotalMap &map) {
    return std::vector<uint32_t>(map.indexHashes_,
                                 map.indexHashes_ + map.indexCapacity_);
  }

  // The longest run of slots in use, around the end too: no probe passes
  // more slots than that.
  static uint32_t LongestRun(const TotalMap &map) {
    uint32_t capacity = map.indexCapacity_, longest = 0, run = 0;
    for (uint32_t i = 0; i < 2 * capacity; i++) {
      run = map.indexHashes_[i % capacity] != 0 ? run + 1 : 0;
      longest = std::max(longest, std::min(run, capacity));
    }
    return longest;
  }
};

}  // namespace kelvoran
