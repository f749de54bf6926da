// Restores arbitrary bytes into a job that already holds totals, those of
// the model after the same calls, twice: as given, and with the header
// rewritten to fit the bytes so that the records are reached. Each time the
// result and the job's totals must be those of the model's merge, and a restore
// of what a save then gives must leave every total as it was, byte for byte,
// and RTWho must give each total's who texts as the model holds them, NUL after
// them to 255 bytes, whatever the restored fields held past their NULs.
#include <cstdint>
#include <vector>

#include "check.h"
#include "host/memory_testing.h"
#include "report_calls.h"
#include "snapshot_bytes.h"
#include "totals_model.h"

namespace {

using kelvoran::model::Totals;
using kelvoran::testing::Arg;
using kelvoran::testing::PutU32;
using kelvoran::testing::Rt;
using kelvoran::testing::RtWho;
using kelvoran::testing::SavedBytes;

constexpr uint32_t kJob = 1;
constexpr uint32_t kFreshJob = 2;

// The totals the job holds before each restore; 'a' and 'r' share a bucket.
// Each call is made in the job and in the model too: returns the model's
// totals, which the job's must then be.
Totals FeedTotals(uint32_t job) {
  const std::vector<Arg> calls[] = {
      {"a", "sum", 1.5, "Ann"},  {"ab", "max", -2.0, "Bob"},
      {"r", "count", 3.0, "Cy"}, {"sales", "min", 0.0, ""},
      {"a", "sum", 2.5, "Dee"},  {" ", "reset", 0.0, ""},
  };
  Totals model;
  for (const std::vector<Arg> &args : calls) {
    FUZZ_CHECK(Rt(job, args).status == KELVORAN_STATUS_SUCCESS);
    kelvoran::model::Rt(
        model, std::get<std::string>(args[0]), std::get<std::string>(args[1]),
        std::get<double>(args[2]), std::get<std::string>(args[3]), false);
  }
  return model;
}

Totals SavedTotals(uint32_t job) {
  Totals totals;
  FUZZ_CHECK(kelvoran::model::TotalsOfSnapshot(SavedBytes(job), &totals));
  return totals;
}

// RTWho's 255 bytes for both who texts of every total the job holds: the
// text, then NUL; the host's bytes after them untouched.
void CheckWhoTexts(uint32_t job, const Totals &totals) {
  for (const auto &[name, total] : totals)
    for (const char *which : {"min", "max"}) {
      const std::string &who = which[1] == 'i' ? total.minWho : total.maxWho;
      std::vector<unsigned char> expected(who.begin(), who.end());
      expected.resize(255, '\0');
      expected.resize(kelvoran::testing::kWhoBufferSize,
                      kelvoran::testing::kHostByte);
      kelvoran::testing::CallResult answer = RtWho(job, {name, which});
      FUZZ_CHECK(answer.status == KELVORAN_STATUS_SUCCESS);
      FUZZ_CHECK(answer.buffer == expected);
    }
}

// One restore of `bytes` into the fed job, checked against the model.
void RestoreAndCheck(const std::vector<unsigned char> &bytes) {
  UFStartJob(kJob);
  Totals expected = FeedTotals(kJob);
  FUZZ_CHECK(kelvoran::model::SameTotals(SavedTotals(kJob), expected));
  int32_t result = kelvoran::model::Merge(expected, bytes.data(), false).result;
  FUZZ_CHECK(UF5RestoreState(kJob, bytes.data()) == result);

  std::vector<unsigned char> saved = SavedBytes(kJob);
  Totals held;
  FUZZ_CHECK(kelvoran::model::TotalsOfSnapshot(saved, &held));
  FUZZ_CHECK(kelvoran::model::SameTotals(held, expected));
  CheckWhoTexts(kJob, expected);
  // Every byte of a save is defined: rebuilt from its records it is equal.
  FUZZ_CHECK(kelvoran::testing::BuildSnapshot(
                 kelvoran::testing::ReadSnapshot(saved)) == saved);

  // What a save gave restores to the same totals in the same order.
  FUZZ_CHECK(UF5RestoreState(kJob, saved.data()) == KELVORAN_STATE_SUCCESS);
  FUZZ_CHECK(SavedBytes(kJob) == saved);

  // And into an empty job it gives the same totals by name.
  UFStartJob(kFreshJob);
  FUZZ_CHECK(UF5RestoreState(kFreshJob, saved.data()) ==
             KELVORAN_STATE_SUCCESS);
  FUZZ_CHECK(kelvoran::model::SameTotals(SavedTotals(kFreshJob), expected));
  UFEndJob(kFreshJob);
  UFEndJob(kJob);
}

// The bytes with a consistent header over as many whole records as fit.
std::vector<unsigned char> WithFittingHeader(std::vector<unsigned char> bytes) {
  uint32_t records = uint32_t((bytes.size() - 12) / 796);
  bytes.resize(12 + size_t{records} * 796);
  PutU32(bytes, 0, uint32_t(bytes.size()));
  PutU32(bytes, 4, records);
  PutU32(bytes, 8, 796);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;  // too short to hold a totalSize
  int64_t live = kelvoran::Hooks().live;
  // The host promises totalSize readable bytes: a larger one is lowered to
  // the bytes there are, which the buffer holds exactly.
  std::vector<unsigned char> bytes(data, data + size);
  if (kelvoran::testing::GetU32(bytes.data()) > size)
    PutU32(bytes, 0, uint32_t(size));
  RestoreAndCheck(bytes);
  if (size >= 12) RestoreAndCheck(WithFittingHeader(bytes));
  FUZZ_CHECK(kelvoran::Hooks().live == live);
  return 0;
}
