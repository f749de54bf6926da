// The list of open jobs, the index that finds a job by number, and the
// state each job owns.
#pragma once

#include <cstdint>

#include "containers/total_map.h"
#include "jobs/snapshot_list.h"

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
FoundJob FindJobAndState(uint32_t jobNumber);

// The number of slots of the job index: 0 while no job is open, else a
// power of two at least twice the number of open jobs. For tests.
uint32_t JobIndexCapacity();

// Gives an entry without state its JobState; when that cannot be
// allocated the entry stays without one. Like DestroyJobState, called by
// the starts and ends of the entry's job (and tests), never beside a call
// of that job.
void CreateJobState(JobEntry *entry);

// Frees the entry's JobState and all it owns; the entry is left without
// state.
void DestroyJobState(JobEntry *entry);

}  // namespace kelvoran
