// Hostile but lawful inputs: everything here is within the host's contract,
// and each case checks that the library gives exactly what its rules say,
// and that every job, once ended, leaves no allocation behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "allocation_test_support.h"
#include "colliding_names.h"
#include "containers/total_map_testing.h"
#include "filled_malloc.h"
#include "jobs/job_registry.h"
#include "report_calls.h"
#include "snapshot_bytes.h"

namespace kelvoran {
namespace {

using testing::AllocationFailureGuard;
using testing::Arg;
using testing::Bits;
using testing::BuildSnapshot;
using testing::CallResult;
using testing::LiveAllocations;
using testing::ReadSnapshot;
using testing::RecordFields;
using testing::ResetTotalCall;
using testing::Rt;
using testing::RtWho;
using testing::SavedBytes;

constexpr uint32_t kJob = 9;
constexpr uint32_t kOtherJob = 10;

std::string HighBytes() {
  std::string text;
  for (int c = 0x80; c <= 0xFF; c++) text.push_back(char(c));
  return text;
}

// The totals of a save, by name; duplicates would show as a smaller set.
std::set<std::string> NamesOf(const std::vector<unsigned char> &saved) {
  std::set<std::string> names;
  for (const RecordFields &r : ReadSnapshot(saved)) names.insert(r.name);
  return names;
}

uint32_t RecordCount(const std::vector<unsigned char> &saved) {
  return testing::GetU32(&saved[KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET]);
}

// Bytes 0x80 to 0xFF are ordinary characters: never blank, never changed
// by lower-casing, kept byte for byte in names and who texts.
void HighByteTexts() {
  UFStartJob(kJob);
  const std::string high = HighBytes();
  EXPECT_EQ(Rt(kJob, {high, "sum", 1.0, high}).status, KELVORAN_STATUS_SUCCESS);
  EXPECT_EQ(Rt(kJob, {"\xA0", "sum", 2.0, "x"}).number(), 2.0);
  for (const char *which : {"min", "max"}) {
    CallResult who = RtWho(kJob, {high, which});
    EXPECT_EQ(who.status, KELVORAN_STATUS_SUCCESS);
    EXPECT_EQ(who.Who(), high);
  }
  CallResult upper = Rt(kJob, {high, "\xC4SUM", 1.0, ""});
  EXPECT_EQ(upper.status, KELVORAN_STATUS_FAILED);
  EXPECT_EQ(upper.error(), KELVORAN_ERROR_INVALID_OPERATION);
  EXPECT_EQ(upper.texts[1], "\xC4sum");
  std::vector<unsigned char> saved = SavedBytes(kJob);
  ASSERT_EQ(RecordCount(saved), 2u);
  EXPECT_EQ(NamesOf(saved), (std::set<std::string>{high, "\xA0"}));
  UFStartJob(kOtherJob);
  ASSERT_EQ(UF5RestoreState(kOtherJob, saved.data()), KELVORAN_STATE_SUCCESS);
  EXPECT_EQ(RtWho(kOtherJob, {high, "max"}).Who(), high);
}

// Texts of 1 MiB: 255 characters count in names and who texts; operation
// and which-texts are lower-cased whole, where they lie.
void MebibyteTexts() {
  const size_t mib = size_t{1} << 20;
  UFStartJob(kJob);
  const std::string longName(mib, 'n'), longWho(mib, 'w');
  CallResult fed =
      Rt(kJob, {longName, "SUM" + std::string(mib, 'Q'), 4.0, longWho});
  EXPECT_EQ(fed.number(), 4.0);
  EXPECT_EQ(fed.texts[1], "sum" + std::string(mib, 'q'));
  EXPECT_EQ(Rt(kJob, {std::string(255, 'n'), "fetchsum"}).number(), 4.0);
  CallResult who = RtWho(kJob, {longName, "MAX" + std::string(mib, 'Z')});
  EXPECT_EQ(who.status, KELVORAN_STATUS_SUCCESS);
  EXPECT_EQ(who.Who(), std::string(255, 'w'));
  EXPECT_EQ(who.buffer[255], testing::kHostByte);  // nothing past 255 bytes
  EXPECT_EQ(who.texts[1], "max" + std::string(mib, 'z'));
  EXPECT_EQ(ResetTotalCall(kJob, {longName}).number(), 0.0);
  EXPECT_EQ(RecordCount(SavedBytes(kJob)), 1u);
}

// An absent text in every String position: an empty name, or a who text
// taken as empty; an absent operation, name for RTWho or which-text gives
// "Invalid Name".
void AbsentTexts() {
  UFStartJob(kJob);
  struct Case {
    const char *what;
    std::vector<Arg> args;
    FunctionEntryPoint entry;
    CallStatus status;
    ErrorCode error;
  } cases[] = {
      {"RT who", {"T", "max", 9.0, nullptr}, testing::RtEntry(), 0, 0},
      {"RT name, sum", {nullptr, "sum", 1.0, "x"}, testing::RtEntry(), -1, 4},
      {"RT name, reset",
       {nullptr, "reset", 1.0, "x"},
       testing::RtEntry(),
       0,
       0},
      {"RT operation", {"U", nullptr, 1.0, "x"}, testing::RtEntry(), -1, 4},
      {"ResetTotal name", {nullptr}, testing::ResetTotalEntry(), 0, 0},
      {"RTWho name", {nullptr, "min"}, testing::RtWhoEntry(), -1, 4},
      {"RTWho which", {"T", nullptr}, testing::RtWhoEntry(), -1, 4},
  };
  for (const Case &c : cases) {
    CallResult r = testing::Invoke(c.entry, kJob, c.args);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status == KELVORAN_STATUS_FAILED) {
      EXPECT_EQ(r.error(), c.error) << c.what;
      EXPECT_TRUE(r.OnlyErrorCodeWritten()) << c.what;
    }
    EXPECT_TRUE(r.BufferUntouched()) << c.what;
  }
  CallResult who = RtWho(kJob, {"T", "max"});
  EXPECT_EQ(who.status, KELVORAN_STATUS_SUCCESS);
  EXPECT_EQ(who.Who(), "");
  // 'U' was made before its operation was found absent, '' by the reset.
  EXPECT_EQ(NamesOf(SavedBytes(kJob)), (std::set<std::string>{"T", "U", ""}));
}

// NaN, infinities and negative zero follow the comparison rules exactly,
// and survive a save and a restore bit for bit.
void NanInfinitiesNegativeZero() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *name;
    std::vector<double> taken;
    const char *fetch;
    double result;  // compared bit for bit; any NaN matches a NaN
  } cases[] = {
      {"nan-max", {1.0, nan}, "fetchmax", nan},
      {"nan-min", {1.0, nan}, "fetchmin", 1.0},
      {"nan-first-max", {nan, 1.0}, "fetchmax", 1.0},
      {"nan-first-min", {nan, 1.0}, "fetchmin", nan},
      {"negzero-sum", {-0.0}, "fetchsum", 0.0},
      {"negzero-min", {-0.0}, "fetchmin", -0.0},
      {"zero-tie", {0.0, -0.0}, "fetchmin", 0.0},
      {"infinities-sum", {inf, -inf}, "fetchsum", nan},
      {"infinities-min", {inf, -inf}, "fetchmin", -inf},
      {"infinities-max", {inf, -inf}, "fetchmax", inf},
      {"overflow-average", {1e308, 1e308}, "fetchaverage", inf},
  };
  UFStartJob(kJob);
  for (const Case &c : cases) {
    for (double v : c.taken) Rt(kJob, {c.name, "sum", v, c.name});
    double got = Rt(kJob, {c.name, c.fetch}).number();
    if (std::isnan(c.result))
      EXPECT_TRUE(std::isnan(got)) << c.name;
    else
      EXPECT_EQ(Bits(got), Bits(c.result)) << c.name;
  }
  std::vector<unsigned char> saved = SavedBytes(kJob);
  UFStartJob(kOtherJob);
  ASSERT_EQ(UF5RestoreState(kOtherJob, saved.data()), KELVORAN_STATE_SUCCESS);
  std::vector<RecordFields> before = ReadSnapshot(saved);
  std::vector<RecordFields> after = ReadSnapshot(SavedBytes(kOtherJob));
  ASSERT_EQ(after.size(), before.size());
  for (const RecordFields &r : before) {
    bool found = false;
    for (const RecordFields &a : after)
      if (a.name == r.name) found = testing::SameFields(a, r);
    EXPECT_TRUE(found) << r.name;
  }
}

