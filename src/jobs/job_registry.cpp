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
#include "jobs/thread_records.h"
#include "kelvoran.h"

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
// - A table exists exactly when a job is open; capacity is then a power of
//   two and gJobCount at most half of it. The last job's end frees it.
struct alignas(JobSlot) JobTable {
  uint32_t capacity;
  char padding[60];
};
constexpr size_t kTablePadding = 64;

JobSlot *SlotsOf(JobTable *table) {
  return reinterpret_cast<JobSlot *>(table + 1);
}

// The current table, null while no job is open. Starts and ends replace
// it under JobChangeLock; calls load it without a lock.
std::atomic<JobTable *> gTable{nullptr};
uint32_t gJobCount = 0;

// Odd while an end shifts slots of the table, when a probe could pass a
// slot on its way back and miss it, or read a slot half copied; a probe
// that saw it change, or odd, is made again. Starts only fill empty slots,
// which no probe can miss, and write no count.
std::atomic<uint32_t> gShifts{0};

constexpr uint32_t kFirstIndexCapacity = 16;

// A multiplicative mix, so that job numbers counted up from any base, or
// spaced by a power of two, spread over the slots.
uint32_t Mix(uint32_t jobNumber) {
  uint32_t h = jobNumber * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  return h;
}

// Atomic loads and stores of a slot's fields (the compiler's atomic
// built-ins, on plain fields, so that a new table is zeroed as a whole).
// Relaxed suffices for most: what orders them is the table's publication
// (release), gShifts (around the shifts of an end) and the host's order of
// each job's own calls.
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
  uint32_t mask = table->capacity - 1;
  uint32_t i = Mix(jobNumber) & mask;
  for (;;) {
    JobSlot slot = LoadSlot(slots[i]);
    if (slot.entry == nullptr || slot.jobNumber == jobNumber) return i;
    i = (i + 1) & mask;
  }
}

// Writes the slot, the entry last: a probe of another job that sees the
// entry sees the whole slot (release), and one that does not sees an empty
// slot, which a probe of another job cannot need.
void FillSlot(JobSlot &slot, const JobSlot &from) {
  Store(slot.jobNumber, from.jobNumber, __ATOMIC_RELAXED);
  Store(slot.state, from.state, __ATOMIC_RELAXED);
  Store(slot.entry, from.entry, __ATOMIC_RELEASE);
}

void PlaceInIndex(JobTable *table, JobEntry *entry) {
  FillSlot(SlotsOf(table)[ProbeSlot(table, entry->jobNumber)],
           JobSlot{entry->jobNumber, entry, entry->state});
}

// After the entry's state was made or freed: its copy in the index
// follows. Only calls of the entry's own job read it, and none overlaps a
// start or end of it.
void RefreshState(JobEntry *entry) {
  JobTable *table = gTable.load(std::memory_order_relaxed);
  if (table == nullptr) return;
  JobSlot &slot = SlotsOf(table)[ProbeSlot(table, entry->jobNumber)];
  if (Load(slot.entry, __ATOMIC_RELAXED) == entry)
    Store(slot.state, entry->state, __ATOMIC_RELAXED);
}

// Frees a table that has been replaced, once no probe can be inside it: a
// probe marks itself in its thread's record before it loads the table and
// clears the mark after its last read of it, and the table was replaced
// before the marks are read, so a probe marked later loads the new table
// and one marked earlier is waited for (WaitForProbes). Probes never wait
// for a start or an end, and take a few hundred instructions, so the wait
// is short.
void RetireTable(JobTable *table) {
  if (table == nullptr) return;
  WaitForProbes();
  Release(table);
}

void Publish(JobTable *table) {
  // Release: a probe that loads the new table sees its slots. The order
  // against the probes' marks is WaitForProbes's barrier.
  gTable.store(table, std::memory_order_release);
}

JobTable *AllocateTable(uint32_t capacity) {
  size_t bytes =
      sizeof(JobTable) + sizeof(JobSlot) * size_t(capacity) + kTablePadding;
  auto *table = static_cast<JobTable *>(Allocate(bytes));
  if (table == nullptr) return nullptr;
  std::memset(static_cast<void *>(table), 0, bytes);
  table->capacity = capacity;
  return table;
}

