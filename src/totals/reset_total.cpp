// ResetTotal: zeroes one named total, making it when it is new, or every
// total of the job and then the blank-named total itself.
#include "host/param_block.h"
#include "support/code_layout.h"
#include "support/text_words.h"
#include "totals/job_lookup.h"
#include "totals/operations.h"
#include "totals/report_functions.h"
#include "totals/total_record.h"

namespace kelvoran {

namespace {

// Every step of a call, in order, as each case needs it.
KELVORAN_INLINED CallStatus ResetTotalSteps(ParamBlock *block) {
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

// ResetTotalSteps out of line: the way of a call that the common case
// below leaves before its job and name are known to be usable. It redoes
// the call from its start; the common case has changed nothing by then.
[[gnu::noinline, gnu::flatten]] CallStatus ResetTotalTheWholeWay(
    ParamBlock *block) {
  return ResetTotalSteps(block);
}

// The steps from the name's lookup on, for a name that is there and not
// blank, with its key in its parts: the total found or made, and zeroed.
[[gnu::noinline, gnu::flatten]] CallStatus FindOrMakeAndZero(
    ParamBlock *block, JobState *state, const char *name, size_t length,
    uint32_t hash, uint64_t tail) {
  TotalRecord *record =
      FindOrMakeTotal(state->totals, MapKey{name, length, hash, tail});
  if (record == nullptr) return KELVORAN_STATUS_OUT_OF_MEMORY;
  ZeroTotal(record);
  return ReturnNumber(block, 0.0);
}

// The common call: a job with state that one of the thread's copies holds
// and a name whose first byte is above 0x20 (so not blank) that lies in
// its first index slot; every other case leaves, before it has changed
// anything, through a function that takes the steps from there on in
// their order.
// Builds that read texts byte by byte take ResetTotalSteps alone.
[[maybe_unused]] KELVORAN_INLINED CallStatus
ResetTotalCommonCase(ParamBlock *block) {
  const ParamNode *nameNode = GetParam(block, 1);
  CommonTotal found;
  if (nameNode == nullptr || !FindCachedCommonTotal(block, nameNode, &found))
    return ResetTotalTheWholeWay(block);
  const MapKey &key = found.key;
  if (found.record == nullptr)
    return FindOrMakeAndZero(block, found.state, key.name, key.length, key.hash,
                             key.tail);
  ZeroTotal(found.record);
  return ReturnNumber(block, 0.0);
}

}  // namespace

CallStatus KELVORAN_CALL ResetTotal(ParamBlock *block) {
  if constexpr (kScansWords) return ResetTotalCommonCase(block);
  return ResetTotalSteps(block);
}

}  // namespace kelvoran