std::string Numbered(int i) { return "total " + std::to_string(i); }

// 100,000 totals in one job: each is its own total, a save holds them all
// once, and that snapshot of 100,000 records restores into another job.
void HundredThousandTotals() {
  const int n = 100000;
  UFStartJob(kJob);
  for (int i = 0; i < n; i++)
    ASSERT_EQ(Rt(kJob, {Numbered(i), "sum", double(i), ""}).number(), i);
  for (int i = 0; i < n; i += 997)
    EXPECT_EQ(Rt(kJob, {Numbered(i), "fetchcount"}).number(), 100.0);
  std::vector<unsigned char> saved = SavedBytes(kJob);
  ASSERT_EQ(saved.size(), 12 + size_t{n} * 796);
  EXPECT_EQ(NamesOf(saved).size(), size_t{n});
  UFStartJob(kOtherJob);
  ASSERT_EQ(UF5RestoreState(kOtherJob, saved.data()), KELVORAN_STATE_SUCCESS);
  EXPECT_EQ(FindJob(kOtherJob)->state->totals.entryCount(), uint32_t(n));
  EXPECT_EQ(Rt(kOtherJob, {Numbered(n - 1), "fetchsum"}).number(), n - 1);
}

// The job's map takes its keyed hash, and no probe of its index passes more
// slots than chance gives (a few dozen at most).
void ExpectIndexOfChance(uint32_t job) {
  const TotalMap &totals = FindJob(job)->state->totals;
  EXPECT_TRUE(TotalMapTestAccess::Keyed(totals)) << job;
  EXPECT_LT(TotalMapTestAccess::LongestRun(totals), 200u) << job;
}

