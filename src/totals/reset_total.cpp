// ResetTotal: zeroes one named total, making it when it is new, or every
// total of the job and then the blank-named total itself.
#include "host/param_block.h"
#include "totals/job_lookup.h"
#include "totals/operations.h"
#include "totals/report_functions.h"
#include "totals/total_record.h"

namespace kelvoran {

CallStatus KELVORAN_CALL ResetTotal(ParamBlock *block) {
  const ParamNode *nameNode = GetParam(block, 1);
  if (nameNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  JobState *state = JobStateOrError(block);
  if (state == nullptr) return KELVORAN_STATUS_FAILED;

  const char *name = ParamText(nameNode);
  if (name == nullptr) name = "";
  if (IsBlankName(name)) ZeroAllTotals(state->totals);

  TotalRecord *record = FindOrMakeTotal(state->totals, name);
  if (record == nullptr) return KELVORAN_STATUS_OUT_OF_MEMORY;
  ZeroTotal(record);
  return ReturnNumber(block, 0.0);
}

}  // namespace kelvoran
