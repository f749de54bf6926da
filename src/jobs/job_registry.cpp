// The job list, the job index beside it, each job's state, and the job
// start and end exports.
#include "jobs/job_registry.h"

#include <cstring>
#include <new>

#include "host/memory.h"
#include "kelvoran.h"

namespace kelvoran {

namespace {

// The newest open job; null when none is open. This list, the job index
// and the copy of the slot found last (both below) are the library's
// mutable state: calls into the library never overlap, so it takes no
// lock.
JobEntry *gNewestJob = nullptr;

// One slot of the job index: an open job's number, its entry and the
// entry's state (kept beside it, so that a call finds its job's state
// without reading the entry), or an empty slot (entry null).
struct JobSlot {
  uint32_t jobNumber;
  JobEntry *entry;
  JobState *state;
};

// A copy of the slot that was found last, or an empty one. A report makes
// its calls in runs within one job, so the next call usually finds its job
// here without a probe of the index. Emptied when that entry leaves the
// list, and its state kept as the entry's.
JobSlot gLastFound = {0, nullptr, nullptr};

// The job index: an open-addressing table with linear probing from each
// open job's number to its entry, beside the list.
//
// Invariants:
// - Every entry of the list has exactly one slot, and no other slot is in
//   use; jobCount is the number of entries. A slot's state is its entry's.
// - An entry's slot lies on the run of used slots that begins at its
//   number's start slot, with no empty slot between: a probe from the start
//   slot meets it before an empty one. Removal shifts the slots after it
//   back to keep this, so the table needs no deletion markers.
// - slots exists exactly when a job is open; capacity is then a power of
//   two and jobCount at most half of it. The last job's end frees it.
struct JobIndex {
  JobSlot *slots = nullptr;
  uint32_t capacity = 0;
  uint32_t jobCount = 0;
};

JobIndex gIndex;

constexpr uint32_t kFirstIndexCapacity = 16;

// A multiplicative mix, so that job numbers counted up from any base, or
// spaced by a power of two, spread over the slots.
uint32_t StartSlot(uint32_t jobNumber, uint32_t capacity) {
  uint32_t h = jobNumber * 0x9E3779B1u;
  h ^= h >> 15;
  h *= 0x85EBCA77u;
  h ^= h >> 13;
  return h & (capacity - 1);
}

// The slot of an open job's number, or of the empty slot where its probe
// ends. Called only while the index exists.
uint32_t ProbeSlot(uint32_t jobNumber) {
  uint32_t mask = gIndex.capacity - 1;
  uint32_t i = StartSlot(jobNumber, gIndex.capacity);
  while (gIndex.slots[i].entry != nullptr &&
         gIndex.slots[i].jobNumber != jobNumber)
    i = (i + 1) & mask;
  return i;
}

void PlaceInIndex(JobEntry *entry) {
  JobSlot &slot = gIndex.slots[ProbeSlot(entry->jobNumber)];
  slot.jobNumber = entry->jobNumber;
  slot.entry = entry;
  slot.state = entry->state;
}

// After the entry's state was made or freed: its copies in the index and
// in gLastFound follow.
void RefreshState(JobEntry *entry) {
  if (gLastFound.entry == entry) gLastFound.state = entry->state;
  if (gIndex.slots == nullptr) return;
  JobSlot &slot = gIndex.slots[ProbeSlot(entry->jobNumber)];
  if (slot.entry == entry) slot.state = entry->state;
}

// Makes room for one more job: the first table, or one of twice the
// capacity when the current one would be more than half full, holding the
// old slots. False when that table cannot be allocated: the index is then
// unchanged.
bool ReserveIndexSlot() {
  if (uint64_t{gIndex.jobCount} + 1 <= gIndex.capacity / 2) return true;
  uint64_t capacity = gIndex.capacity == 0 ? kFirstIndexCapacity
                                           : uint64_t{gIndex.capacity} * 2;
  if (capacity > UINT32_MAX || capacity > SIZE_MAX / sizeof(JobSlot))
    return false;
  size_t bytes = sizeof(JobSlot) * size_t(capacity);
  auto *slots = static_cast<JobSlot *>(Allocate(bytes));
  if (slots == nullptr) return false;
  std::memset(static_cast<void *>(slots), 0, bytes);
  JobSlot *old = gIndex.slots;
  uint32_t oldCapacity = gIndex.capacity;
  gIndex.slots = slots;
  gIndex.capacity = uint32_t(capacity);
  for (uint32_t i = 0; i < oldCapacity; i++)
    if (old[i].entry != nullptr) PlaceInIndex(old[i].entry);
  Release(old);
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
  uint32_t mask = gIndex.capacity - 1;
  uint32_t hole = ProbeSlot(jobNumber);
  for (uint32_t j = (hole + 1) & mask; gIndex.slots[j].entry != nullptr;
       j = (j + 1) & mask) {
    uint32_t start = StartSlot(gIndex.slots[j].jobNumber, gIndex.capacity);
    if (CyclicallyWithin(hole, start, j)) continue;
    gIndex.slots[hole] = gIndex.slots[j];
    hole = j;
  }
  gIndex.slots[hole].entry = nullptr;
  if (--gIndex.jobCount == 0) {
    Release(gIndex.slots);
    gIndex = JobIndex{};
  }
}

void LinkAsNewest(JobEntry *entry) {
  entry->prev = nullptr;
  entry->next = gNewestJob;
  if (gNewestJob != nullptr) gNewestJob->prev = entry;
  gNewestJob = entry;
}

void Unlink(JobEntry *entry) {
  if (gLastFound.entry == entry) gLastFound = JobSlot{0, nullptr, nullptr};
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

}  // namespace

FoundJob FindJobAndState(uint32_t jobNumber) {
  if (gLastFound.entry != nullptr && gLastFound.jobNumber == jobNumber)
    return {gLastFound.entry, gLastFound.state};
  if (gIndex.slots == nullptr) return {nullptr, nullptr};
  const JobSlot &slot = gIndex.slots[ProbeSlot(jobNumber)];
  if (slot.entry != nullptr) gLastFound = slot;
  return {slot.entry, slot.state};
}

JobEntry *FindJob(uint32_t jobNumber) {
  return FindJobAndState(jobNumber).entry;
}

uint32_t JobIndexCapacity() { return gIndex.capacity; }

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
  PlaceInIndex(entry);
  gIndex.jobCount++;
  CreateJobState(entry);
}

KELVORAN_EXPORT void KELVORAN_CALL UFEndJob(uint32_t jobNumber) {
  JobEntry *entry = FindJob(jobNumber);
  if (entry == nullptr) return;
  DestroyJobState(entry);
  RemoveFromIndex(jobNumber);
  Unlink(entry);
  Release(entry);
}

}  // extern "C"