// 10,000 names of one fast hash, as a hostile file would bring them: each
// is its own total, an absent one of the same hash is not found, the save
// holds them in the order of the 17 chains, and it restores into a new job.
// Both jobs' lookups are then bounded by chance, not by the flood.
void NamesAimedAtTheFastHash() {
  const std::vector<std::string> names = bench::CollidingNames(10001);
  const int n = 10000;
  UFStartJob(kJob);
  for (int i = 0; i < n; i++)
    ASSERT_EQ(Rt(kJob, {names[i], "sum", double(i), ""}).number(), i);
  for (int i = 0; i < n; i += 97)
    EXPECT_EQ(Rt(kJob, {names[i], "fetchsum"}).number(), i);
  EXPECT_EQ(RtWho(kJob, {names[n], "max"}).error(),
            KELVORAN_ERROR_NAME_NOT_FOUND);
  ExpectIndexOfChance(kJob);
  std::vector<std::vector<std::string>> chains(17);
  for (int i = 0; i < n; i++) {
    auto &chain = chains[HashName(names[i].c_str()) % 17];
    chain.insert(chain.begin(), names[i]);
  }
  std::vector<std::string> walkOrder;
  for (auto &chain : chains)
    walkOrder.insert(walkOrder.end(), chain.begin(), chain.end());
  std::vector<unsigned char> saved = SavedBytes(kJob);
  std::vector<std::string> savedOrder;
  for (const RecordFields &r : ReadSnapshot(saved))
    savedOrder.push_back(r.name);
  EXPECT_EQ(savedOrder, walkOrder);
  UFStartJob(kOtherJob);
  ASSERT_EQ(UF5RestoreState(kOtherJob, saved.data()), KELVORAN_STATE_SUCCESS);
  ExpectIndexOfChance(kOtherJob);
  EXPECT_EQ(NamesOf(SavedBytes(kOtherJob)), NamesOf(saved));
  EXPECT_EQ(Rt(kOtherJob, {names[n - 1], "fetchsum"}).number(), n - 1);
}

// A built snapshot of 100,000 records merged into a job that already
// holds some of its names.
void HundredThousandRecordsRestored() {
  const int n = 100000;
  std::vector<RecordFields> records(n);
  for (int i = 0; i < n; i++)
    records[i] = {Numbered(i), 2.0 * i, 0, 0, 3, "lo", "hi"};
  std::vector<unsigned char> snapshot = BuildSnapshot(records);
  UFStartJob(kJob);
  Rt(kJob, {Numbered(5), "sum", 1.0, ""});
  Rt(kJob, {"kept", "sum", 1.0, ""});
  ASSERT_EQ(UF5RestoreState(kJob, snapshot.data()), KELVORAN_STATE_SUCCESS);
  EXPECT_EQ(FindJob(kJob)->state->totals.entryCount(), uint32_t(n + 1));
  EXPECT_EQ(Rt(kJob, {Numbered(5), "fetchsum"}).number(), 10.0);
  EXPECT_EQ(Rt(kJob, {Numbered(n - 1), "fetchcount"}).number(), 300.0);
  EXPECT_EQ(Rt(kJob, {"kept", "fetchsum"}).number(), 1.0);
}

