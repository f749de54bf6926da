// The list of open jobs, the index that finds a job by number, and the
// state each job owns.
#pragma once

#include <cstdint>

#include "containers/total_map.h"
#include "jobs/snapshot_list.h"
#include "jobs/thread_records.h"

namespace kelvoran {

// Everything one job owns: every TotalRecord its totals point to, and every
// snapshot buffer in its snapshots.
struct JobState {
  TotalMap totals{10};
  SnapshotList snapshots;
};

// One open job. The entries form a doubly linked list from the newest
// (prev none) to the oldest (next none); at most one entry per number.
//
// prev and next are written by the starts and ends of the neighbouring
// jobs, on whatever threads make them, while this job's calls run on
// another. The padding on both sides gives the entry's fields cache lines
// that hold nothing else, so that those writes never take from this job's
// thread a line holding what its calls read (its state, the memory
// allocated beside the entry); a probe of the index reads the number and
// the state, which lie together.
struct JobEntry {
  char paddingBefore[64];
  uint32_t jobNumber;
  JobEntry *prev;   // the next newer entry
  JobEntry *next;   // the next older entry
  JobState *state;  // none when its allocation failed
  char paddingAfter[64];
};

// The entry of an open job, or null. Costs the same however many jobs are
// open: the job index maps each open number to its entry. Takes no lock,
// and may run while other threads start and end other jobs: the host
// orders it with every start and end of the number it names.
JobEntry *FindJob(uint32_t jobNumber);

// FindJob's entry and that entry's state: both null when the job is not
// open, the state null when it is open without state.
struct FoundJob {
  JobEntry *entry;
  JobState *state;
};

// FindJobAndState when the thread's copies do not hold the job: a probe
// of the index. FindAndKeepCopy is the common case, a thread whose record
// has plainMark; it keeps what it finds as the number's recent copy, or
// as the last copy where there are none (kKeepsRecentCopies; empty when it
// finds nothing). A recent copy becomes the last copy when the next call
// names the job again: a job probed for one call alone leaves the last
// copy as it was. FindWithFencedMark, out of line, serves every other
// thread. Each returns the entry alone, so that no pair is returned
// through memory.
JobEntry *FindAndKeepCopy(ThreadRecord *record, uint32_t jobNumber);
JobEntry *FindWithFencedMark(ThreadRecord *record, uint32_t jobNumber);

// The thread's copies, inline in every call: the copy of the job it found
// last, since a report makes its calls in runs within one job, then the
// number's recent copy, for a thread that serves several jobs in turn,
// which then becomes the last one. A copy whose entry is not null holds an
// open job (see JobCopy). Plain and relaxed loads: only this thread fills
// its copies, and the host orders before this call the end that would
// have emptied them. False when neither copy holds the job.
inline bool FindInCopies(ThreadRecord *record, uint32_t jobNumber,
                         FoundJob *found) {
  if (record->last.jobNumber == jobNumber) {
    JobEntry *entry = record->last.entry.load(std::memory_order_relaxed);
    if (entry != nullptr) {
      *found = {entry, record->last.state};
      return true;
    }
  }
  RecentCopies &recent = record->recent;
  uint32_t place = PlaceOf(jobNumber);
  if (kKeepsRecentCopies && recent.jobNumber[place] == jobNumber) {
    JobEntry *entry = recent.entry[place].load(std::memory_order_relaxed);
    if (entry != nullptr) {
      JobState *state = recent.state[place];
      FillLastCopy(record, jobNumber, entry, state);
      *found = {entry, state};
      return true;
    }
  }
  return false;
}

// The thread's copies first, then a probe of the index.
inline FoundJob FindJobAndState(uint32_t jobNumber) {
  ThreadRecord *record = ThisThreadsRecord();
  FoundJob found;
  if (FindInCopies(record, jobNumber, &found)) return found;
  if (record->plainMark) [[likely]] {
    JobEntry *entry = FindAndKeepCopy(record, jobNumber);
    return {entry, kKeepsRecentCopies ? record->recent.state[PlaceOf(jobNumber)]
                                      : record->last.state};
  }
  // The entry's own state field: the host orders this call with the start
  // and end of its job, which alone write it.
  JobEntry *entry = FindWithFencedMark(record, jobNumber);
  return {entry, entry != nullptr ? entry->state : nullptr};
}

// FindJobAndState's first steps alone: the job's state when one of the
// thread's copies holds the job, for a common case that leaves a job that
// only the index's probe finds to FindJobAndState. Null when no copy holds
// it, or when it has no state.
inline JobState *CachedJobState(uint32_t jobNumber) {
  FoundJob found;
  if (!FindInCopies(ThisThreadsRecord(), jobNumber, &found)) return nullptr;
  return found.state;
}

}  // namespace kelvoran
