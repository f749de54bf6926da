// RTWho: the who text that came with a total's minimum or maximum, written
// into the host's buffer. It never makes a total, and looks the name up
// before it looks at the which-text.
#include "host/param_block.h"
#include "totals/job_lookup.h"
#include "totals/operations.h"
#include "totals/report_functions.h"
#include "totals/total_record.h"

namespace kelvoran {

CallStatus KELVORAN_CALL RTWho(ParamBlock *block) {
  const ParamNode *nameNode = GetParam(block, 1);
  const ParamNode *whichNode =
      nameNode != nullptr ? NextParam(nameNode) : nullptr;
  if (whichNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  JobState *state = JobStateOrError(block);
  if (state == nullptr) return KELVORAN_STATUS_FAILED;

  const char *name = ParamText(nameNode);
  if (name == nullptr) return ReturnError(block, KELVORAN_ERROR_INVALID_NAME);
  TotalRecord *record;
  if (!state->totals.FindValue(name, &record))
    return ReturnError(block, KELVORAN_ERROR_NAME_NOT_FOUND);

  char *which = ParamText(whichNode);
  if (which == nullptr) return ReturnError(block, KELVORAN_ERROR_INVALID_NAME);
  WhichWho asked = LowerAndMatchWhich(which);
  if (asked == WhichWho::kNeither)
    return ReturnError(block, KELVORAN_ERROR_INVALID_OPERATION);
  const char *answer =
      asked == WhichWho::kMin ? record->minWho : record->maxWho;

  CopyWhoText(ResultBuffer(block), answer);
  return KELVORAN_STATUS_SUCCESS;
}

}  // namespace kelvoran