// 10,000 jobs open at once keep their own totals, and end in any order.
void TenThousandJobs() {
  const uint32_t n = 10000;
  for (uint32_t j = 0; j < n; j++) UFStartJob(j * 7919u);
  for (uint32_t j = 0; j < n; j++)
    ASSERT_EQ(Rt(j * 7919u, {"Sales", "sum", double(j), ""}).number(), j);
  for (uint32_t j = 0; j < n; j += 2) UFEndJob(j * 7919u);
  for (uint32_t j = 1; j < n; j += 2)
    ASSERT_EQ(Rt(j * 7919u, {"Sales", "fetchsum"}).number(), j);
  EXPECT_EQ(Rt(0, {"Sales", "fetchsum"}).error(), KELVORAN_ERROR_JOB_NOT_FOUND);
  for (uint32_t j = n - 1; j < n; j -= 2) UFEndJob(j * 7919u);
}

// 10,000 saves of one job: every snapshot distinct, all still valid and
// unchanged until the job ends, which frees them all.
void TenThousandSaves() {
  const int n = 10000;
  UFStartJob(kJob);
  Rt(kJob, {"Sales", "sum", 1.0, "Ann"});
  std::vector<const void *> handed;
  std::vector<unsigned char> first = SavedBytes(kJob);
  for (int i = 0; i < n; i++) {
    void *snapshot = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(UF5SaveState(kJob, &snapshot, &size), KELVORAN_STATE_SUCCESS);
    ASSERT_EQ(size, first.size());
    handed.push_back(snapshot);
  }
  EXPECT_EQ(std::set<const void *>(handed.begin(), handed.end()).size(),
            size_t{n});
  for (const void *snapshot : handed)
    ASSERT_EQ(std::memcmp(snapshot, first.data(), first.size()), 0);
  EXPECT_EQ(FindJob(kJob)->state->snapshots.size(), n + 1);
}

// The first bytes at which `saved` differs from `expected`, each with its
// record and the offset in it; empty when they are equal.
std::string Differences(const std::vector<unsigned char> &saved,
                        const std::vector<unsigned char> &expected) {
  if (saved.size() != expected.size())
    return std::to_string(saved.size()) + " bytes, not " +
           std::to_string(expected.size());
  std::string found;
  int shown = 0;
  for (size_t i = 0; i < saved.size() && shown < 8; i++) {
    if (saved[i] == expected[i]) continue;
    if (i < KELVORAN_SNAPSHOT_HEADER_SIZE) {
      found += "header byte " + std::to_string(i);
    } else {
      size_t at = i - KELVORAN_SNAPSHOT_HEADER_SIZE;
      found += "record " + std::to_string(at / KELVORAN_SNAPSHOT_RECORD_SIZE) +
               " byte " + std::to_string(at % KELVORAN_SNAPSHOT_RECORD_SIZE);
    }
    found += " is " + std::to_string(saved[i]) + ", not " +
             std::to_string(expected[i]) + "; ";
    shown++;
  }
  return found;
}

// Every byte of a snapshot is written: the save's buffer comes filled with
// a pattern, and each byte is then the one its layout gives, the NUL after
// every text through the last byte of its field included. Texts of 255
// characters, empty ones, and one left shorter than the one it replaced.
void EverySavedByteIsWritten() {
  const std::string name255(255, 'x'), who255(255, 'w'), long200(200, 'L');
  UFStartJob(kJob);
  Rt(kJob, {"ab", "sum", 1.5, "lo"});
  Rt(kJob, {"ab", "sum", 4.0, who255 + "cut"});
  Rt(kJob, {name255, "max", -2.0, ""});
  Rt(kJob, {"sales", "fetchsum"});
  Rt(kJob, {"a", "max", 1.0, long200});
  Rt(kJob, {"a", "max", 2.0, "Ab"});
  // In walk order: the buckets of the names ascend.
  const std::vector<RecordFields> records = {
      {"ab", 5.5, 1.5, 4.0, 2, "lo", who255},
      {name255, -2.0, -2.0, -2.0, 1, "", ""},
      {"sales", 0, 0, 0, 0, "", ""},
      {"a", 3.0, 1.0, 2.0, 2, long200, "Ab"},
  };
  const unsigned char pattern = 0xE7;
  void *snapshot = nullptr;
  uint32_t size = 0;
  {
    testing::FilledMalloc filled(pattern);
    ASSERT_EQ(UF5SaveState(kJob, &snapshot, &size), KELVORAN_STATE_SUCCESS);
    ASSERT_TRUE(filled.Filled(snapshot)) << "the save's buffer was not filled";
  }
  const auto *bytes = static_cast<const unsigned char *>(snapshot);
  EXPECT_EQ(Differences(std::vector<unsigned char>(bytes, bytes + size),
                        BuildSnapshot(records)),
            "");
}