// Makes room for one more job: the first table, or one of twice the
// capacity when the current one would be more than half full, holding the
// old slots. False when that table cannot be allocated: the index is then
// unchanged.
bool ReserveIndexSlot() {
  JobTable *old = gTable.load(std::memory_order_relaxed);
  uint32_t oldCapacity = old == nullptr ? 0 : old->capacity;
  if (uint64_t{gJobCount} + 1 <= oldCapacity / 2) return true;
  uint64_t capacity =
      oldCapacity == 0 ? kFirstIndexCapacity : uint64_t{oldCapacity} * 2;
  if (capacity > UINT32_MAX ||
      capacity >
          (SIZE_MAX - sizeof(JobTable) - kTablePadding) / sizeof(JobSlot))
    return false;
  JobTable *table = AllocateTable(uint32_t(capacity));
  if (table == nullptr) return false;
  for (uint32_t i = 0; i < oldCapacity; i++) {
    JobSlot slot = LoadSlot(SlotsOf(old)[i]);
    if (slot.entry != nullptr)
      FillSlot(SlotsOf(table)[ProbeSlot(table, slot.jobNumber)], slot);
  }
  Publish(table);
  RetireTable(old);
  return true;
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
  uint32_t mask = table->capacity - 1;
  uint32_t shifts = gShifts.load(std::memory_order_relaxed);
  gShifts.store(shifts + 1, std::memory_order_relaxed);
  // Release fence: a probe that reads any slot written below also reads
  // the odd count (its acquire fence before it reads the count again).
  std::atomic_thread_fence(std::memory_order_release);
  uint32_t hole = ProbeSlot(table, jobNumber);
  for (uint32_t j = (hole + 1) & mask;; j = (j + 1) & mask) {
    JobSlot next = LoadSlot(slots[j]);
    if (next.entry == nullptr) break;
    if (CyclicallyWithin(hole, Mix(next.jobNumber) & mask, j)) continue;
    FillSlot(slots[hole], next);
    hole = j;
  }
  Store(slots[hole].entry, static_cast<JobEntry *>(nullptr), __ATOMIC_RELAXED);
  // Release: a probe that reads the even count reads the slots as left.
  gShifts.store(shifts + 2, std::memory_order_release);
  if (--gJobCount == 0) {
    Publish(nullptr);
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

// The entry and state of the number in `table` (null: none open), both
// null when the number is not open; either may be wrong while an end
// shifts slots, which FindInIndex checks.
FoundJob ProbeTable(JobTable *table, uint32_t jobNumber, uint32_t mix) {
  if (table == nullptr) return {nullptr, nullptr};
  const JobSlot *slots = SlotsOf(table);
  uint32_t mask = table->capacity - 1;
  for (uint32_t i = mix & mask;; i = (i + 1) & mask) {
    // Acquire: a slot's entry is stored last, so its other fields as
    // written before it are seen with it.
    JobEntry *entry = Load(slots[i].entry, __ATOMIC_ACQUIRE);
    if (entry == nullptr) return {nullptr, nullptr};
    if (Load(slots[i].jobNumber, __ATOMIC_RELAXED) == jobNumber)
      return {entry, Load(slots[i].state, __ATOMIC_RELAXED)};
  }
}

// A probe of the index, without a lock and without a locked instruction,
// marked in the thread's record (see WaitForProbes), and made again while
// an end shifted slots under it.
FoundJob FindInIndex(ThreadRecord *record, uint32_t jobNumber) {
  uint32_t mix = Mix(jobNumber);
  BeginProbe(record);
  FoundJob found;
  uint32_t shifts;
  do {
    // Acquire: the slots read below are at least as new as the shifts
    // that this count ends.
    shifts = gShifts.load(std::memory_order_acquire);
    // Acquire: the slots of the table as published.
    found = ProbeTable(gTable.load(std::memory_order_acquire), jobNumber, mix);
    // Acquire fence: when a slot read above was written by a shift, the
    // count read below is the odd one written before it, or later.
    std::atomic_thread_fence(std::memory_order_acquire);
  } while ((shifts & 1) != 0 ||
           gShifts.load(std::memory_order_relaxed) != shifts);
  EndProbe(record);
  return found;
}

// Keeps what a probe found as the thread's copy, in the thread's own
// record, which the thread takes at its first find.
void KeepCopy(ThreadRecord *record, uint32_t jobNumber, FoundJob found) {
  if (IsSharedRecord(record)) {
    record = ClaimRecord(record);
    if (IsSharedRecord(record)) return;
  }
  record->jobNumber.store(jobNumber, std::memory_order_relaxed);
  record->state.store(found.state, std::memory_order_relaxed);
  record->entry.store(found.entry, std::memory_order_relaxed);
}

}  // namespace

// The thread's copy first (see ThreadRecord for why it names an open job
// when it is not empty), then the index. Relaxed loads of the copy: only
// this thread fills it, and the end that empties it is ordered before this
// call by the host.
FoundJob FindJobAndState(uint32_t jobNumber) {
  ThreadRecord *record = ThisThreadsRecord();
  if (record->jobNumber.load(std::memory_order_relaxed) == jobNumber) {
    JobEntry *entry = record->entry.load(std::memory_order_relaxed);
    if (entry != nullptr)
      return {entry, record->state.load(std::memory_order_relaxed)};
  }
  FoundJob found = FindInIndex(record, jobNumber);
  if (found.entry != nullptr) KeepCopy(record, jobNumber, found);
  return found;
}

JobEntry *FindJob(uint32_t jobNumber) {
  return FindJobAndState(jobNumber).entry;
}

uint32_t JobIndexCapacity() {
  JobTable *table = gTable.load(std::memory_order_acquire);
  return table == nullptr ? 0 : table->capacity;
}

void CreateJobState(JobEntry *entry) {
  if (entry == nullptr || entry->state != nullptr) return;
  void *memory = Allocate(sizeof(JobState));
  if (memory == nullptr) return;
  entry->state = new (memory) JobState;
  RefreshState(entry);
}

void DestroyJobState(JobEntry *entry) {
  if (entry == nullptr || entry->state == nullptr) return;
  JobState *state = entry->state;
  FreeTotals(state->totals);
  FreeSnapshots(state->snapshots);
  state->~JobState();
  Release(state);
  entry->state = nullptr;
  RefreshState(entry);
}

}  // namespace kelvoran

using namespace kelvoran;

extern "C" {

// The entry first, then the index's room for it: when either cannot be
// allocated the job stays not open and nothing has changed. Then the
// state, whose failure leaves the job open without state.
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
  entry->state = nullptr;
  LinkAsNewest(entry);
  PlaceInIndex(gTable.load(std::memory_order_relaxed), entry);
  gJobCount++;
  CreateJobState(entry);
}

// Every thread's copy of the job's slot is emptied before its entry is
// freed. No probe of another job reads the entry.
KELVORAN_EXPORT void KELVORAN_CALL UFEndJob(uint32_t jobNumber) {
  JobChangeLock lock;
  JobEntry *entry = FindJob(jobNumber);
  if (entry == nullptr) return;
  ForgetCopiesOf(jobNumber);
  DestroyJobState(entry);
  RemoveFromIndex(jobNumber);
  Unlink(entry);
  Release(entry);
}

}  // extern "C"
