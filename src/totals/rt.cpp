// RT: finds or makes a named total of the call's job, lets an operation act
// on it, and returns one statistic of it. The order of the steps decides
// what a failing call leaves behind: the total exists before the operation
// text is examined.
#include "host/param_block.h"
#include "totals/job_lookup.h"
#include "totals/operations.h"
#include "totals/report_functions.h"
#include "totals/total_record.h"

namespace kelvoran {

namespace {

// The statistic that the operation gives, after it has acted, copied into
// *statistic (see total_record.h for why it is not returned).
void Statistic(const TotalRecord *record, OperationStatistic which,
               double *statistic) {
  if (which == OperationStatistic::kSum) {  // the most common, tested first
    *statistic = record->sum;
    return;
  }
  switch (which) {
    case OperationStatistic::kCount:
      *statistic = static_cast<double>(record->count) * 100.0;
      break;
    case OperationStatistic::kMin:
      *statistic = record->min;
      break;
    case OperationStatistic::kMax:
      *statistic = record->max;
      break;
    case OperationStatistic::kAverage:
      *statistic = record->count > 0
                       ? record->sum / static_cast<double>(record->count)
                       : 0.0;
      break;
    default:
      *statistic = record->sum;
  }
}

// A blank name stands for all totals, and only a reset may use it: zeroes
// them all and returns true, or returns false when the operation text is
// absent or not a reset. RT then lowers the text again, a pass that
// changes nothing: a blank name's path of its own (lowering it once)
// makes the compiler lay RT out so that every call costs more (see
// docs/performance.md).
bool ResetAllForBlankName(JobState *state, char *operation) {
  if (operation == nullptr) return false;
  if (!IsOperation(LowerAndMatchOperation(operation), OperationCode::kReset))
    return false;
  ZeroAllTotals(state->totals);
  return true;
}

// A taking operation takes parameters 3 and 4, the two after the
// operation's, when both are there.
void TakeValue(const ParamNode *operationNode, TotalRecord *record) {
  const ParamNode *value = NextParam(operationNode);
  const ParamNode *who = value != nullptr ? NextParam(value) : nullptr;
  if (who == nullptr) return;
  double number;
  CopyParamNumber(value, &number);
  Accumulate(record, number, ParamText(who));
}

}  // namespace

CallStatus KELVORAN_CALL RT(ParamBlock *block) {
  const ParamNode *nameNode = GetParam(block, 1);
  const ParamNode *operationNode =
      nameNode != nullptr ? NextParam(nameNode) : nullptr;
  if (operationNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  JobState *state = JobStateOrError(block);
  if (state == nullptr) return KELVORAN_STATUS_FAILED;

  const char *name = ParamText(nameNode);
  if (name == nullptr) name = "";
  char *operation = ParamText(operationNode);
  if (IsBlankName(name) && !ResetAllForBlankName(state, operation))
    return ReturnError(block, KELVORAN_ERROR_INVALID_NAME);

  TotalRecord *record = FindOrMakeTotal(state->totals, name);
  if (record == nullptr) return KELVORAN_STATUS_OUT_OF_MEMORY;

  if (operation == nullptr)
    return ReturnError(block, KELVORAN_ERROR_INVALID_NAME);
  const OperationRow *row = LowerAndMatchOperation(operation);
  if (row == nullptr)
    return ReturnError(block, KELVORAN_ERROR_INVALID_OPERATION);

  // Read before the total changes, which the compiler cannot tell from a
  // change of the row.
  OperationAction action = row->action;
  OperationStatistic which = row->statistic;
  if (action == OperationAction::kTakes)
    TakeValue(operationNode, record);
  else if (action == OperationAction::kZeroes)
    ZeroTotal(record);
  double statistic;
  Statistic(record, which, &statistic);
  return ReturnNumber(block, statistic);
}

}  // namespace kelvoran