// RTWho copies its 255 bytes from the total's who field 16 at a time, up
// to the 16 that hold the text's NUL, and the fields of a new total hold
// what malloc left there (filled with 'Z' here) past the bytes that the
// library clears: every answer must still be the text and NUL after it,
// and nothing past the 255 bytes, whatever came before.
void WhoTextsPaddedAfterEveryChange() {
  const std::string long200(200, 'L');
  const testing::Arg total = std::string("T");
  // A restore of T with these texts, with values and without.
  const std::vector<unsigned char> shorter =
      BuildSnapshot({{"T", 0, 1, 2, 2, "x", "yz"}});
  const std::vector<unsigned char> noValues =
      BuildSnapshot({{"T", 0, 0, 0, 0, long200, long200}});
  struct Step {
    const char *label;
    std::vector<Arg> rt;  // the RT call; none for ResetTotal("T")
    const std::vector<unsigned char> *restore;  // or a restore of this
    std::string min, max;  // what RTWho gives after the step
  };
  const std::vector<Step> steps = {
      {"a fetch that makes the total", {total, "fetchsum"}, nullptr, "", ""},
      {"its first value", {total, "sum", 5.0, "Ab"}, nullptr, "Ab", "Ab"},
      {"a longer max", {total, "max", 6.0, long200}, nullptr, "Ab", long200},
      {"a shorter max", {total, "max", 7.0, "Cd"}, nullptr, "Ab", "Cd"},
      {"a shorter min", {total, "min", 1.0, "E"}, nullptr, "E", "Cd"},
      {"an empty max", {total, "max", 8.0, ""}, nullptr, "E", ""},
      {"a longer min", {total, "min", 0.0, long200}, nullptr, long200, ""},
      {"RT's reset", {total, "reset"}, nullptr, "", ""},
      {"the first value again",
       {total, "sum", 1.0, long200},
       nullptr,
       long200,
       long200},
      {"ResetTotal", {}, nullptr, "", ""},
      {"taken again", {total, "sum", 1.0, long200}, nullptr, long200, long200},
      {"restored shorter", {}, &shorter, "x", "yz"},
      {"restored without values", {}, &noValues, long200, long200},
      {"a shorter first value", {total, "sum", 1.0, "F"}, nullptr, "F", "F"},
  };
  for (bool readBetween : {true, false}) {
    UFStartJob(kJob);
    {
      testing::FilledMalloc filled('Z');
      for (const Step &step : steps) {
        if (step.restore != nullptr)
          ASSERT_EQ(UF5RestoreState(kJob, step.restore->data()),
                    KELVORAN_STATE_SUCCESS);
        else if (step.rt.empty())
          ResetTotalCall(kJob, {total});
        else
          ASSERT_EQ(Rt(kJob, step.rt).status, KELVORAN_STATUS_SUCCESS);
        // Read after every step, or only after the last.
        if (!readBetween && &step != &steps.back()) continue;
        for (const char *which : {"min", "max"}) {
          const std::string &text = which[1] == 'i' ? step.min : step.max;
          std::vector<unsigned char> expected(text.begin(), text.end());
          expected.resize(255, '\0');
          expected.resize(testing::kWhoBufferSize, testing::kHostByte);
          CallResult who = RtWho(kJob, {total, which});
          EXPECT_EQ(who.buffer, expected)
              << which << " after " << step.label
              << (readBetween ? ", read after every step" : "");
        }
      }
    }
    UFEndJob(kJob);
  }
}

struct HostileCase {
  const char *name;
  void (*run)();
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

const HostileCase kCases[] = {
    {"HighByteTexts", HighByteTexts},
    {"MebibyteTexts", MebibyteTexts},
    {"AbsentTexts", AbsentTexts},
    {"NanInfinitiesNegativeZero", NanInfinitiesNegativeZero},
    {"HundredThousandTotals", HundredThousandTotals},
    {"HundredThousandRecordsRestored", HundredThousandRecordsRestored},
    {"NamesAimedAtTheFastHash", NamesAimedAtTheFastHash},
    {"TenThousandJobs", TenThousandJobs},
    {"TenThousandSaves", TenThousandSaves},
    {"EverySavedByteIsWritten", EverySavedByteIsWritten},
    {"WhoTextsPaddedAfterEveryChange", WhoTextsPaddedAfterEveryChange},
};

class HostileInputs : public ::testing::TestWithParam<HostileCase> {
 protected:
  void TearDown() override {
    UFEndJob(kJob);
    UFEndJob(kOtherJob);
    EXPECT_EQ(LiveAllocations(), live_);
  }
  AllocationFailureGuard guard_;
  int64_t live_ = LiveAllocations();
};

TEST_P(HostileInputs, GivesWhatTheRulesSayAndLeaksNothing) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelvoran
