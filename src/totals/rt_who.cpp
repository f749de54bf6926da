// RTWho: the who text that came with a total's minimum or maximum, written
// into the host's buffer. It never makes a total, and looks the name up
// before it looks at the which-text.
#include "host/param_block.h"
#include "support/code_layout.h"
#include "support/text_words.h"
#include "totals/job_lookup.h"
#include "totals/operations.h"
#include "totals/report_functions.h"
#include "totals/total_record.h"

namespace kelvoran {

namespace {

// The steps after the total is found: the which-text's lowering and
// match, and the answer.
KELVORAN_INLINED CallStatus AnswerWho(ParamBlock *block,
                                      const ParamNode *whichNode,
                                      const TotalRecord *record) {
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

// Every step of a call, in order, as each case needs it.
KELVORAN_INLINED CallStatus RTWhoSteps(ParamBlock *block) {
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
  return AnswerWho(block, whichNode, record);
}

// RTWhoSteps out of line: the way of a call that the common case below
// leaves before its job and name are known to be usable. It redoes the
// call from its start; the common case has changed nothing by then.
[[gnu::noinline, gnu::flatten]] CallStatus RTWhoTheWholeWay(ParamBlock *block) {
  return RTWhoSteps(block);
}

// The steps from the name's lookup on, for a name that is there, with its
// key in its parts: the total found, then AnswerWho. Out of line, for the
// common case when the name is not in its first index slot.
[[gnu::noinline, gnu::flatten]] CallStatus FindAndAnswer(
    ParamBlock *block, JobState *state, const char *name, size_t length,
    uint32_t hash, uint64_t tail) {
  TotalRecord *record;
  if (!state->totals.FindValue(MapKey{name, length, hash, tail}, &record))
    return ReturnError(block, KELVORAN_ERROR_NAME_NOT_FOUND);
  return AnswerWho(block, NextParam(GetParam(block, 1)), record);
}

// The common call: both texts there, a job with state that one of the
// thread's copies holds, and a name whose first byte is above 0x20 that
// lies in its first index slot. Every other case leaves, before it has
// changed anything, through a function that takes the steps from there on in
// their order, as its last step: the common case's code holds none of
// theirs, and saves and restores fewer registers.
// Builds that read texts byte by byte take RTWhoSteps alone.
[[maybe_unused]] KELVORAN_INLINED CallStatus
RTWhoCommonCase(ParamBlock *block) {
  const ParamNode *nameNode = GetParam(block, 1);
  const ParamNode *whichNode =
      nameNode != nullptr ? NextParam(nameNode) : nullptr;
  CommonTotal found;
  if (whichNode == nullptr || !FindCachedCommonTotal(block, nameNode, &found))
    return RTWhoTheWholeWay(block);
  const MapKey &key = found.key;
  if (found.record == nullptr)
    return FindAndAnswer(block, found.state, key.name, key.length, key.hash,
                         key.tail);
  return AnswerWho(block, whichNode, found.record);
}

}  // namespace

CallStatus KELVORAN_CALL RTWho(ParamBlock *block) {
  if constexpr (kScansWords) return RTWhoCommonCase(block);
  return RTWhoSteps(block);
}

}  // namespace kelvoran
