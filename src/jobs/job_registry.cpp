// The job list, the job index beside it, each job's state, and the job
// start and end exports. Starts and ends run one at a time under
// JobChangeLock; the lookups of every other call take no lock, and may run
// beside them on other threads (docs/architecture.md, "Threads", says why
// that is sound).
#include "jobs/job_registry.h"

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

#include "host/memory.h"
#include "jobs/job_lock.h"
#include "jobs/thread_records.h"
#include "kelvoran.h"

namespace kelvoran {

namespace {

// The newest open job; null when none is open. Read and written only by
// job starts and ends, under JobChangeLock.
JobEntry *gNewestJob = nullptr;

// One slot of the job index: an open job's number and its entry, or an
// empty slot (entry null). Starts and ends write slots while calls of
// other jobs read them, so every access to a slot's fields after the
// table is published is atomic (LoadField, StoreField).
struct JobSlot {
  uint32_t jobNumber;
  JobEntry *entry;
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
//   use; gJobCount is the number of entries.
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

// Relaxed loads and stores of a slot's fields suffice for their values:
// what orders them is the table's publication (release), gShifts (around
// the shifts of an end) and the host's order of each job's own calls.
// Where the C++ library lacks std::atomic_ref (Emscripten's), the
// compiler's own atomic operations on the field do the same, in the same
// orders (std::memory_order's values are the compiler's).
template <typename T>
T LoadField(T &field, std::memory_order order) {
#if defined(__cpp_lib_atomic_ref)
  return std::atomic_ref<T>(field).load(order);
#else
  return __atomic_load_n(&field, static_cast<int>(order));
#endif
}

template <typename T>
void StoreField(T &field, std::type_identity_t<T> value,
                std::memory_order order) {
#if defined(__cpp_lib_atomic_ref)
  std::atomic_ref<T>(field).store(value, order);
#else
  __atomic_store_n(&field, value, static_cast<int>(order));
#endif
}

// A slot as starts and ends read it: they alone write slots, under
// JobChangeLock, so relaxed loads see their own last writes.
JobSlot LoadSlot(JobSlot &slot) {
  return JobSlot{LoadField(slot.jobNumber, std::memory_order_relaxed),
                 LoadField(slot.entry, std::memory_order_relaxed)};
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

// Writes the slot, the entry last (release): a probe that loads the entry
// (acquire) sees the entry's number, written before the entry was first
// stored in a slot.
void FillSlot(JobSlot &slot, const JobSlot &from) {
  StoreField(slot.jobNumber, from.jobNumber, std::memory_order_relaxed);
  StoreField(slot.entry, from.entry, std::memory_order_release);
}

void PlaceInIndex(JobTable *table, JobEntry *entry) {
  FillSlot(SlotsOf(table)[ProbeSlot(table, entry->jobNumber)],
           JobSlot{entry->jobNumber, entry});
}

// Frees a table that has been replaced, once no probe can be inside it: a
// probe raises its thread's count before it loads the table and lowers it
// after its last read of it, and the table was replaced before the counts
// are read, so a probe raised later loads the new table and one raised
// earlier is waited for (WaitForProbes). Probes never wait for a start or
// an end, and take a few hundred instructions, so the wait is short.
void RetireTable(JobTable *table) {
  if (table == nullptr) return;
  WaitForProbes();
  Release(table);
}

void Publish(JobTable *table) {
  // Sequentially consistent, for RetireTable (WaitForProbes); release as
  // well, so that a probe that loads the new table sees its slots.
  gTable.store(table, std::memory_order_seq_cst);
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
  StoreField(slots[hole].entry, nullptr, std::memory_order_relaxed);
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

// The entry and state of the number in `table` (null: none open), or both
// null. A slot read while an end shifts slots may mix two slots' fields,
// so a slot whose number matches counts only when its entry has that
// number too: the entry cannot be freed meanwhile (UFEndJob waits for the
// probes), and its number never changes. What it finds is then right
// whatever the shifts did; that it found nothing may not be.
FoundJob ProbeTable(JobTable *table, uint32_t jobNumber, uint32_t mix) {
  if (table == nullptr) return {nullptr, nullptr};
  JobSlot *slots = SlotsOf(table);
  uint32_t mask = table->capacity - 1;
  for (uint32_t i = mix & mask;; i = (i + 1) & mask) {
    // Sequentially consistent, against WaitForProbes after an end's
    // shifts: if this load reads an entry that the end took out of the
    // slots, the end's wait sees this probe counted. Acquire as well: the
    // entry's number was written before the entry was published.
    JobEntry *entry = LoadField(slots[i].entry, std::memory_order_seq_cst);
    if (entry == nullptr) return {nullptr, nullptr};
    if (LoadField(slots[i].jobNumber, std::memory_order_relaxed) == jobNumber) {
      // The state was made in the job's start, which the host ordered
      // before this call.
      if (entry->jobNumber == jobNumber) return {entry, entry->state};
      return {nullptr, nullptr};
    }
  }
}

// Probes again until a probe ran while no end shifted slots.
[[gnu::noinline]] FoundJob ProbeUnshifted(uint32_t jobNumber, uint32_t mix) {
  for (;;) {
    // Acquire: the slots read below are at least as new as the shifts
    // that this count ends.
    uint32_t shifts = gShifts.load(std::memory_order_acquire);
    FoundJob found =
        ProbeTable(gTable.load(std::memory_order_seq_cst), jobNumber, mix);
    // Acquire fence: when a slot read above was written by a shift, the
    // count read below is the odd one written before it, or later.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (found.entry != nullptr ||
        ((shifts & 1) == 0 &&
         gShifts.load(std::memory_order_relaxed) == shifts))
      return found;
  }
}

// A probe of the index, without a lock, counted in the thread's record. A
// probe that finds nothing is made again until no end shifted slots under
// it: only then is the number surely not open.
FoundJob FindInIndex(ThreadRecord *record, uint32_t jobNumber) {
  uint32_t mix = Mix(jobNumber);
  // Sequentially consistent: see WaitForProbes.
  record->probing.fetch_add(1, std::memory_order_seq_cst);
  // Sequentially consistent: see WaitForProbes; acquire for the slots.
  FoundJob found =
      ProbeTable(gTable.load(std::memory_order_seq_cst), jobNumber, mix);
  if (found.entry == nullptr) found = ProbeUnshifted(jobNumber, mix);
  // Release: the probe's reads happen before what WaitForProbes's caller
  // frees.
  record->probing.fetch_sub(1, std::memory_order_release);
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
}

void DestroyJobState(JobEntry *entry) {
  if (entry == nullptr || entry->state == nullptr) return;
  JobState *state = entry->state;
  FreeTotals(state->totals);
  FreeSnapshots(state->snapshots);
  state->~JobState();
  Release(state);
  entry->state = nullptr;
}

}  // namespace kelvoran

using namespace kelvoran;

extern "C" {

// The entry first, then the index's room for it: when either cannot be
// allocated the job stays not open and nothing has changed. Then the
// state, whose failure leaves the job open without state.
KELVORAN_EXPORT void KELVORAN_CALL UFStartJob(uint32_t jobNumber) {
  JobChangeLock lock;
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

// Every thread's copy of the job's slot is emptied, and every probe that
// may have read its entry has ended, before the entry is freed.
KELVORAN_EXPORT void KELVORAN_CALL UFEndJob(uint32_t jobNumber) {
  JobChangeLock lock;
  JobEntry *entry = FindJob(jobNumber);
  if (entry == nullptr) return;
  ForgetCopiesOf(jobNumber);
  DestroyJobState(entry);
  RemoveFromIndex(jobNumber);
  Unlink(entry);
  // A probe of another job may have read the entry from a slot half
  // shifted; it reads the entry's number before it lets go.
  WaitForProbes();
  Release(entry);
}

}  // extern "C"
