// TotalMap: the chained table of 17 buckets, its node blocks, its walk,
// and the lookup index beside the chains.
#include "containers/total_map.h"

#include <cstring>
#include <new>

#include "containers/lookup_hash.h"
#include "host/memory.h"
#include "support/code_layout.h"
#include "support/little_endian.h"
#include "support/random_key.h"
#include "support/text_words.h"

namespace kelvoran {

namespace {

// 32-bit machines compare a key's last characters byte by byte and keep no
// tail word: there a 64-bit word takes two registers, and making and
// keeping it cost more than it saves.
#if UINTPTR_MAX == UINT32_MAX
constexpr bool kComparesTailWords = false;
#else
constexpr bool kComparesTailWords = true;
#endif

// What a probe of the index meets by chance, at most, with a hash that no
// one aims: more makes the map take its keyed hash. At three quarters full
// the longest of four million probes into three million names passed 279
// slots, and longer probes grow rarer by a factor of e for every 26 slots
// more, so chance passes 1,024 slots practically never. Five names with
// one 32-bit hash (four met and found different) turn up among ten million
// names with a chance of about 3 in a million.
constexpr uint32_t kLongestChanceProbe = 1024;
constexpr uint32_t kMostChanceHashMatches = 3;

// True when a probe met more than chance gives: it passed `passed` slots
// and found `matches` other names of its hash.
bool ProbeLooksAimed(uint32_t passed, uint32_t matches) {
  return passed > kLongestChanceProbe || matches > kMostChanceHashMatches;
}

// A character as the hash takes it: its byte as a signed 8-bit number.
uint32_t HashCharacter(char c) {
  return static_cast<uint32_t>(
      static_cast<int32_t>(static_cast<signed char>(c)));
}

// h = h * 33 + c over the first `length` characters, modulo 2^32. Four
// characters at a time the same sum is h * 33^4 + c0 * 33^3 + c1 * 33^2 +
// c2 * 33 + c3: the four products do not wait on each other, so the loop
// costs one multiply-add of latency per four characters instead of per one.
uint32_t HashCharacters(const char *name, size_t length) {
  constexpr uint32_t k33p2 = 33u * 33u;
  constexpr uint32_t k33p3 = k33p2 * 33u;
  constexpr uint32_t k33p4 = k33p3 * 33u;
  uint32_t h = 0;
  size_t n = 0;
  for (; n + 4 <= length; n += 4)
    h = h * k33p4 + HashCharacter(name[n]) * k33p3 +
        HashCharacter(name[n + 1]) * k33p2 + HashCharacter(name[n + 2]) * 33u +
        HashCharacter(name[n + 3]);
  for (; n < length; n++) h = h * 33u + HashCharacter(name[n]);
  return h;
}

// The 8 characters at `text` as one word, the first in the lowest byte.
uint64_t Word(const char *text) {
  return LoadLittleEndian64(reinterpret_cast<const unsigned char *>(text));
}

// The word of the `count` (1 to 7) characters at `text`, the first in the
// lowest byte: two loads, each within the characters, that overlap where
// `count` is not a power of two.
uint64_t PartialWord(const char *text, size_t count) {
  const auto *at = reinterpret_cast<const unsigned char *>(text);
  if (count >= 4)
    return LoadLittleEndian32(at) | uint64_t{LoadLittleEndian32(at + count - 4)}
                                        << (8 * (count - 4));
  if (count >= 2)
    return LoadLittleEndian16(at) | uint64_t{LoadLittleEndian16(at + count - 2)}
                                        << (8 * (count - 2));
  return at[0];
}

// The hash that the lookup index keys on, over a name's `length` counted
// characters. It takes the characters eight at a time as 64-bit words,
// the first character in the lowest byte on every machine (so that, with
// the mixing of containers/lookup_hash.h, a name lands in the same slot on
// every machine of one word size, and names chosen to collide collide on
// each). A name of 8 to 16 characters is two words
// that overlap where it is shorter than 16, its first eight and its last
// eight, which with the length tell every name from every other; one of
// fewer than eight is its characters as one word, 0 above them. The two
// words meet in one folded product, the length folded into the second's
// seed by a multiply that spreads it over the word, so that names which
// differ only in their length and in how their words overlap do not meet.
// A longer name first takes each 16 characters before its last 16 into the
// seed, one product each. Never 0, which marks an empty index slot. Only
// the index uses it; the buckets, and with them the walk order, are
// HashName's. The tail word (MapKey's) goes into *tail, for the key
// comparison.
uint32_t LookupHash(const char *name, size_t length, uint64_t *tail) {
  uint64_t seed = LengthSeed(length);
  uint64_t first, second, last;
  if (length - 8 <= 8) [[likely]] {  // 8 to 16 characters, one test
    first = Word(name);
    second = last = Word(name + length - 8);
  } else if (length > 16) {
    size_t n = 0;
    for (; length - n > 16; n += 16)
      seed = MixWords(Word(name + n), Word(name + n + 8), seed);
    first = Word(name + length - 16);
    second = last = Word(name + length - 8);
  } else {
    first = last = length > 0 ? PartialWord(name, length) : 0;
    second = 0;
  }
  if (kComparesTailWords) *tail = last;
  uint32_t hash = MixWordsLow(first, second, seed);
  return hash + (hash < 1);  // 1 for 0
}

// The keyed lookup hash: SipHash-1-3 of the counted characters, folded to
// 32 bits. Never 0, which marks an empty index slot.
KELVORAN_RARELY uint32_t KeyedHash(const SipKey &sipKey, const char *name,
                                   size_t length) {
  uint64_t h = SipHash<1, 3>(sipKey, name, length);
  uint32_t hash = static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
  return hash != 0 ? hash : 1;
}

// Spreads the hash's bits over the index slots, so that names that differ
// in few bits do not crowd into one run of slots: a multiply carries every
// bit of the hash into the top bits of the product, and the slot is the
// product's top bits (its fraction of 2^32, scaled to the capacity, a
// power of two).
uint32_t IndexStart(uint32_t hash, uint32_t capacity) {
  uint32_t spread = hash * 0x9E3779B1u;
  return static_cast<uint32_t>((uint64_t{spread} * capacity) >> 32);
}

// The bytes of an index of `capacity` slots: a node pointer and a hash for
// each.
constexpr size_t kIndexSlotBytes = sizeof(MapNode *) + sizeof(uint32_t);

// An index of `capacity` slots, or null when it cannot be had (a capacity
// that wrapped to 0, or one too large to address, counts as that).
void *AllocateIndex(uint32_t capacity) {
  if (capacity == 0) return nullptr;
  constexpr size_t kMaxSlots = SIZE_MAX / kIndexSlotBytes;
  if constexpr (kMaxSlots < UINT32_MAX) {
    if (capacity > kMaxSlots) return nullptr;  // only where size_t is small
  }
  return Allocate(kIndexSlotBytes * size_t{capacity});
}

// A hint that `address` will soon be read; a no-op where the compiler has
// no way to give it.
void Prefetch(const void *address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// Whether the `length` characters at `a` and `b` are the same, for a
// length of more than one block: a block at a time from the first, the
// last block ending with the characters (over the one before it), and the
// differences of all tested once.
KELVORAN_INLINED bool SameCharactersByBlocks(const char *a, const char *b,
                                             size_t length) {
  BlockBits differ = BlockDifference(a, b);
  size_t last = length - kBlockBytes;
  for (size_t at = kBlockBytes; at < last; at += kBlockBytes)
    differ = GatherDifferences(differ, BlockDifference(a + at, b + at));
  differ = GatherDifferences(differ, BlockDifference(a + last, b + last));
  return NoDifference(differ);
}

// The node's key is the key's counted characters and nothing more. The
// caller has already matched the hashes in the index slot. A word or a
// block at a time, inline: a call of the C library's memcmp costs more
// than the whole comparison of a short name. The stored key holds NUL
// in every byte after its characters, so for a key of fewer than eight
// characters its first word equals the key's tail word exactly when the
// keys are equal; a key of 8 to 16 characters compares its first word,
// then the word of its last eight (the tail, which may overlap the first)
// and the stored key's byte after them, which is NUL exactly when the
// stored key ends there too (byte 255 at most, of the 256-byte field). A
// longer key compares its words before the last eight, then as a key of 8
// to 16 (kByWords); or all its characters in blocks, 16 bytes where
// vectors are at hand, then that byte (kByBlocks). The probe's first
// slot, where most lookups end, takes the blocks. The rest of a probe
// takes the words, which leave its loop the registers that hold its
// values (the blocks' code there makes the compiler keep the start slot
// on the stack).
enum class LongKeys { kByWords, kByBlocks };
template <LongKeys kLongKeys>
KELVORAN_INLINED bool KeyEquals(const MapNode *node, const MapKey &key) {
  if (!kComparesTailWords) {
    if (node->key[key.length] != '\0') return false;
    size_t n = 0;
    for (; n + 8 <= key.length; n += 8)
      if (Word(node->key + n) != Word(key.name + n)) return false;
    for (; n < key.length; n++)
      if (node->key[n] != key.name[n]) return false;
    return true;
  }
  // The offset of the last eight; it wraps for a key of fewer than eight.
  // The same test as the hash's tells a key of 8 to 16 characters.
  size_t lastEight = key.length - 8;
  if (lastEight > 8) [[unlikely]] {
    if constexpr (kLongKeys == LongKeys::kByBlocks) {
      if (key.length > 16)
        return SameCharactersByBlocks(node->key, key.name, key.length) &&
               node->key[key.length] == '\0';
      return Word(node->key) == key.tail;
    }
    if (key.length < 8) return Word(node->key) == key.tail;
    for (size_t n = 8; n < lastEight; n += 8)
      if (Word(node->key + n) != Word(key.name + n)) return false;
  }
  if (lastEight != 0 && Word(node->key) != Word(key.name)) return false;
  return Word(node->key + lastEight) == key.tail &&
         node->key[key.length] == '\0';
}

// The key's characters, then NUL through the end of the node's field.
void StoreKey(MapNode *node, const MapKey &key) {
  if (key.length > 0) std::memcpy(node->key, key.name, key.length);
  std::memset(node->key + key.length, 0, kTextFieldSize - key.length);
}

}  // namespace

uint32_t HashName(const char *name) {
  return HashCharacters(name, BoundedLength(name));
}

TotalMap::TotalMap(int32_t nodesPerBlock)
    : buckets_(),
      entryCount_(0),
      freeNodes_(nullptr),
      blocks_(nullptr),
      nodesPerBlock_(nodesPerBlock),
      indexNodes_(nullptr),
      indexHashes_(nullptr),
      indexCapacity_(0),
      fastIndexHashes_(nullptr),
      firstIndex_(),
      keyed_(false),
      sipKey_{0, 0},
      chainLengths_() {}

TotalMap::~TotalMap() { ClearMap(); }

MapKey MakeMapKey(const char *name) {
  MapKey key;
  key.name = name;
  key.length = kScansWords ? BoundedLengthByBlocks(name) : BoundedLength(name);
  key.tail = 0;
  key.hash = LookupHash(name, key.length, &key.tail);
  return key;
}

// The key's hash in the index's current hash: the fast one the key carries,
// or the keyed one.
uint32_t TotalMap::IndexHash(const MapKey &key) const {
  if (keyed_) [[unlikely]]
    return KeyedHash(sipKey_, key.name, key.length);
  return key.hash;
}

// The node whose key is the name, or null. One test tells the common case,
// an index that takes the fast hash, from the two others: no index (every
// job's first lookup), and the keyed hash.
MapNode *TotalMap::LocateNode(const MapKey &key) {
  if (fastIndexHashes_ == nullptr) [[unlikely]] {
    if (indexNodes_ == nullptr) return nullptr;
    return LocateByKeyedHash(key.name, key.length, key.tail);
  }
  return Probe(key, key.hash);
}

// The key's parts come by value, so that the common case can keep the key
// in registers.
KELVORAN_RARELY MapNode *TotalMap::LocateByKeyedHash(const char *name,
                                                     size_t length,
                                                     uint64_t tail) {
  MapKey key{name, length, KeyedHash(sipKey_, name, length), tail};
  return Probe(key, key.hash);
}

// The probe of the index for the key, whose hash in the index is `hash`.
// It reads the hashes; a node is read only when its hash matches. Most
// probes end at their first slot.
KELVORAN_INLINED MapNode *TotalMap::Probe(const MapKey &key, uint32_t hash) {
  uint32_t start = IndexStart(hash, indexCapacity_);
  uint32_t first = indexHashes_[start];
  if (first == hash && KeyEquals<LongKeys::kByBlocks>(indexNodes_[start], key))
    return indexNodes_[start];
  if (first == 0) return nullptr;
  return ProbeOnward(key, hash, start);
}

// The rest of a probe that did not end at its first slot. One that met
// more than chance gives makes the map take the keyed hash; the node it
// found stays the same.
MapNode *TotalMap::ProbeOnward(const MapKey &key, uint32_t hash,
                               uint32_t start) {
  uint32_t mask = indexCapacity_ - 1;
  uint32_t matches = indexHashes_[start] == hash ? 1 : 0;
  MapNode *found = nullptr;
  uint32_t i = start;
  for (;;) {
    i = (i + 1) & mask;
    uint32_t slotHash = indexHashes_[i];
    if (slotHash == 0) break;
    if (slotHash != hash) continue;
    if (KeyEquals<LongKeys::kByWords>(indexNodes_[i], key)) {
      found = indexNodes_[i];
      break;
    }
    matches++;
  }
  if (!keyed_ && ProbeLooksAimed((i - start) & mask, matches))
    TakeRandomKeyedHash();
  return found;
}

void TotalMap::PrefetchLookup(const MapKey &key) const {
  if (indexNodes_ == nullptr) return;
  uint32_t i = IndexStart(IndexHash(key), indexCapacity_);
  Prefetch(&indexHashes_[i]);
  Prefetch(&indexNodes_[i]);
}

// The common case, an index under the fast hash, probes inline; the others
// take LocateNode's way.
bool TotalMap::FindValue(const MapKey &key, TotalRecord **record) {
  MapNode *node =
      fastIndexHashes_ != nullptr ? Probe(key, key.hash) : LocateNode(key);
  if (node == nullptr) return false;
  *record = node->record;
  return true;
}

TotalRecord *TotalMap::FindAtFirstSlot(const MapKey &key) const {
  if (fastIndexHashes_ == nullptr) return nullptr;
  uint32_t start = IndexStart(key.hash, indexCapacity_);
  if (fastIndexHashes_[start] != key.hash) return nullptr;
  const MapNode *node = indexNodes_[start];
  return KeyEquals<LongKeys::kByBlocks>(node, key) ? node->record : nullptr;
}

// Allocates, before anything changes, all the storage that one more entry
// needs: a larger index when the current one would be more than three
// quarters full (the first is the map's own), a node block when there are
// no free nodes. On failure frees what it allocated and returns false.
bool TotalMap::ReserveStorage(void **index, uint32_t *indexCapacity,
                              NodeBlock **block) {
  *index = nullptr;
  *block = nullptr;
  *indexCapacity = indexCapacity_;
  if (static_cast<uint64_t>(entryCount_) + 1 > indexCapacity_ / 4 * 3) {
    *indexCapacity =
        indexCapacity_ == 0 ? kFirstIndexCapacity : indexCapacity_ * 2;
    *index = indexCapacity_ == 0 ? firstIndex_ : AllocateIndex(*indexCapacity);
    if (*index == nullptr) return false;
  }
  if (freeNodes_ == nullptr) {
    *block = static_cast<NodeBlock *>(
        Allocate(sizeof(NodeBlock) + sizeof(MapNode) * size_t(nodesPerBlock_)));
    if (*block == nullptr) {
      ReleaseIndex(*index);
      return false;
    }
  }
  return true;
}

// Frees an index that was allocated; the map's own first index, and null,
// are not.
void TotalMap::ReleaseIndex(void *index) {
  if (index != nullptr && index != firstIndex_) Release(index);
}

// Moves every node of the old index into `index` and frees the old one.
// The node pointers come first, then the hashes; every hash 0 is every
// slot empty, and only the hashes are cleared: a slot's node is read only
// when its hash is not 0. A move that passes more slots than chance gives
// stops the moving: the map takes the keyed hash, which places every node
// anew.
void TotalMap::InstallIndex(void *index, uint32_t capacity) {
  MapNode **oldNodes = indexNodes_;
  const uint32_t *oldHashes = indexHashes_;
  uint32_t oldCapacity = indexCapacity_;
  indexNodes_ = static_cast<MapNode **>(index);
  indexHashes_ = reinterpret_cast<uint32_t *>(indexNodes_ + capacity);
  indexCapacity_ = capacity;
  fastIndexHashes_ = keyed_ ? nullptr : indexHashes_;
  ClearIndexHashes();
  bool aimed = false;
  for (uint32_t i = 0; i < oldCapacity; i++) {
    if (oldHashes[i] == 0) continue;
    if (ProbeLooksAimed(AddToIndex(oldNodes[i]), 0) && !keyed_) {
      aimed = true;
      break;
    }
  }
  ReleaseIndex(oldNodes);
  if (aimed) TakeRandomKeyedHash();
}

// Every slot of the index empty: its hashes 0.
void TotalMap::ClearIndexHashes() {
  std::memset(indexHashes_, 0, sizeof(uint32_t) * indexCapacity_);
}

// Links the block at the head of the block chain; its nodes, from the
// first, are the free nodes now. Nothing is written into them until each
// is handed out, so a block costs no more memory traffic than its nodes'
// use.
void TotalMap::InstallBlock(NodeBlock *block) {
  block->nextBlock = blocks_;
  blocks_ = block;
  freeNodes_ = block->Nodes();
}

// Takes the first free node (there is one here), counts it, and moves the
// free nodes on to the one after it in its block, or to none past the
// block's last.
MapNode *TotalMap::TakeFreeNode() {
  MapNode *node = new (freeNodes_) MapNode;
  MapNode *blockEnd = blocks_->Nodes() + nodesPerBlock_;
  freeNodes_ = node + 1 != blockEnd ? node + 1 : nullptr;
  entryCount_++;
  node->key[0] = '\0';
  node->record = nullptr;
  return node;
}

// Places the node in the first free slot from its hash's and returns the
// number of slots passed.
uint32_t TotalMap::AddToIndex(MapNode *node) {
  uint32_t mask = indexCapacity_ - 1;
  uint32_t start = IndexStart(node->hash, indexCapacity_);
  uint32_t i = start;
  while (indexHashes_[i] != 0) i = (i + 1) & mask;
  indexHashes_[i] = node->hash;
  indexNodes_[i] = node;
  return (i - start) & mask;
}

// Every node handed out, newest first: the blocks from the newest, each
// from its last node in use back to its first. Called only on a map with
// entries.
template <typename Visit>
void TotalMap::ForEachNodeNewestFirst(Visit visit) const {
  uint32_t used = NodesUsedInNewestBlock();
  for (NodeBlock *block = blocks_; block != nullptr; block = block->nextBlock) {
    MapNode *nodes = block->Nodes();
    for (uint32_t i = used; i-- > 0;) visit(nodes[i]);
    used = static_cast<uint32_t>(nodesPerBlock_);
  }
}

// TakeKeyedHash with a key of the map's own from the system's random
// source.
KELVORAN_RARELY void TotalMap::TakeRandomKeyedHash() {
  TakeKeyedHash(RandomKey(this));
}

// From here on the index hashes with `sipKey`: every node's hash is made
// again and the node placed anew, in the index's own storage. The nodes
// come from their blocks, not from the index. Allocates nothing, so it
// cannot fail. The map is used by one call at a time and the key is its
// own, so nothing here is shared with another thread.
KELVORAN_RARELY void TotalMap::TakeKeyedHash(const SipKey &sipKey) {
  keyed_ = true;
  fastIndexHashes_ = nullptr;
  sipKey_ = sipKey;
  if (indexNodes_ != nullptr) ClearIndexHashes();
  if (entryCount_ == 0) return;
  ForEachNodeNewestFirst([this](MapNode &node) {
    node.hash = KeyedHash(sipKey_, node.key, BoundedLength(node.key));
    AddToIndex(&node);
  });
}

TotalRecord **TotalMap::InsertAbsent(const MapKey &key) {
  void *index;
  uint32_t indexCapacity;
  NodeBlock *block;
  if (!ReserveStorage(&index, &indexCapacity, &block)) return nullptr;
  if (index != nullptr) InstallIndex(index, indexCapacity);
  if (block != nullptr) InstallBlock(block);

  MapNode *node = TakeFreeNode();
  node->bucketIndex = HashCharacters(key.name, key.length) % kBucketCount;
  StoreKey(node, key);
  node->next = buckets_[node->bucketIndex];
  buckets_[node->bucketIndex] = node;
  chainLengths_[node->bucketIndex]++;
  node->hash = IndexHash(key);
  uint32_t passed = AddToIndex(node);
  if (ProbeLooksAimed(passed, 0) && !keyed_) TakeRandomKeyedHash();
  return &node->record;
}

MapPosition TotalMap::StartPosition() const {
  return entryCount_ > 0 ? BeforeStartMarker() : kEndMarker;
}

// The head of the first non-empty bucket from `bucket` on, or null.
MapNode *TotalMap::FirstNodeFrom(uint32_t bucket) const {
  for (; bucket < kBucketCount; bucket++)
    if (buckets_[bucket] != nullptr) return buckets_[bucket];
  return nullptr;
}

void TotalMap::NextEntry(MapPosition *position, const char **key,
                         TotalRecord **record) const {
  MapNode *current =
      *position == BeforeStartMarker() ? FirstNodeFrom(0) : *position;
  MapNode *following = current->next;
  if (following == nullptr) following = FirstNodeFrom(current->bucketIndex + 1);
  *position = following;
  *key = current->key;
  *record = current->record;
}

// Nodes are handed out from a block in address order, and a block is
// allocated only when the one before it is used up: every block but the
// newest is full. Called only on a map with entries.
uint32_t TotalMap::NodesUsedInNewestBlock() const {
  uint32_t perBlock = static_cast<uint32_t>(nodesPerBlock_);
  return entryCount_ - perBlock * ((entryCount_ - 1) / perBlock);
}

// A chain runs from the node inserted last to the first, so taking the
// nodes newest first meets the nodes of each bucket in chain order; and the
// places of a bucket begin after those of every bucket before it.
void TotalMap::VisitInMemoryOrder(EntryVisitor visit, void *context) const {
  if (entryCount_ == 0) return;
  uint32_t nextPlace[kBucketCount];
  uint32_t place = 0;
  for (uint32_t bucket = 0; bucket < kBucketCount; bucket++) {
    nextPlace[bucket] = place;
    place += chainLengths_[bucket];
  }
  // The visitor is captured by value, so that where a caller's visitor is
  // known the compiler can call it directly.
  ForEachNodeNewestFirst([visit, context, &nextPlace](const MapNode &node) {
    visit(context, nextPlace[node.bucketIndex]++, node.key, node.record);
  });
}

void TotalMap::ClearMap() {
  for (MapNode *&head : buckets_) head = nullptr;
  ReleaseIndex(indexNodes_);
  indexNodes_ = nullptr;
  indexHashes_ = nullptr;
  fastIndexHashes_ = nullptr;
  indexCapacity_ = 0;
  keyed_ = false;
  entryCount_ = 0;
  for (uint32_t &length : chainLengths_) length = 0;
  freeNodes_ = nullptr;
  while (blocks_ != nullptr) {
    NodeBlock *older = blocks_->nextBlock;
    Release(blocks_);
    blocks_ = older;
  }
}

}  // namespace kelvoran
