// The test model of RT, ResetTotal and RTWho, written apart from the
// library, that the fuzzers and the stress test compare the library with:
// a job's totals by name (std::map, no walk order), the rules of each
// report function for a job that is open and has its state, the rules for
// taking a value, and the merge of a snapshot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelvoran.h"
#include "snapshot_bytes.h"

namespace kelvoran::model {

using testing::RecordFields;

// Totals by their key: a name's first 255 characters.
using Totals = std::map<std::string, RecordFields>;

// A text parameter: its text, or nothing for an absent (null) text.
using Text = std::optional<std::string>;

// The part of a text that counts: up to its end, at most 255 characters.
inline std::string Bounded(const std::string &text) {
  return text.substr(0, std::min<size_t>(text.size(), KELVORAN_TEXT_LENGTH));
}

// Empty, or only spaces, tabs, line feeds, vertical tabs, form feeds and
// carriage returns.
inline bool IsBlank(const std::string &name) {
  for (unsigned char c : name)
    if (!(c == 0x20 || (c >= 0x09 && c <= 0x0D))) return false;
  return true;
}

// The letters A to Z lowered; every other byte as it was.
inline std::string Lowered(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return text;
}

inline bool Begins(const std::string &text, const char *prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// RT's operations, numbered in the order in which a lowered operation text
// is matched against their names by prefix.
enum Operation {
  kReset = 1,
  kSum,
  kCount,
  kMin,
  kMax,
  kAverage,
  kFetchSum,
  kFetchCount,
  kFetchMin,
  kFetchMax,
  kFetchAverage,
  kUnknown,
};

// The first operation whose name begins the lowered text, or kUnknown.
inline Operation OperationOf(const std::string &lowered) {
  const char *names[] = {"reset",    "sum",      "count",       "min",
                         "max",      "average",  "fetchsum",    "fetchcount",
                         "fetchmin", "fetchmax", "fetchaverage"};
  for (int i = 0; i < int(std::size(names)); i++)
    if (Begins(lowered, names[i])) return Operation(kReset + i);
  return kUnknown;
}

// Whether the operation takes the call's value and who text.
inline bool Takes(Operation operation) {
  return operation >= kSum && operation <= kAverage;
}

// The number that RT gives after the operation: the count in hundredths,
// the average 0 while the count is 0, the sum for a reset.
inline double Statistic(const RecordFields &t, Operation operation) {
  switch (operation) {
    case kCount:
    case kFetchCount:
      return double(t.count) * 100.0;
    case kMin:
    case kFetchMin:
      return t.min;
    case kMax:
    case kFetchMax:
      return t.max;
    case kAverage:
    case kFetchAverage:
      return t.count > 0 ? t.sum / double(t.count) : 0.0;
    default:
      return t.sum;
  }
}

inline void Zero(RecordFields &total) {
  std::string name = total.name;
  total = RecordFields{};
  total.name = name;
}

inline void ZeroAll(Totals &totals) {
  for (auto &[key, total] : totals) Zero(total);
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

// What one report function call gives, in a job that is open and has its
// state.
struct Expected {
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  ErrorCode error = KELVORAN_ERROR_NONE;  // with KELVORAN_STATUS_FAILED
  double number = 0;                      // a Number result
  std::string who;                        // RTWho's result
  bool lowersSecond = false;  // the second text is lower-cased where it lies
  bool makesTotal = false;    // the call allocates a total for a new name
};

inline Expected Failed(ErrorCode error, bool lowersSecond = false) {
  Expected e;
  e.status = KELVORAN_STATUS_FAILED;
  e.error = error;
  e.lowersSecond = lowersSecond;
  return e;
}

// The named total, made when the name is new unless `failNew` says that
// its allocation fails (then null and the status of a failed allocation).
inline RecordFields *FindOrMake(Totals &totals, const std::string &name,
                                bool failNew, Expected *e) {
  std::string key = Bounded(name);
  auto it = totals.find(key);
  if (it != totals.end()) return &it->second;
  e->makesTotal = true;
  if (failNew) {
    e->status = KELVORAN_STATUS_OUT_OF_MEMORY;
    return nullptr;
  }
  RecordFields &total = totals[key];
  total.name = key;
  return &total;
}

// RT(name, operation, value, who) with at least the first two parameters
// given (`value` and `who` present only when the call gives all four). A
// blank name takes only a reset, which zeroes every total first; any other
// name's total is made before its operation is read.
inline Expected Rt(Totals &totals, const Text &name, const Text &operation,
                   std::optional<double> value, const Text &who, bool failNew) {
  std::string nameText = name.value_or("");
  Expected e;
  if (IsBlank(nameText)) {
    // The operation is lowered to be read before anything else happens.
    e.lowersSecond = operation.has_value();
    if (!operation || !Begins(Lowered(*operation), "reset"))
      return Failed(KELVORAN_ERROR_INVALID_NAME, e.lowersSecond);
    ZeroAll(totals);
  }
  RecordFields *total = FindOrMake(totals, nameText, failNew, &e);
  if (total == nullptr) return e;
  if (!operation) {
    e.status = KELVORAN_STATUS_FAILED;
    e.error = KELVORAN_ERROR_INVALID_NAME;
    return e;
  }
  e.lowersSecond = true;
  Operation code = OperationOf(Lowered(*operation));
  if (code == kUnknown) {
    e.status = KELVORAN_STATUS_FAILED;
    e.error = KELVORAN_ERROR_INVALID_OPERATION;
    return e;
  }
  if (code == kReset) Zero(*total);
  if (Takes(code) && value) Take(*total, *value, who.value_or(""));
  e.number = Statistic(*total, code);
  return e;
}

// ResetTotal(name): a blank name zeroes every total first; the named total
// is made when new and zeroed. The result is 0.
inline Expected ResetTotal(Totals &totals, const Text &name, bool failNew) {
  std::string nameText = name.value_or("");
  if (IsBlank(nameText)) ZeroAll(totals);
  Expected e;
  RecordFields *total = FindOrMake(totals, nameText, failNew, &e);
  if (total == nullptr) return e;
  Zero(*total);
  return e;
}

// RTWho(name, which): the who text of the named total's minimum or maximum.
// Makes nothing.
inline Expected RtWho(const Totals &totals, const Text &name,
                      const Text &which) {
  if (!name) return Failed(KELVORAN_ERROR_INVALID_NAME);
  auto it = totals.find(Bounded(*name));
  if (it == totals.end()) return Failed(KELVORAN_ERROR_NAME_NOT_FOUND);
  if (!which) return Failed(KELVORAN_ERROR_INVALID_NAME);
  std::string lowered = Lowered(*which);
  Expected e;
  e.lowersSecond = true;
  if (Begins(lowered, "min")) {
    e.who = it->second.minWho;
  } else if (Begins(lowered, "max")) {
    e.who = it->second.maxWho;
  } else {
    e.status = KELVORAN_STATUS_FAILED;
    e.error = KELVORAN_ERROR_INVALID_OPERATION;
  }
  return e;
}

// The totals that a save gave, by name. False when a name came twice.
inline bool TotalsOfSnapshot(const std::vector<unsigned char> &bytes,
                             Totals *totals) {
  totals->clear();
  for (const RecordFields &r : testing::ReadSnapshot(bytes))
    if (!totals->emplace(r.name, r).second) return false;
  return true;
}

// Where `got` differs from `expected`, numbers bit for bit: empty when it
// does not, else the first name that differs, and how.
inline std::string Difference(const Totals &got, const Totals &expected) {
  for (const auto &[name, total] : got) {
    auto it = expected.find(name);
    if (it == expected.end()) return "holds '" + name + "', never made";
    if (!testing::SameFields(total, it->second))
      return "differs in '" + name + "'";
  }
  for (const auto &[name, total] : expected)
    if (got.count(name) == 0) return "lacks '" + name + "'";
  return "";
}

inline bool SameTotals(const Totals &a, const Totals &b) {
  return Difference(a, b).empty();
}

// How a restore of a snapshot ends.
struct MergeOutcome {
  int32_t result;
  bool changes;  // false when the header or the job refuses it whole
};

// Merges the snapshot at `bytes` (no fewer than its header's totalSize
// promises, and at least a header's) into the totals of a job with state,
// as a restore does. `failNew` makes the
// first name that the job does not have fail, as a failed allocation does.
inline MergeOutcome Merge(Totals &totals, const unsigned char *bytes,
                          bool failNew) {
  uint32_t totalSize =
      testing::GetU32(bytes + KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET);
  if (totalSize < KELVORAN_SNAPSHOT_HEADER_SIZE) return {1, false};
  uint32_t records =
      testing::GetU32(bytes + KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET);
  uint32_t recordSize =
      testing::GetU32(bytes + KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET);
  if (recordSize != KELVORAN_SNAPSHOT_RECORD_SIZE ||
      totalSize != KELVORAN_SNAPSHOT_HEADER_SIZE +
                       uint64_t{records} * KELVORAN_SNAPSHOT_RECORD_SIZE)
    return {1, false};
  for (uint32_t i = 0; i < records; i++) {
    const unsigned char *at = bytes + KELVORAN_SNAPSHOT_HEADER_SIZE +
                              size_t{i} * KELVORAN_SNAPSHOT_RECORD_SIZE;
    // A name field must end in a NUL; the records before it stay merged.
    if (at[KELVORAN_RECORD_NAME_OFFSET + KELVORAN_TEXT_LENGTH] != 0)
      return {1, true};
    RecordFields r = testing::ReadRecord(bytes, i);
    if (failNew && totals.count(r.name) == 0) return {1, true};
    totals[r.name] = r;
  }
  return {0, true};
}

}  // namespace kelvoran::model
