// Every allocation failed in turn. Each scenario brings a job to the point
// just before one step, then runs that step with the k-th allocation
// failing, for k = 0, 1, 2, ... until the step completes with no failure,
// once with a single failure and once with every allocation failing from
// the k-th on. At every k: the step gives the result decided for a failed
// allocation, nothing leaks once the job ends, and the job stays usable:
// what the host does next gives what it gives on a job that never saw a
// failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "allocation_test_support.h"
#include "colliding_names.h"
#include "jobs/job_registry.h"
#include "jobs/job_registry_testing.h"
#include "report_calls.h"
#include "snapshot_bytes.h"
#include "totals/total_record.h"

namespace kelvoran {
namespace {

using testing::AllocationFailureGuard;
using testing::Arg;
using testing::BuildSnapshot;
using testing::CallResult;
using testing::LiveAllocations;
using testing::RecordFields;
using testing::ResetTotalCall;
using testing::Rt;
using testing::SavedBytes;

constexpr uint32_t kJob = 42;

// What the step under test gave.
struct Observed {
  CallResult call;          // a report function's call
  int32_t stateResult = 0;  // a save's or a restore's result
  void *snapshot = nullptr;
  uint32_t size = 0;
};

struct Scenario {
  const char *name;
  // Brings the job to the point before the step; nothing fails here.
  std::function<void()> prepare;
  // The step, run while allocations fail.
  std::function<Observed()> step;
  // Checks what the step gave and left, knowing whether an allocation
  // failed during it.
  std::function<void(const Observed &, bool failed)> check;
  // What the host does after a failed step to go on with its job; the
  // step again when not set.
  std::function<void()> recover;
  // Ends what `prepare` opened besides the job; nothing when not set.
  std::function<void()> finish = nullptr;
};

// Names a scenario in the test's messages.
void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

JobState *State() {
  JobEntry *entry = FindJob(kJob);
  return entry == nullptr ? nullptr : entry->state;
}

// The job's total of that name, or null.
const TotalRecord *Total(const std::string &name) {
  TotalRecord *record = nullptr;
  if (State() == nullptr || !State()->totals.FindValue(name.c_str(), &record))
    return nullptr;
  return record;
}

std::string TotalName(int i) { return "t" + std::to_string(i); }

// t0, t1, ... t(count - 1).
std::vector<std::string> TotalNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; i++) names.push_back(TotalName(i));
  return names;
}

// Opens the job and feeds it a total of each name, the first taking 1,
// the second 2, ...
void OpenJobWithNames(const std::vector<std::string> &names) {
  UFStartJob(kJob);
  for (size_t i = 0; i < names.size(); i++)
    ASSERT_EQ(Rt(kJob, {names[i], "sum", double(i + 1), "w"}).status,
              KELVORAN_STATUS_SUCCESS);
}

void OpenJobWithTotals(int totals) { OpenJobWithNames(TotalNames(totals)); }

void ExpectHolds(const std::string &name, double sum) {
  const TotalRecord *total = Total(name);
  ASSERT_NE(total, nullptr) << name;
  EXPECT_EQ(total->sum, sum) << name;
  EXPECT_EQ(total->count, 1u) << name;
}

void ExpectZeroed(const std::string &name) {
  const TotalRecord *total = Total(name);
  ASSERT_NE(total, nullptr) << name;
  EXPECT_EQ(total->sum, 0.0) << name;
  EXPECT_EQ(total->count, 0u) << name;
  EXPECT_STREQ(total->minWho, "") << name;
}

// ---- RT and ResetTotal on a new name --------------------------------------

// The first RT on the name `added`, made when the job holds a total of
// each of the `existing` names.
Scenario NewTotalByRt(const char *name, std::vector<std::string> existing,
                      std::string added = "Sales") {
  return {
      name,
      [existing] { OpenJobWithNames(existing); },
      [added] {
        return Observed{Rt(kJob, {added, "SUM", 10.0, "Ann"})};
      },
      [existing, added](const Observed &o, bool failed) {
        if (failed) {
          EXPECT_EQ(o.call.status, KELVORAN_STATUS_OUT_OF_MEMORY);
          EXPECT_TRUE(o.call.BlockUnchanged());
          EXPECT_EQ(o.call.texts[1], "SUM");  // failed before the operation
          EXPECT_EQ(Total(added), nullptr);
        } else {
          EXPECT_EQ(o.call.status, KELVORAN_STATUS_SUCCESS);
          EXPECT_TRUE(o.call.OnlyResultWritten());
          EXPECT_EQ(o.call.number(), 10.0);
          EXPECT_EQ(o.call.texts[1], "sum");
          ExpectHolds(added, 10.0);
        }
        EXPECT_EQ(State()->totals.entryCount(),
                  existing.size() + (failed ? 0 : 1));
        for (size_t i = 0; i < existing.size(); i++)
          ExpectHolds(existing[i], double(i + 1));
      },
      nullptr,
  };
}

