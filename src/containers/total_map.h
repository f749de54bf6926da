// TotalMap: the names of one job's running totals, each mapped to its
// TotalRecord.
//
// A chained hash table with a fixed 17 buckets and a multiplicative hash
// (factor 33). The chains fix the order of a walk, and with it the order of
// the records in a saved snapshot: buckets in ascending index, and within a
// bucket the name inserted last first. Entries are never removed one by one;
// the map is only ever emptied whole.
//
// Beside the chains the map keeps a lookup index, so that a lookup costs
// the same with ten totals as with a hundred thousand: an open-addressing
// table from each name's lookup hash to its node, grown to stay at most
// three quarters full. The index changes nothing that can be observed:
// results, walk order and node storage are those of the chains alone.
//
// The lookup hash is at first a fast one with no key. Anyone can make names
// that it gives one value, and each such name would cost a lookup a probe
// past all the others. So a probe that passes more slots, or more names of
// its own hash, than chance ever gives makes the map take a keyed hash
// (SipHash-1-3 under a random key of its own) and rebuild the index with
// it, in the index's own storage: the input of an attack then lands where
// chance puts it, and n names cost O(n).
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/bounded_text.h"
#include "support/sip_hash.h"

namespace kelvoran {

struct TotalRecord;

struct MapNode {
  // Next node of the same bucket chain.
  MapNode *next;
  // HashName(key) % kBucketCount.
  uint32_t bucketIndex;
  // The key's lookup hash in the map's current hash (never 0), compared
  // before the key's bytes.
  uint32_t hash;
  // The entry's record; null only while the node is being inserted. Before
  // the key, so that a lookup of a short name reads one cache line.
  TotalRecord *record;
  // The name: at most 255 characters, NUL in every byte after them.
  char key[kTextFieldSize];
};

// One allocation: the link to the block allocated before it, then room for
// nodesPerBlock nodes laid one after another.
struct NodeBlock {
  NodeBlock *nextBlock;
  MapNode *Nodes() { return reinterpret_cast<MapNode *>(this + 1); }
};
static_assert(sizeof(NodeBlock) % alignof(MapNode) == 0);

// The cursor of a walk: the next node to hand out, or one of two markers.
using MapPosition = MapNode *;

// The position before the first entry: the all-ones address.
inline MapPosition BeforeStartMarker() {
  return reinterpret_cast<MapPosition>(~uintptr_t{0});
}
// The position after the last entry.
constexpr MapPosition kEndMarker = nullptr;

// The hash of a name's first 255 characters: h = h * 33 + c over each
// character c taken as a signed 8-bit number, modulo 2^32; 0 for the empty
// name.
uint32_t HashName(const char *name);

// A name as the map looks it up: its counted characters (at most 255) and
// their fast lookup hash, worked out once, so that a lookup and the
// insertion that may follow it do not each work them out again. Refers to
// the caller's text, and lives no longer than the call that made it.
struct MapKey {
  const char *name;
  size_t length;
  uint32_t hash;
  // The word of the last eight characters, the first in the lowest byte;
  // for a name of fewer than eight, its characters with 0 above them: what
  // a stored key, NUL after its characters, holds at that offset when it
  // is this name. 0 where the key is compared byte by byte (32-bit).
  uint64_t tail;
};

// The key of a name (not null).
MapKey MakeMapKey(const char *name);

// Invariants:
// - No two nodes linked into the buckets carry the same key.
// - Every node handed out is linked into the chain of its bucketIndex and
//   into the index, and stays there until the map is emptied; entryCount is
//   the number of such nodes.
// - The free nodes are the newest block's nodes from freeNodes to its last
//   (none when freeNodes is null): a block is allocated only when there are
//   none, and its nodes are handed out in address order. So every block but
//   the newest is full, and the blocks from the newest, each from its last
//   node in use to its first, hold the nodes from the one inserted last to
//   the first.
// - chainLengths[b] is the number of nodes in bucket b's chain.
// - The index has a slot for each linked node and is at most three
//   quarters full; a slot is in use exactly when its hash is not 0, and
//   every node's hash is its key's in the current lookup hash (keyed or
//   not).
class TotalMap {
 public:
  static constexpr uint32_t kBucketCount = 17;
  // The slots of the first index, which is part of the map: 32, so that
  // the few totals of a small job (up to 12 of them, three eighths of it)
  // lie in their first slot more often than at three quarters (with 10,
  // 1.4 in 10 past it against 2.8 with 16 slots), for 192 bytes more in
  // each job's state.
  static constexpr uint32_t kFirstIndexCapacity = 32;

  explicit TotalMap(int32_t nodesPerBlock);
  ~TotalMap();
  TotalMap(const TotalMap &) = delete;
  TotalMap &operator=(const TotalMap &) = delete;

  // Number of entries.
  uint32_t entryCount() const { return entryCount_; }

