// The first checks that every report function makes: its job is open and
// has its state.
#pragma once

#include "host/param_block.h"
#include "jobs/job_registry.h"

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

}  // namespace kelvoran
