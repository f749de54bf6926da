// A small model of a job's totals, written apart from the library, that the
// fuzzers compare the library with: totals by name (std::map, no walk
// order), the rules for taking a value, and the merge of a snapshot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "snapshot_bytes.h"

namespace kelvoran::model {

using testing::RecordFields;

// Totals by their key: a name's first 255 characters.
using Totals = std::map<std::string, RecordFields>;

// The part of a text that counts: up to its end, at most 255 characters.
inline std::string Bounded(const std::string &text) {
  return text.substr(0, std::min<size_t>(text.size(), 255));
}

inline void Zero(RecordFields &total) {
  std::string name = total.name;
  total = RecordFields{};
  total.name = name;
}

// Takes one value: sum, count, the first value sets both extremes, then the
// maximum unless it is >= the value, then the minimum if it is > the value.
inline void Take(RecordFields &total, double value, const std::string &who) {
  total.sum += value;
  total.count++;
  if (total.count == 1) {
    total.min = total.max = value;
    total.minWho = total.maxWho = Bounded(who);
    return;
  }
  if (!(total.max >= value)) {
    total.max = value;
    total.maxWho = Bounded(who);
  }
  if (total.min > value) {
    total.min = value;
    total.minWho = Bounded(who);
  }
}

// The totals that a save gave, by name. False when a name came twice.
inline bool TotalsOfSnapshot(const std::vector<unsigned char> &bytes,
                             Totals *totals) {
  totals->clear();
  for (const RecordFields &r : testing::ReadSnapshot(bytes))
    if (!totals->emplace(r.name, r).second) return false;
  return true;
}

inline bool SameTotals(const Totals &a, const Totals &b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !testing::SameFields(i->second, j->second))
      return false;
  return true;
}

// How a restore of a snapshot ends.
struct MergeOutcome {
  int32_t result;
  bool changes;  // false when the header or the job refuses it whole
};

// Merges `size` bytes (no fewer than the header's totalSize promises) into
// the totals of a job with state, as a restore does. `failNew` makes the
// first name that the job does not have fail, as a failed allocation does.
inline MergeOutcome Merge(Totals &totals, const unsigned char *bytes,
                          bool failNew) {
  uint32_t totalSize = testing::GetU32(bytes);
  if (totalSize < 12) return {1, false};
  uint32_t records = testing::GetU32(bytes + 4);
  uint32_t recordSize = testing::GetU32(bytes + 8);
  if (recordSize != 796 || uint64_t{totalSize} != 12 + uint64_t{records} * 796)
    return {1, false};
  for (uint32_t i = 0; i < records; i++) {
    const unsigned char *at = bytes + 12 + size_t{i} * 796;
    if (at[255] != 0) return {1, true};
    RecordFields r = testing::ReadRecord(bytes, i);
    if (failNew && totals.count(r.name) == 0) return {1, true};
    totals[r.name] = r;
  }
  return {0, true};
}

}  // namespace kelvoran::model
