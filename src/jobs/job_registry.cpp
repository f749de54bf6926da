// The job list, each job's state, and the job start and end exports.
#include "jobs/job_registry.h"

#include <new>

#include "host/memory.h"
#include "kelvoran.h"

namespace kelvoran {

namespace {

// The newest open job; null when none is open. The library's only mutable
// state: calls into the library never overlap, so it takes no lock.
JobEntry *gNewestJob = nullptr;

// The entry that FindJob found last, or null. A report makes its calls in
// runs within one job, so the next call usually finds it here without
// walking the list. Cleared when that entry leaves the list.
JobEntry *gLastFound = nullptr;

void LinkAsNewest(JobEntry *entry) {
  entry->prev = nullptr;
  entry->next = gNewestJob;
  if (gNewestJob != nullptr) gNewestJob->prev = entry;
  gNewestJob = entry;
}

void Unlink(JobEntry *entry) {
  if (gLastFound == entry) gLastFound = nullptr;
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

JobEntry *FindJob(uint32_t jobNumber) {
  if (gLastFound != nullptr && gLastFound->jobNumber == jobNumber)
    return gLastFound;
  JobEntry *entry = gNewestJob;
  while (entry != nullptr && entry->jobNumber != jobNumber) entry = entry->next;
  if (entry != nullptr) gLastFound = entry;
  return entry;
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

KELVORAN_EXPORT void KELVORAN_CALL UFStartJob(uint32_t jobNumber) {
  if (FindJob(jobNumber) != nullptr) return;
  JobEntry *entry = static_cast<JobEntry *>(Allocate(sizeof(JobEntry)));
  if (entry == nullptr) return;
  entry->jobNumber = jobNumber;
  entry->state = nullptr;
  LinkAsNewest(entry);
  CreateJobState(entry);
}

KELVORAN_EXPORT void KELVORAN_CALL UFEndJob(uint32_t jobNumber) {
  JobEntry *entry = FindJob(jobNumber);
  if (entry == nullptr) return;
  DestroyJobState(entry);
  Unlink(entry);
  Release(entry);
}

}  // extern "C"
