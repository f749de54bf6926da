// The job list, the job index beside it, each job's state, and the job
// start and end exports. Starts and ends run one at a time under
// JobChangeLock; the lookups of every other call take no lock, and may run
// beside them on other threads (docs/architecture.md, "Threads", says why
// that is sound).
#include "jobs/job_registry.h"

#include <atomic>
#include <cstring>
#include <new>

#include "host/memory.h"
#include "jobs/job_lock.h"
#include "jobs/job_registry_testing.h"
#include "jobs/thread_records.h"
#include "kelvoran.h"
#include "support/random_key.h"

namespace kelvoran {

namespace {

// The newest open job; null when none is open. Read and written only by
// job starts and ends, under JobChangeLock.
JobEntry *gNewestJob = nullptr;

// One slot of the job index: an open job's number, its entry and the
// entry's state (kept beside it, so that a call finds its job's state
// without reading the entry), or an empty slot (entry null). Starts and
// ends write slots while calls of other jobs read them, so every access to
// a slot's fields after the table is published is atomic (Load, Store).
struct JobSlot {
  uint32_t jobNumber;
  JobEntry *entry;
  JobState *state;
};

// The job index: an open-addressing table with linear probing from each
// open job's number to its entry, beside the list. One allocation: this
// header, `capacity` slots and a cache line of padding. The slots are
// written by every start and end, on any thread; the header's padding and
// the tail keep them off the cache lines of the memory allocated beside the
// table, which may be some job's own.
//
// Invariants:
// - Every entry of the list has exactly one slot, and no other slot is in
//   use; gJobCount is the number of entries. A slot's state is its entry's.
// - An entry's slot lies on the run of used slots that begins at its
//   number's start slot, with no empty slot between: a probe from the start
//   slot meets it before an empty one. Removal shifts the slots after it
//   back to keep this, so the table needs no deletion markers.
// - An allocated table exists exactly when a job is open; its capacity is
//   then a power of two, mask is one less and startShift is 32 less its
//   log2, and gJobCount is at most half of it. The last job's end frees
//   it. While no job is open, the empty table stands in.
// - key gives the start slots (StartSlot). It is kUnkeyed unless a start
//   found the numbers crowding one run of slots: then it is a random one,
//   kept by the larger tables that follow until the last job's end frees
//   the index. Under any key no start leaves its slot on a run longer than
//   kLongestChanceRun, and no copy into a larger table makes one (CopySlots,
//   but for the last of kRandomKeyTries random keys in a row), so that
//   runs stay near that length and no probe, shift or copy passes many
//   more: a start or copy that would take a longer one takes a new random
//   key instead, unless that table cannot be allocated, when the run stays
//   until a later start that meets it tries again.
//
// shiftCount is odd while an end shifts slots of the table, when a probe
// could pass a slot on its way back and miss it, or read a slot half
// copied; a probe that began while it was odd, or saw it change, is made
// again. Starts only
// fill empty slots, which no probe can miss, and write no count; a table
// replaced by a larger one is no longer written at all, so that a probe
// inside it needs only its own count.
// How a table turns a number into its start slot (StartSlot).
struct SlotKey {
  uint64_t multiplier;
  uint32_t mixer;
};

struct JobTable {
  SlotKey key;
  uint32_t shiftCount;
  uint32_t mask;
  uint32_t startShift;
  char padding[64 - sizeof(SlotKey) - 3 * sizeof(uint32_t)];
};
static_assert(sizeof(JobTable) == 64, "the header fills one cache line");
static_assert(alignof(JobTable) >= alignof(JobSlot) &&
                  sizeof(JobTable) % alignof(JobSlot) == 0,
              "the slots after the header are aligned");
constexpr size_t kTablePadding = 64;

// The start slots of an index that no one has aimed at: 2^32 over the
// golden ratio in the high half, so that the slot is the high bits of the
// 32-bit product, and no mixer (see StartSlot).
constexpr uint64_t kUnkeyedMultiplier = uint64_t{0x9E3779B9u} << 32;
constexpr SlotKey kUnkeyed = {kUnkeyedMultiplier, 0};

// More used slots in one run than chance gives an index at most half full
// practically ever (about e^-24 for one run of slots placed at random):
// numbers chosen to crowd the start slots, or spaced so that the unkeyed
// multiplier maps many of them to few slots.
constexpr uint32_t kLongestChanceRun = 128;

JobSlot *SlotsOf(JobTable *table) {
  return reinterpret_cast<JobSlot *>(table + 1);
}
const JobSlot *SlotsOf(const JobTable *table) {
  return reinterpret_cast<const JobSlot *>(table + 1);
}

// The table while no job is open: two empty slots, never written, so that
// a probe needs no check for a missing table.
struct EmptyTable {
  JobTable header;
  JobSlot slots[2];
};
EmptyTable gEmptyTable = {{kUnkeyed, 0, 1, 31, {}}, {}};

JobTable *TheEmptyTable() { return &gEmptyTable.header; }

// The current table, the empty one while no job is open. Starts and ends
// replace it under JobChangeLock; calls load it without a lock.
std::atomic<JobTable *> gTable{&gEmptyTable.header};
uint32_t gJobCount = 0;

constexpr uint32_t kFirstIndexLog2 = 4;  // 16 slots

uint32_t CapacityOf(const JobTable *table) { return table->mask + 1; }

// The slot where the probe of a number starts: the number's bits flipped
// by the mixer, then the high bits of the high half of their 64-bit
// product with the multiplier. Unkeyed, that is the 32-bit product with
// 2^32 over the golden ratio, so that job numbers counted up from any base
// spread over the slots (the high bits of consecutive multiples keep
// apart). A random multiplier (odd, 64 bits) makes the slots of any two
// numbers meet with a chance of about one in the capacity (multiply-shift
// hashing), which numbers chosen without knowing it cannot raise; the
// random mixer keeps numbers in arithmetic progression (as aimed numbers
// are) from staying one after the product, where a multiplier near a
// fraction of small denominator would gather them in a few places.
uint32_t StartSlot(const JobTable *table, uint32_t jobNumber) {
  return uint32_t((jobNumber ^ table->key.mixer) * table->key.multiplier >>
                  32) >>
         table->startShift;
}

bool IsKeyed(const JobTable *table) {
  return table->key.multiplier != kUnkeyedMultiplier;
}

// Atomic loads and stores of a slot's fields (the compiler's atomic
// built-ins, on plain fields, so that a new table is zeroed as a whole).
// Relaxed suffices for most: what orders them is the table's publication
// (release), the table's shiftCount (around the shifts of an end) and the
// host's order of each job's own calls.
template <typename T>
T Load(const T &field, int order) {
  return __atomic_load_n(&field, order);
}
template <typename T>
void Store(T &field, T value, int order) {
  __atomic_store_n(&field, value, order);
}

// A slot as starts and ends read it: they alone write slots, under
// JobChangeLock, so relaxed loads see their own last writes.
JobSlot LoadSlot(const JobSlot &slot) {
  return JobSlot{Load(slot.jobNumber, __ATOMIC_RELAXED),
                 Load(slot.entry, __ATOMIC_RELAXED),
                 Load(slot.state, __ATOMIC_RELAXED)};
}

// The slot of an open job's number, or of the empty slot where its probe
// ends. Called only by starts and ends, on the current table or a new one.
uint32_t ProbeSlot(JobTable *table, uint32_t jobNumber) {
  JobSlot *slots = SlotsOf(table);
  uint32_t mask = table->mask;
  uint32_t i = StartSlot(table, jobNumber);
  for (;;) {
    JobSlot slot = LoadSlot(slots[i]);
    if (slot.entry == nullptr || slot.jobNumber == jobNumber) return i;
    i = (i + 1) & mask;
  }
}

// Writes the slot, the entry last: a probe of another job that sees the
// entry sees the whole slot (release), and one that does not sees an empty
// slot, which a probe of another job cannot need. No test shows this
// release (or ProbeTable's acquire) made relaxed: every field of a slot is
// an atomic, whose reordering ThreadSanitizer does not model, and x86
// keeps stores in order and loads in order; the argument is the check.
void FillSlot(JobSlot &slot, const JobSlot &from) {
  Store(slot.jobNumber, from.jobNumber, __ATOMIC_RELAXED);
  Store(slot.state, from.state, __ATOMIC_RELAXED);
  Store(slot.entry, from.entry, __ATOMIC_RELEASE);
}

// The used slots of the run that holds slot i, counted up to one past
// kLongestChanceRun.
uint32_t RunAround(const JobTable *table, uint32_t i) {
  const JobSlot *slots = SlotsOf(table);
  uint32_t mask = table->mask, run = 1;
  for (uint32_t j = (i - 1) & mask;
       run <= kLongestChanceRun && Load(slots[j].entry, __ATOMIC_RELAXED);
       j = (j - 1) & mask)
    run++;
  for (uint32_t j = (i + 1) & mask;
       run <= kLongestChanceRun && Load(slots[j].entry, __ATOMIC_RELAXED);
       j = (j + 1) & mask)
    run++;
  return run;
}

// Places the slot; true when it now lies on a run longer than chance
// gives, which no table keeps: the index then takes a new random key.
bool PlaceSlot(JobTable *table, const JobSlot &slot) {
  uint32_t i = ProbeSlot(table, slot.jobNumber);
  FillSlot(SlotsOf(table)[i], slot);
  return RunAround(table, i) > kLongestChanceRun;
}

// Frees a table that has been replaced, once no probe can be inside it: a
// probe marks itself in its thread's record before it loads the table and
// clears the mark after its last read of it, and the table was replaced
// before the marks are read, so a probe marked later loads the new table
// and one marked earlier is waited for (WaitForProbes). Probes never wait
// for a start or an end, and take a few hundred instructions, so the wait
// is short.
void RetireTable(JobTable *table) {
  if (table == TheEmptyTable()) return;
  WaitForProbes();
  Release(table);
}

void Publish(JobTable *table) {
  // Release: a probe that loads the new table sees its slots. The order
  // against the probes' marks is WaitForProbes's barrier.
  gTable.store(table, std::memory_order_release);
}

size_t TableBytes(uint32_t capacity) {
  return sizeof(JobTable) + sizeof(JobSlot) * size_t(capacity) + kTablePadding;
}

// Empties every slot of a table that is not yet published.
void EmptySlots(JobTable *table) {
  std::memset(static_cast<void *>(SlotsOf(table)), 0,
              sizeof(JobSlot) * size_t(CapacityOf(table)));
}

// A table of 2^log2 empty slots under the key; null when it cannot be
// allocated.
JobTable *AllocateTable(uint32_t log2, SlotKey key) {
  uint32_t capacity = uint32_t{1} << log2;
  auto *table = static_cast<JobTable *>(Allocate(TableBytes(capacity)));
  if (table == nullptr) return nullptr;
  std::memset(static_cast<void *>(table), 0, TableBytes(capacity));
  table->key = key;
  table->mask = capacity - 1;
  table->startShift = 32 - log2;
  return table;
}

// A random key; the multiplier odd, so that it maps the numbers one to one.
SlotKey RandomSlotKey(const JobTable *salt) {
  SipKey random = RandomKey(salt);
  return SlotKey{random.k0 | 1, uint32_t(random.k1)};
}

// The longest run of used slots in a table, around its end too: one walk
// of the capacity from an empty slot, which a table at most half full has.
uint32_t LongestRunOf(const JobTable *table) {
  const JobSlot *slots = SlotsOf(table);
  uint32_t mask = table->mask, empty = 0;
  while (Load(slots[empty].entry, __ATOMIC_RELAXED) != nullptr) empty++;
  uint32_t longest = 0, run = 0;
  for (uint32_t k = 1; k <= mask; k++) {
    bool used = Load(slots[(empty + k) & mask].entry, __ATOMIC_RELAXED);
    run = used ? run + 1 : 0;
    longest = run > longest ? run : longest;
  }
  return longest;
}

// Copies every used slot of `from` into the empty, unpublished `table`.
// When `refuseCrowding` is set, false if the table would hold a run of
// used slots longer than a run of chance: at once when a probe passes
// more (numbers aimed at the key, whose copy would otherwise take time
// quadratic in their count), else after the copy, by one walk of the
// table that costs no more than the copy did (numbers that each start in
// a slot of their own can still lie side by side in one run, which every
// probe of a number that is not open, and every start that lands on it,
// then passes). The table is then filled only partly, or crowded.
bool CopySlots(JobTable *table, const JobTable *from, bool refuseCrowding) {
  for (uint32_t i = 0; i < CapacityOf(from); i++) {
    JobSlot slot = LoadSlot(SlotsOf(from)[i]);
    if (slot.entry == nullptr) continue;
    uint32_t k = ProbeSlot(table, slot.jobNumber);
    FillSlot(SlotsOf(table)[k], slot);
    uint32_t passed = (k - StartSlot(table, slot.jobNumber)) & table->mask;
    if (refuseCrowding && passed > kLongestChanceRun) return false;
  }
  return !refuseCrowding || LongestRunOf(table) <= kLongestChanceRun;
}

// How many random keys a copy that crowds its table tries before it keeps
// the last one whole. The unkeyed multiplier crowds numbers aimed at it; a
// random one crowds even consecutive numbers for a few keys in a thousand
// (a multiplier near a fraction of small denominator gathers them in a few
// runs), so that three in a row practically never do.
constexpr int kRandomKeyTries = 3;

// Replaces the current table by one of 2^log2 slots that holds all of
// its slots, under the key, or under a random one when the slots would
// crowd the table under the key; the old table is freed once no probe is
// inside it. False when the new table cannot be allocated: the index is
// then unchanged.
bool ReplaceTable(uint32_t log2, SlotKey key) {
  JobTable *old = gTable.load(std::memory_order_relaxed);
  JobTable *table = AllocateTable(log2, key);
  if (table == nullptr) return false;
  for (int tries = 0; !CopySlots(table, old, tries < kRandomKeyTries);
       tries++) {
    EmptySlots(table);
    table->key = RandomSlotKey(table);
  }
  Publish(table);
  RetireTable(old);
  return true;
}

uint32_t Log2Of(const JobTable *table) { return 32 - table->startShift; }

// Makes room for one more job: the first table, or one of twice the
// capacity when the current one would be more than half full, holding the
// old slots. False when that table cannot be allocated: the index is then
// unchanged.
bool ReserveIndexSlot() {
  JobTable *old = gTable.load(std::memory_order_relaxed);
  bool first = old == TheEmptyTable();
  uint32_t oldCapacity = first ? 0 : CapacityOf(old);
  if (uint64_t{gJobCount} + 1 <= oldCapacity / 2) return true;
  uint32_t log2 = first ? kFirstIndexLog2 : Log2Of(old) + 1;
  if (log2 > 31 ||
      (uint64_t{1} << log2) >
          (SIZE_MAX - sizeof(JobTable) - kTablePadding) / sizeof(JobSlot))
    return false;
  return ReplaceTable(log2, old->key);
}

// Places a new job's entry in the index, room for it reserved. A slot that
// lands on a run longer than chance gives makes the index take a random
// key (in a new table of the same capacity); when that table cannot be
// allocated the index stays as it is, and the next start that lands on the
// run tries again.
void PlaceInIndex(JobEntry *entry) {
  JobTable *table = gTable.load(std::memory_order_relaxed);
  if (PlaceSlot(table, JobSlot{entry->jobNumber, entry, entry->state}))
    ReplaceTable(Log2Of(table), RandomSlotKey(table));
}

// True when slot `k` lies cyclically in (from, to]: a slot that starts its
// probe there may not move back to `from`.
bool CyclicallyWithin(uint32_t from, uint32_t k, uint32_t to) {
  return from <= to ? (from < k && k <= to) : (from < k || k <= to);
}

// Empties the slot of an open job and shifts back the slots after it that
// may move, so that every probe still finds its entry. The last job's
// removal frees the table.
void RemoveFromIndex(uint32_t jobNumber) {
  JobTable *table = gTable.load(std::memory_order_relaxed);
  JobSlot *slots = SlotsOf(table);
  uint32_t mask = table->mask;
  uint32_t shifts = Load(table->shiftCount, __ATOMIC_RELAXED);
  Store(table->shiftCount, shifts + 1, __ATOMIC_RELAXED);
  // Release fence: a probe that reads any slot written below also reads
  // the odd count (its acquire fence before it reads the count again).
  std::atomic_thread_fence(std::memory_order_release);
  uint32_t hole = ProbeSlot(table, jobNumber);
  for (uint32_t j = (hole + 1) & mask;; j = (j + 1) & mask) {
    JobSlot next = LoadSlot(slots[j]);
    if (next.entry == nullptr) break;
    if (CyclicallyWithin(hole, StartSlot(table, next.jobNumber), j)) continue;
    FillSlot(slots[hole], next);
    hole = j;
  }
  Store(slots[hole].entry, static_cast<JobEntry *>(nullptr), __ATOMIC_RELAXED);
  // Release: a probe that reads the even count reads the slots as left.
  // As in FillSlot, no test can show this order or the probes' acquires
  // weakened (atomics alone, and x86 keeps stores and loads in order).
  Store(table->shiftCount, shifts + 2, __ATOMIC_RELEASE);
  if (--gJobCount == 0) {
    Publish(TheEmptyTable());
    RetireTable(table);
  }
}

void LinkAsNewest(JobEntry *entry) {
  entry->prev = nullptr;
  entry->next = gNewestJob;
  if (gNewestJob != nullptr) gNewestJob->prev = entry;
  gNewestJob = entry;
}

void Unlink(JobEntry *entry) {
  if (entry->prev != nullptr)
    entry->prev->next = entry->next;
  else
    gNewestJob = entry->next;
  if (entry->next != nullptr) entry->next->prev = entry->prev;
}

// A new job's empty state; null when it cannot be allocated.
JobState *MakeJobState() {
  void *memory = Allocate(sizeof(JobState));
  return memory == nullptr ? nullptr : new (memory) JobState;
}

// Frees every TotalRecord as the walk hands it out.
void FreeTotals(TotalMap &totals) {
  MapPosition position = totals.StartPosition();
  while (position != kEndMarker) {
    const char *key;
    TotalRecord *record;
    totals.NextEntry(&position, &key, &record);
    Release(record);
  }
  totals.ClearMap();
}

void FreeSnapshots(SnapshotList &snapshots) {
  for (int32_t i = 0; i < snapshots.size(); i++) Release(snapshots.at(i));
  snapshots.Resize(0, -1);
}

// Frees an ended job's state and all it owns, from the leaves up; nothing
// for a job open without state.
void FreeJobState(JobState *state) {
  if (state == nullptr) return;
  FreeTotals(state->totals);
  FreeSnapshots(state->snapshots);
  state->~JobState();
  Release(state);
}

// The entry and state of the number in the table, both null when the
// number is not open; either may be wrong while an end shifts slots, which
// ShiftedSince tells. Always inline: a call would return the pair through
// memory.
[[gnu::always_inline]] inline FoundJob ProbeTable(const JobTable *table,
                                                  uint32_t jobNumber) {
  const JobSlot *slots = SlotsOf(table);
  uint32_t i = StartSlot(table, jobNumber);
  for (;;) {
    // Acquire: a slot's entry is stored last, so its other fields as
    // written before it are seen with it.
    JobEntry *entry = Load(slots[i].entry, __ATOMIC_ACQUIRE);
    if (entry == nullptr) return {nullptr, nullptr};
    if (Load(slots[i].jobNumber, __ATOMIC_RELAXED) == jobNumber) [[likely]]
      return {entry, Load(slots[i].state, __ATOMIC_RELAXED)};
    i = (i + 1) & table->mask;
  }
}

// The table a probe starts from. Acquire: its slots as published. It
// holds the job if the job is open: its start, which the host ordered
// before this call, placed it in the table it published, and a larger
// table that replaces one takes all its slots.
const JobTable *TableToProbe() {
  return gTable.load(std::memory_order_acquire);
}

// The table's count before a probe, made even: an odd count (an end
// shifting now) then never equals the count after the probe. Acquire: the
// slots read after it are at least as new as the shifts that this count
// ends.
uint32_t ShiftsBefore(const JobTable *table) {
  return Load(table->shiftCount, __ATOMIC_ACQUIRE) & ~uint32_t{1};
}

// True when an end was shifting slots of the table when the probe began,
// or has shifted some since. Acquire fence: when a slot read by the probe
// was written by a shift, the count read here is the odd one written
// before it, or later.
bool ShiftedSince(const JobTable *table, uint32_t shifts) {
  std::atomic_thread_fence(std::memory_order_acquire);
  return Load(table->shiftCount, __ATOMIC_RELAXED) != shifts;
}

// A probe made again until no end shifted slots under it. The caller
// marks it in its thread's record (see WaitForProbes).
FoundJob ProbeUntilSettled(uint32_t jobNumber) {
  const JobTable *table = TableToProbe();
  for (;;) {
    uint32_t shifts = ShiftsBefore(table);
    FoundJob found = ProbeTable(table, jobNumber);
    if (!ShiftedSince(table, shifts)) return found;
  }
}

// Keeps what a probe found as a copy in the thread's own record (see
// FindAndKeepCopy); a probe that found nothing leaves it empty.
void KeepCopy(ThreadRecord *record, uint32_t jobNumber, FoundJob found) {
  if (kKeepsRecentCopies)
    FillRecentCopy(record, jobNumber, found.entry, found.state);
  else
    FillLastCopy(record, jobNumber, found.entry, found.state);
}

// FindAndKeepCopy after an end shifted slots under its probe, whose mark
// is still set. Out of line: rare.
[[gnu::noinline]] JobEntry *FindAndKeepCopyAfterShifts(ThreadRecord *record,
                                                       uint32_t jobNumber) {
  FoundJob found = ProbeUntilSettled(jobNumber);
  ClearProbeMark(record);
  KeepCopy(record, jobNumber, found);
  return found.entry;
}

}  // namespace

// One probe, without a lock and without a locked instruction; made again
// out of line in the rare case that an end shifted slots under it.
JobEntry *FindAndKeepCopy(ThreadRecord *record, uint32_t jobNumber) {
  MarkProbe(record);
  const JobTable *table = TableToProbe();
  uint32_t shifts = ShiftsBefore(table);
  FoundJob found = ProbeTable(table, jobNumber);
  if (ShiftedSince(table, shifts)) [[unlikely]]
    return FindAndKeepCopyAfterShifts(record, jobNumber);
  ClearProbeMark(record);
  KeepCopy(record, jobNumber, found);
  return found.entry;
}

// The shared record before the thread's first find (which then takes a
// record of its own), a thread beyond the pool, or a system without the
// barrier.
JobEntry *FindWithFencedMark(ThreadRecord *record, uint32_t jobNumber) {
  MarkFencedProbe(record);
  FoundJob found = ProbeUntilSettled(jobNumber);
  ClearFencedProbeMark(record);
  if (found.entry == nullptr) return nullptr;
  if (IsSharedRecord(record)) record = ClaimRecord(record);
  if (!IsSharedRecord(record)) KeepCopy(record, jobNumber, found);
  return found.entry;
}

JobEntry *FindJob(uint32_t jobNumber) {
  return FindJobAndState(jobNumber).entry;
}

uint32_t JobIndexStartSlot(uint32_t jobNumber) {
  return StartSlot(gTable.load(std::memory_order_acquire), jobNumber);
}

uint32_t JobIndexCapacity() {
  JobTable *table = gTable.load(std::memory_order_acquire);
  return table == TheEmptyTable() ? 0 : CapacityOf(table);
}

bool JobIndexIsKeyed() {
  return IsKeyed(gTable.load(std::memory_order_acquire));
}

uint64_t JobIndexSlotsPassed() {
  const JobTable *table = gTable.load(std::memory_order_acquire);
  const JobSlot *slots = SlotsOf(table);
  uint64_t passed = 0;
  for (uint32_t i = 0; i < CapacityOf(table); i++)
    if (Load(slots[i].entry, __ATOMIC_RELAXED) != nullptr)
      passed +=
          (i - StartSlot(table, Load(slots[i].jobNumber, __ATOMIC_RELAXED))) &
          table->mask;
  return passed;
}

uint32_t JobIndexLongestRun() {
  return LongestRunOf(gTable.load(std::memory_order_acquire));
}

bool JobIndexReplaceUnderKey(uint64_t multiplier, uint32_t mixer) {
  JobChangeLock lock;
  JobTable *table = gTable.load(std::memory_order_relaxed);
  if (table == TheEmptyTable()) return false;
  return ReplaceTable(Log2Of(table), SlotKey{multiplier | 1, mixer});
}

}  // namespace kelvoran

