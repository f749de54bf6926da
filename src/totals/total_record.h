// TotalRecord, one running total, and the operations on it that the report
// functions and restoring share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "containers/bounded_text.h"
#include "containers/total_map.h"

namespace kelvoran {

// On 32-bit x86 every number stays in SSE registers and memory: loading a
// binary64 into the x87 stack sets the quiet bit of a signalling NaN, and
// x87 arithmetic rounds twice. The build asks for SSE arithmetic; the ABI
// still returns a double through the x87 stack, so no function of the
// library returns one: numbers are copied through pointers.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 needs -msse2 -mfpmath=sse"
#endif

// The fields in the order in which a snapshot stores them. A record is
// allocated on its own, zeroed before anything reads it, referred to by
// exactly one map entry, and freed only when its job ends.
struct TotalRecord {
  double sum;
  double min;  // 0 while count is 0
  double max;  // 0 while count is 0
  uint32_t count;
  // The texts that came with min and max: read up to their first NUL,
  // at most 255 characters; byte 255 is always NUL, and so are the 16
  // bytes from the NUL on (containers/bounded_text.h, kEndedBytes).
  char minWho[kTextFieldSize];
  char maxWho[kTextFieldSize];
};

// Clears the numbers and makes both who texts empty. The numbers and the
// first 16 bytes of the first who field lie in one run, cleared at once;
// then the second field's first 16 (EndWhoText of an empty text in each).
// Inline, since ResetTotal and RT's "reset" call it on every call.
inline void ZeroTotal(TotalRecord *record) {
  static_assert(offsetof(TotalRecord, minWho) + kEndedBytes <=
                offsetof(TotalRecord, maxWho));
  std::memset(static_cast<void *>(record), 0,
              offsetof(TotalRecord, minWho) + kEndedBytes);
  std::memset(record->maxWho, 0, kEndedBytes);
}

// ZeroTotal on every record of the map.
void ZeroAllTotals(const TotalMap &totals);

// Stores both who texts, as a restore gives them (null counts as empty).
void StoreWhoTexts(TotalRecord *record, const char *minWho, const char *maxWho);

// Takes one value with its who text (null counts as empty).
void Accumulate(TotalRecord *record, double value, const char *who);

// The record of the named total, made zeroed and entered in the map when
// the name is absent. Null when a new record, or the map's storage for it,
// cannot be allocated: nothing is then left behind.
TotalRecord *FindOrMakeTotal(TotalMap &totals, const MapKey &key);
inline TotalRecord *FindOrMakeTotal(TotalMap &totals, const char *name) {
  return FindOrMakeTotal(totals, MakeMapKey(name));
}

}  // namespace kelvoran
