// Zeroing, accumulating and making running totals.
#include "totals/total_record.h"

#include <cstddef>
#include <cstring>

#include "host/memory.h"

namespace kelvoran {

namespace {

// The text of a total's first value, into both fields: its length is
// found once for the two.
void StoreFirstWho(TotalRecord *record, const char *who) {
  size_t length = WhoTextLength(who);
  CopyWhoCharacters(record->minWho, who, length);
  CopyWhoCharacters(record->maxWho, who, length);
  EndWhoText(record->minWho, length);
  EndWhoText(record->maxWho, length);
}

// A new record zeroed: ZeroTotal, and both fields' byte 255, which every
// store of a who text leaves NUL from then on.
void MakeEmptyTotal(TotalRecord *record) {
  ZeroTotal(record);
  record->minWho[kMaxTextLength] = '\0';
  record->maxWho[kMaxTextLength] = '\0';
}

}  // namespace

void StoreWhoTexts(TotalRecord *record, const char *minWho,
                   const char *maxWho) {
  StoreWhoText(record->minWho, minWho);
  StoreWhoText(record->maxWho, maxWho);
}

// In the order in which the map's nodes lie in memory: zeroing one total
// does not depend on another.
void ZeroAllTotals(const TotalMap &totals) {
  totals.VisitInMemoryOrder([](void *, uint32_t, const char *,
                               TotalRecord *record) { ZeroTotal(record); },
                            nullptr);
}

// The first value since the record was made or zeroed (or since the count
// wrapped to 0) sets both extremes; after that the maximum is tested before
// the minimum. A NaN on either side replaces the maximum and never the
// minimum; ties keep the earlier text.
void Accumulate(TotalRecord *record, double value, const char *who) {
  record->sum += value;
  record->count++;
  if (record->count == 1) {
    record->min = value;
    record->max = value;
    StoreFirstWho(record, who);
    return;
  }
  if (!(record->max >= value)) {
    record->max = value;
    StoreWhoText(record->maxWho, who);
  }
  if (record->min > value) {
    record->min = value;
    StoreWhoText(record->minWho, who);
  }
}

namespace {

// A name that the map does not hold: its record, allocated and zeroed, and
// its entry. Out of line: a call makes each total once, and the lookup of
// every other call keeps its registers free of what this needs. Null when
// the record or the map's storage cannot be allocated, with nothing left
// behind. The key comes in its parts, in registers: a key passed by
// reference would make every caller keep it in memory.
[[gnu::noinline]] TotalRecord *MakeTotal(TotalMap &totals, const char *name,
                                         size_t length, uint32_t hash,
                                         uint64_t tail) {
  MapKey key{name, length, hash, tail};
  auto *record = static_cast<TotalRecord *>(Allocate(sizeof(TotalRecord)));
  if (record == nullptr) return nullptr;
  MakeEmptyTotal(record);
  TotalRecord **slot = totals.InsertAbsent(key);
  if (slot == nullptr) {
    Release(record);
    return nullptr;
  }
  *slot = record;
  return record;
}

}  // namespace

// The name's key serves the lookup and, when that does not find the name,
// the insertion, which then needs no second lookup.
TotalRecord *FindOrMakeTotal(TotalMap &totals, const MapKey &key) {
  TotalRecord *record;
  if (totals.FindValue(key, &record)) return record;
  return MakeTotal(totals, key.name, key.length, key.hash, key.tail);
}

}  // namespace kelvoran