using namespace kelvoran;

extern "C" {

// The entry first, then the index's room for it: when either cannot be
// allocated the job stays not open and nothing has changed. Then the
// state, whose failure leaves the job open without state. A job's state is
// set here, before the job can be found, and freed by its end, after it
// can no longer be: it never changes while the entry, its slot and the
// threads' copies hold it.
KELVORAN_EXPORT void KELVORAN_CALL UFStartJob(uint32_t jobNumber) {
  JobChangeLock lock;
  PrepareProbeBarrier();
  if (FindJob(jobNumber) != nullptr) return;
  JobEntry *entry = static_cast<JobEntry *>(Allocate(sizeof(JobEntry)));
  if (entry == nullptr) return;
  if (!ReserveIndexSlot()) {
    Release(entry);
    return;
  }
  entry->jobNumber = jobNumber;
  entry->state = MakeJobState();
  LinkAsNewest(entry);
  PlaceInIndex(entry);
  gJobCount++;
}

// Every thread's copy of the job's slot is emptied, and the slot removed,
// before the state and the entry are freed. No probe of another job reads
// the entry.
KELVORAN_EXPORT void KELVORAN_CALL UFEndJob(uint32_t jobNumber) {
  JobChangeLock lock;
  JobEntry *entry = FindJob(jobNumber);
  if (entry == nullptr) return;
  ForgetCopiesOf(jobNumber, entry);
  RemoveFromIndex(jobNumber);
  Unlink(entry);
  FreeJobState(entry->state);
  Release(entry);
}

}  // extern "C"