  // True and the entry's record in *record when the name is present;
  // otherwise false, leaving *record untouched. Allocates nothing; a probe
  // longer than chance gives makes the map take its keyed hash.
  bool FindValue(const char *name, TotalRecord **record) {
    return FindValue(MakeMapKey(name), record);
  }
  bool FindValue(const MapKey &key, TotalRecord **record);

  // The record of the key when the index takes the fast hash and holds
  // the key in the probe's first slot, where most probes end; null
  // otherwise, when FindValue must decide. Reads, and changes nothing: a
  // caller that gets null loses nothing by taking FindValue's way after
  // it.
  TotalRecord *FindAtFirstSlot(const MapKey &key) const;

  // Asks the memory system for what a lookup of the key reads first, its
  // index slot. Changes nothing.
  void PrefetchLookup(const MapKey &key) const;

  // The before-start marker when the map has entries, else the end marker.
  MapPosition StartPosition() const;

  // Hands out the entry at *position (a key that stays valid until the map
  // is emptied, and its record) and moves *position to the following entry
  // or to the end marker. Never called with the end marker.
  void NextEntry(MapPosition *position, const char **key,
                 TotalRecord **record) const;

  // Receives one entry: its place in walk order (0 for the entry that a
  // walk hands out first), its key and its record.
  using EntryVisitor = void (*)(void *context, uint32_t walkPlace,
                                const char *key, TotalRecord *record);

  // Hands every entry to `visit` with its place in walk order, taking the
  // nodes in the order in which they lie in memory (faster than the chains,
  // whose nodes lie scattered). Allocates nothing; the map must not change
  // meanwhile.
  void VisitInMemoryOrder(EntryVisitor visit, void *context) const;

  // Inserts a name that the map does not hold and returns its record
  // slot, holding null, for the caller to fill. The map does not look the
  // name up again: a caller that has just looked it up and not found it
  // pays for one lookup, not two. Inserting a name that is present breaks
  // the first invariant below. Null when the storage cannot be allocated:
  // the map is then exactly as it was.
  TotalRecord **InsertAbsent(const MapKey &key);

  // Empties the map and frees all of its storage; the map takes the fast
  // hash again. The records that the nodes pointed to are not touched.
  void ClearMap();

 private:
  // The unit tests' view of the index (containers/total_map_testing.h);
  // the library has no such thing.
  friend struct TotalMapTestAccess;

  uint32_t IndexHash(const MapKey &key) const;
  MapNode *LocateNode(const MapKey &key);
  MapNode *LocateByKeyedHash(const char *name, size_t length, uint64_t tail);
  MapNode *Probe(const MapKey &key, uint32_t hash);
  MapNode *ProbeOnward(const MapKey &key, uint32_t hash, uint32_t start);
  bool ReserveStorage(void **index, uint32_t *indexCapacity, NodeBlock **block);
  void InstallIndex(void *index, uint32_t capacity);
  void ClearIndexHashes();
  void ReleaseIndex(void *index);
  void InstallBlock(NodeBlock *block);
  MapNode *TakeFreeNode();
  uint32_t AddToIndex(MapNode *node);
  template <typename Visit>
  void ForEachNodeNewestFirst(Visit visit) const;
  void TakeRandomKeyedHash();
  void TakeKeyedHash(const SipKey &sipKey);
  MapNode *FirstNodeFrom(uint32_t bucket) const;
  uint32_t NodesUsedInNewestBlock() const;

  // The head of each bucket's chain, null for an empty one. Part of the
  // map itself: its size is fixed, and so a job's first total allocates
  // one block less.
  MapNode *buckets_[kBucketCount];
  uint32_t entryCount_;
  MapNode *freeNodes_;  // the first free node of the newest block, or null
  NodeBlock *blocks_;
  int32_t nodesPerBlock_;
  // The index: for each slot the node and its key's lookup hash, 0 in an
  // empty slot, whose node is not read and may hold anything. Both arrays
  // lie in one allocation, the nodes first.
  MapNode **indexNodes_;
  uint32_t *indexHashes_;
  uint32_t indexCapacity_;  // a power of two, or 0 with no index
  // indexHashes_ while the index takes the fast hash; null with no index,
  // or once it takes the keyed hash, so that a lookup tells both from the
  // common case with one test.
  const uint32_t *fastIndexHashes_;
  // The storage of the first index, laid out as an allocated one (the
  // node pointers, then the hashes): a job's first total allocates no
  // index, and only a map that grows past three quarters of it does.
  alignas(MapNode *) unsigned char firstIndex_[kFirstIndexCapacity *
                                               (sizeof(MapNode *) +
                                                sizeof(uint32_t))];
  // True once the index hashes with sipKey_, until the map is emptied. The
  // map is used by one call at a time and the key is its own: nothing here
  // is shared between threads.
  bool keyed_;
  SipKey sipKey_;
  // The number of nodes in each bucket's chain; they sum to entryCount.
  uint32_t chainLengths_[kBucketCount];
};

}  // namespace kelvoran
