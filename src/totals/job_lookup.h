// The first checks that every report function makes: its job is open and
// has its state.
#pragma once

#include "containers/total_map.h"
#include "host/param_block.h"
#include "jobs/job_registry.h"
#include "support/code_layout.h"

namespace kelvoran {

// The state of the block's job. When there is none, stores the ErrorCode
// (job not found, or job without state) and returns null.
inline JobState *JobStateOrError(ParamBlock *block) {
  FoundJob job = FindJobAndState(block->jobNumber);
  if (job.entry == nullptr) {
    ReturnError(block, KELVORAN_ERROR_JOB_NOT_FOUND);
    return nullptr;
  }
  if (job.state == nullptr) {
    ReturnError(block, KELVORAN_ERROR_INVALID_JOB);
    return nullptr;
  }
  return job.state;
}

// What the first steps of a report function's common call find: the job's
// state, the name's key, and the named total when it lies in its first
// index slot (null otherwise).
struct CommonTotal {
  JobState *state;
  MapKey key;
  TotalRecord *record;
};

// The first steps of a common call, shared by the report functions, after
// its job's state: a state there, and a name that is there and whose first
// byte is above 0x20 (so not blank), with its key and the probe of its
// first index slot. False when the call is not the common one. These
// steps change nothing, so that the call can then be made again from its
// start.
KELVORAN_INLINED bool FindCommonTotalIn(JobState *state,
                                        const ParamNode *nameNode,
                                        CommonTotal *found) {
  found->state = state;
  if (state == nullptr) return false;
  const char *name = ParamText(nameNode);
  if (name == nullptr || static_cast<unsigned char>(name[0]) <= 0x20)
    return false;
  found->key = MakeMapKey(name);
  found->record = state->totals.FindAtFirstSlot(found->key);
  return true;
}

// RT's first steps: any open job with state, the thread's cache or the
// job index finding it.
KELVORAN_INLINED bool FindCommonTotal(const ParamBlock *block,
                                      const ParamNode *nameNode,
                                      CommonTotal *found) {
  return FindCommonTotalIn(FindJobAndState(block->jobNumber).state, nameNode,
                           found);
}

// The first steps of RTWho and ResetTotal: a job that one of the thread's
// copies holds (CachedJobState), so that the probe of the job index, with
// the registers and calls that it needs, is not in their common code but
// in the way of a call made again from its start.
KELVORAN_INLINED bool FindCachedCommonTotal(const ParamBlock *block,
                                            const ParamNode *nameNode,
                                            CommonTotal *found) {
  return FindCommonTotalIn(CachedJobState(block->jobNumber), nameNode, found);
}

}  // namespace kelvoran
