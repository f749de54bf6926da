// RT: finds or makes a named total of the call's job, lets an operation act
// on it, and returns one statistic of it. The order of the steps decides
// what a failing call leaves behind: the total exists before the operation
// text is examined.
#include "host/param_block.h"
#include "support/code_layout.h"
#include "support/text_words.h"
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

// The matched row's action on the total, and the statistic it gives.
KELVORAN_INLINED CallStatus ActAndAnswer(ParamBlock *block,
                                         const ParamNode *operationNode,
                                         TotalRecord *record,
                                         const OperationRow *row) {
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

// The steps after the total is there: the operation text's lowering and
// match, the action and the answer.
KELVORAN_INLINED CallStatus ActOnTotal(ParamBlock *block,
                                       const ParamNode *operationNode,
                                       TotalRecord *record) {
  char *operation = ParamText(operationNode);
  if (operation == nullptr)
    return ReturnError(block, KELVORAN_ERROR_INVALID_NAME);
  const OperationRow *row = LowerAndMatchOperation(operation);
  if (row == nullptr)
    return ReturnError(block, KELVORAN_ERROR_INVALID_OPERATION);
  return ActAndAnswer(block, operationNode, record, row);
}

// ActOnTotal out of line, for an operation text that the common case
// does not match as it lies (absent, a capital, no row).
[[gnu::noinline, gnu::flatten]] CallStatus ActOnTotalOutOfLine(
    ParamBlock *block, TotalRecord *record) {
  return ActOnTotal(block, NextParam(GetParam(block, 1)), record);
}

// The steps from the name's lookup on, for a name that is there and not
// blank: the total found or made, then ActOnTotal. Out of line, for the
// common case when the name is not in its first index slot; the key comes
// in its parts, in registers, so that it is not worked out again.
[[gnu::noinline, gnu::flatten]] CallStatus FindOrMakeAndAct(
    ParamBlock *block, JobState *state, const char *name, size_t length,
    uint32_t hash, uint64_t tail) {
  TotalRecord *record =
      FindOrMakeTotal(state->totals, MapKey{name, length, hash, tail});
  if (record == nullptr) return KELVORAN_STATUS_OUT_OF_MEMORY;
  return ActOnTotal(block, NextParam(GetParam(block, 1)), record);
}

// Every step of a call, in order, as each case needs it.
KELVORAN_INLINED CallStatus RTSteps(ParamBlock *block) {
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
  return ActOnTotal(block, operationNode, record);
}

// What the row of "sum" does, for a text that IsWholeSum tells: it takes
// and gives the sum.
constexpr bool SumTakesAndGivesTheSum() {
  for (const OperationRow &row : kOperationTable)
    if (row.code == OperationCode::kSum)
      return row.action == OperationAction::kTakes &&
             row.statistic == OperationStatistic::kSum;
  return false;
}
static_assert(SumTakesAndGivesTheSum(), "TakeAndGiveTheSum is its action");

KELVORAN_INLINED CallStatus TakeAndGiveTheSum(ParamBlock *block,
                                              const ParamNode *operationNode,
                                              TotalRecord *record) {
  TakeValue(operationNode, record);
  return ReturnNumber(block, record->sum);
}

// RTSteps out of line: the way of a call that the common case below
// leaves before its job and name are known to be usable. It redoes the
// call from its start; the common case has changed nothing by then.
[[gnu::noinline, gnu::flatten]] CallStatus RTTheWholeWay(ParamBlock *block) {
  return RTSteps(block);
}

// The common call: both texts there, an open job with state, a name whose
// first byte is above 0x20 (so not blank) and that lies in its first
// index slot, and an operation text that matches a row with nothing to
// lower: the whole of a row's name as IsWholeSum or MatchWholeName finds
// it, or else as MatchWithoutLowering finds it. Every other case leaves,
// before it has changed anything, through a function that takes the steps
// from there on in their order, as its last step: the common case's code
// holds none of theirs, and skips the blank test past the first byte and
// the lowering's writes. Builds that read texts byte by byte take RTSteps
// alone.
[[maybe_unused]] KELVORAN_INLINED CallStatus RTCommonCase(ParamBlock *block) {
  const ParamNode *nameNode = GetParam(block, 1);
  const ParamNode *operationNode =
      nameNode != nullptr ? NextParam(nameNode) : nullptr;
  CommonTotal found;
  if (operationNode == nullptr || !FindCommonTotal(block, nameNode, &found))
    return RTTheWholeWay(block);
  const MapKey &key = found.key;
  if (found.record == nullptr)
    return FindOrMakeAndAct(block, found.state, key.name, key.length, key.hash,
                            key.tail);
  TotalRecord *record = found.record;
  const char *operation = ParamText(operationNode);
  if (operation == nullptr) return ActOnTotalOutOfLine(block, record);
  if (IsWholeSum(operation))  // the most common text, before any hash
    return TakeAndGiveTheSum(block, operationNode, record);
  const OperationRow *row = MatchWholeName(operation);
  if (row == nullptr) {
    UnloweredMatch match = MatchWithoutLowering(operation);
    if (match.mayHaveCapitals || match.row == nullptr)
      return ActOnTotalOutOfLine(block, record);
    row = match.row;
  }

  return ActAndAnswer(block, operationNode, record, row);
}

}  // namespace

CallStatus KELVORAN_CALL RT(ParamBlock *block) {
  if constexpr (kScansWords) return RTCommonCase(block);
  return RTSteps(block);
}

}  // namespace kelvoran