// Eight ordinary names and four of one fast hash: a fifth of that hash
// makes the map take its keyed hash as it is looked up, and then, as the
// thirteenth total, needs its record and a larger index.
Scenario NewTotalThatSwitchesToTheKeyedHash() {
  std::vector<std::string> existing = TotalNames(8);
  std::vector<std::string> colliding = bench::CollidingNames(5);
  existing.insert(existing.end(), colliding.begin(), colliding.begin() + 4);
  return NewTotalByRt("ThirteenthTotalSwitchesToTheKeyedHash", existing,
                      colliding[4]);
}

// ResetTotal of a new name in a job whose node block is full.
Scenario NewTotalByResetTotal() {
  return {
      "ResetTotalOfANewName",
      [] { OpenJobWithTotals(10); },
      [] { return Observed{ResetTotalCall(kJob, {"Ghost"})}; },
      [](const Observed &o, bool failed) {
        if (failed) {
          EXPECT_EQ(o.call.status, KELVORAN_STATUS_OUT_OF_MEMORY);
          EXPECT_TRUE(o.call.BlockUnchanged());
          EXPECT_EQ(Total("Ghost"), nullptr);
        } else {
          EXPECT_EQ(o.call.status, KELVORAN_STATUS_SUCCESS);
          EXPECT_TRUE(o.call.OnlyResultWritten());
          EXPECT_EQ(o.call.number(), 0.0);
          ExpectZeroed("Ghost");
        }
        for (int i = 0; i < 10; i++) ExpectHolds(TotalName(i), i + 1);
      },
      nullptr,
  };
}

// A blank name zeroes every total before the blank-named total is made;
// that reset stays done when the new total cannot be allocated. The job
// holds twelve totals, so the blank-named one also needs a larger index.
Scenario BlankNameReset(const char *name, std::function<CallResult()> call) {
  return {
      name,
      [] { OpenJobWithTotals(12); },
      [call] { return Observed{call()}; },
      [](const Observed &o, bool failed) {
        if (failed) {
          EXPECT_EQ(o.call.status, KELVORAN_STATUS_OUT_OF_MEMORY);
          EXPECT_TRUE(o.call.BlockUnchanged());
          EXPECT_EQ(Total(" \t"), nullptr);
          EXPECT_EQ(State()->totals.entryCount(), 12u);
        } else {
          EXPECT_EQ(o.call.status, KELVORAN_STATUS_SUCCESS);
          EXPECT_TRUE(o.call.OnlyResultWritten());
          EXPECT_EQ(o.call.number(), 0.0);
          ExpectZeroed(" \t");
        }
        for (int i = 0; i < 12; i++) ExpectZeroed(TotalName(i));
      },
      nullptr,
  };
}

// ---- Saves ----------------------------------------------------------------

// The n-th save of a job that holds three totals.
Scenario NthSave(const char *name, int n) {
  return {
      name,
      [n] {
        OpenJobWithTotals(3);
        for (int i = 1; i < n; i++) ASSERT_FALSE(SavedBytes(kJob).empty());
      },
      [] {
        Observed o;
        o.snapshot = &o;  // set by the caller; a failure writes null
        o.size = 77;
        o.stateResult = UF5SaveState(kJob, &o.snapshot, &o.size);
        return o;
      },
      [n](const Observed &o, bool failed) {
        if (failed) {
          EXPECT_EQ(o.stateResult, KELVORAN_STATE_FAILED);
          EXPECT_EQ(o.snapshot, nullptr);
          EXPECT_EQ(o.size, 0u);
          EXPECT_EQ(State()->snapshots.size(), n - 1);
        } else {
          EXPECT_EQ(o.stateResult, KELVORAN_STATE_SUCCESS);
          EXPECT_EQ(o.size, 12u + 3 * 796u);
          ASSERT_EQ(State()->snapshots.size(), n);
          EXPECT_EQ(State()->snapshots.at(n - 1), o.snapshot);
        }
        for (int i = 0; i < 3; i++) ExpectHolds(TotalName(i), i + 1);
      },
      nullptr,
  };
}

// ---- Restores -------------------------------------------------------------

RecordFields Fields(const std::string &name, double sum) {
  return {name, sum, sum, sum, 1, "lo " + name, "hi " + name};
}

void ExpectMerged(const RecordFields &r) {
  const TotalRecord *total = Total(r.name);
  ASSERT_NE(total, nullptr) << r.name;
  EXPECT_EQ(total->sum, r.sum) << r.name;
  EXPECT_EQ(total->count, r.count) << r.name;
  EXPECT_EQ(total->minWho, r.minWho) << r.name;
  EXPECT_EQ(total->maxWho, r.maxWho) << r.name;
}

// The step of a restore of these bytes; the step keeps its own copy.
std::function<Observed()> RestoreStep(std::vector<unsigned char> snapshot) {
  return [snapshot] {
    Observed o;
    o.stateResult = UF5RestoreState(kJob, snapshot.data());
    return o;
  };
}

// A restore into a job holding t0 and t1 of a snapshot that names t1 and
// then twelve new totals, enough to need a second node block and a larger
// index. A failure stops at the first new name that cannot be stored: the
// records before it stay merged, that one and those after it are absent.
Scenario RestoreBringingNewNames() {
  std::vector<RecordFields> records = {Fields(TotalName(1), 100)};
  for (int i = 0; i < 12; i++)
    records.push_back(Fields("new" + std::to_string(i), i));
  return {
      "RestoreBringingNewNames",
      [] { OpenJobWithTotals(2); },
      RestoreStep(BuildSnapshot(records)),
      [records](const Observed &o, bool failed) {
        EXPECT_EQ(o.stateResult,
                  failed ? KELVORAN_STATE_FAILED : KELVORAN_STATE_SUCCESS);
        ExpectHolds(TotalName(0), 1);
        ExpectMerged(records[0]);
        size_t merged = 1;
        while (merged < records.size() &&
               Total(records[merged].name) != nullptr)
          ExpectMerged(records[merged++]);
        EXPECT_EQ(merged == records.size(), !failed);
        for (size_t i = merged; i < records.size(); i++)
          EXPECT_EQ(Total(records[i].name), nullptr) << records[i].name;
        EXPECT_EQ(State()->totals.entryCount(), 2 + (merged - 1));
      },
      nullptr,
  };
}

// A snapshot that names the same new total twice, restored into an empty
// job: the later record wins, and a failure can only come at the first,
// leaving the name absent.
Scenario RestoreNamingATotalTwice() {
  RecordFields first = Fields("Twice", 1), second = Fields("Twice", 2);
  second.minWho = "later";
  return {
      "RestoreNamingATotalTwice",
      [] { OpenJobWithTotals(0); },
      RestoreStep(BuildSnapshot({first, second})),
      [second](const Observed &o, bool failed) {
        if (failed) {
          EXPECT_EQ(o.stateResult, KELVORAN_STATE_FAILED);
          EXPECT_EQ(Total("Twice"), nullptr);
        } else {
          EXPECT_EQ(o.stateResult, KELVORAN_STATE_SUCCESS);
          ExpectMerged(second);
        }
        EXPECT_EQ(State()->totals.entryCount(), failed ? 0u : 1u);
      },
      nullptr,
  };
}

// ---- A job's start ---------------------------------------------------------

// The jobs open beside the job under test, each holding one total.
uint32_t OtherJob(int i) { return 100 + uint32_t(i); }

void ExpectOtherJobsIntact(int others) {
  for (int i = 0; i < others; i++) {
    JobEntry *entry = FindJob(OtherJob(i));
    ASSERT_NE(entry, nullptr) << OtherJob(i);
    ASSERT_NE(entry->state, nullptr) << OtherJob(i);
    TotalRecord *record = nullptr;
    EXPECT_TRUE(entry->state->totals.FindValue("Other", &record));
  }
}

// A start while `others` jobs are open. One whose entry, or the job
// index's room for it, cannot be allocated leaves the job not open and the
// index as it was; one whose state cannot be allocated leaves it open
// without state, which a repeated start does not mend: the host ends and
// starts it again. With eight jobs open the ninth start grows the index.
Scenario JobStart(const char *name, int others) {
  return {
      name,
      [others] {
        for (int i = 0; i < others; i++) {
          UFStartJob(OtherJob(i));
          ASSERT_EQ(Rt(OtherJob(i), {"Other", "sum", 1.0, "x"}).status,
                    KELVORAN_STATUS_SUCCESS);
        }
      },
      [] {
        UFStartJob(kJob);
        return Observed{};
      },
      [others](const Observed &, bool failed) {
        ExpectOtherJobsIntact(others);
        JobEntry *entry = FindJob(kJob);
        CallResult call = Rt(kJob, {"Sales", "sum", 1.0, "x"});
        if (!failed) {
          ASSERT_NE(entry, nullptr);
          EXPECT_NE(entry->state, nullptr);
          EXPECT_EQ(call.status, KELVORAN_STATUS_SUCCESS);
          UFEndJob(kJob);  // the step again starts it afresh
          UFStartJob(kJob);
          return;
        }
        EXPECT_EQ(call.status, KELVORAN_STATUS_FAILED);
        EXPECT_TRUE(call.OnlyErrorCodeWritten());
        if (entry == nullptr) {
          EXPECT_EQ(call.error(), KELVORAN_ERROR_JOB_NOT_FOUND);
          EXPECT_EQ(JobIndexCapacity(), others == 0 ? 0u : 16u);
        } else {
          EXPECT_EQ(entry->state, nullptr);
          EXPECT_EQ(call.error(), KELVORAN_ERROR_INVALID_JOB);
          // With no state to merge into, a snapshot without records still
          // restores, as it merges nothing; one with records cannot.
          EXPECT_EQ(UF5RestoreState(kJob, BuildSnapshot({}).data()),
                    KELVORAN_STATE_SUCCESS);
          EXPECT_EQ(
              UF5RestoreState(kJob, BuildSnapshot({Fields("x", 1)}).data()),
              KELVORAN_STATE_FAILED);
          UFStartJob(kJob);
          EXPECT_EQ(FindJob(kJob), entry);
          EXPECT_EQ(entry->state, nullptr);
        }
      },
      [] {
        UFEndJob(kJob);
        UFStartJob(kJob);
      },
      [others] {
        for (int i = 0; i < others; i++) UFEndJob(OtherJob(i));
      },
  };
}

std::vector<Scenario> Scenarios() {
  return {
      JobStart("JobStart", 0),
      JobStart("NinthJobStartGrowsTheIndex", 8),
      NewTotalByRt("FirstRtOnANewName", TotalNames(0)),
      NewTotalByRt("EleventhTotal", TotalNames(10)),
      NewTotalByRt("ThirteenthTotal", TotalNames(12)),
      NewTotalByRt("TwentyFifthTotal", TotalNames(24)),
      NewTotalThatSwitchesToTheKeyedHash(),
      NewTotalByResetTotal(),
      BlankNameReset("BlankNameResetByRt",
                     [] {
                       return Rt(kJob, {" \t", "RESET all", 0.0, ""});
                     }),
      BlankNameReset("BlankNameResetByResetTotal",
                     [] { return ResetTotalCall(kJob, {" \t"}); }),
      NthSave("FirstSave", 1),
      NthSave("SecondSave", 2),
      NthSave("TenthSave", 10),
      RestoreBringingNewNames(),
      RestoreNamingATotalTwice(),
  };
}

// What a host does next on the job, and what it then holds.
struct FollowUp {
  CallResult call;
  std::vector<unsigned char> saved;
};

FollowUp RunFollowUp() {
  FollowUp f{Rt(kJob, {"Check", "sum", 5.0, "w"}), {}};
  f.saved = SavedBytes(kJob);
  return f;
}

// The allocation points that failed the step, for one mode of failing.
int FailEachAllocationInTurn(const Scenario &s, bool persistent) {
  s.prepare();
  s.step();
  FollowUp reference = RunFollowUp();
  UFEndJob(kJob);
  if (s.finish) s.finish();

  for (int64_t k = 0;; k++) {
    SCOPED_TRACE(::testing::Message()
                 << (persistent ? "persistent" : "single") << " failure of "
                 << "allocation " << k);
    int64_t live = LiveAllocations();
    s.prepare();
    FailAfter(k, persistent);
    Observed observed = s.step();
    bool failed = Hooks().failures > 0;
    StopFailing();
    s.check(observed, failed);
    if (failed) s.recover ? s.recover() : (void)s.step();

    FollowUp after = RunFollowUp();
    EXPECT_EQ(after.call.status, reference.call.status);
    EXPECT_EQ(after.call.number(), reference.call.number());
    EXPECT_EQ(after.saved, reference.saved);
    UFEndJob(kJob);
    if (s.finish) s.finish();
    EXPECT_EQ(LiveAllocations(), live);
    if (!failed) return int(k);
    if (::testing::Test::HasFatalFailure() || k > 1000) return int(k);
  }
}

class FaultInjection : public ::testing::TestWithParam<Scenario> {
 protected:
  AllocationFailureGuard guard_;
};

TEST_P(FaultInjection, EveryAllocationFailedInTurn) {
  const Scenario &s = GetParam();
  int single = FailEachAllocationInTurn(s, false);
  int persistent = FailEachAllocationInTurn(s, true);
  // Each step allocates at least once, so each mode failed something.
  EXPECT_GT(single, 0);
  EXPECT_EQ(single, persistent);
  std::printf(
      "[ figures  ] %s: %d allocation points failed, each singly "
      "and persistently\n",
      s.name, single);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultInjection,
                         ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelvoran
