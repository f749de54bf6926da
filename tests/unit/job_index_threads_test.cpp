// Lookups of the job index from one thread while another thread's job
// ends shift the slots of the very run that the lookups walk, and while
// its starts and ends replace the table under them: each with the
// system's barrier on every thread, and again with the probes fencing
// themselves, as where the system gives no such barrier.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "aimed_job_numbers.h"
#include "jobs/job_registry.h"
#include "jobs/job_registry_testing.h"
#include "jobs/thread_records_testing.h"
#include "kelvoran.h"

namespace kelvoran {
namespace {

// The parameter: true for probes that fence themselves. Each test begins
// and ends with no job open and no other thread calling in.
class JobIndexUnderThreads : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { RefuseProbeBarrier(GetParam()); }
  void TearDown() override { RefuseProbeBarrier(false); }
};

// Numbers from `from` on whose probes start at `slot` of the current
// table.
std::vector<uint32_t> NumbersStartingAt(uint32_t slot, uint32_t from,
                                        size_t count) {
  std::vector<uint32_t> numbers;
  for (uint32_t n = from; numbers.size() < count; n++)
    if (JobIndexStartSlot(n) == slot) numbers.push_back(n);
  return numbers;
}

// The looked-up job and 40 others share a start slot, on a run of slots
// over several cache lines. The looking thread starts its job, which goes
// to the end of the run, looks it up many times, and ends it, over and
// over. The other thread ends the others in turn and starts them again:
// every end of one ahead of the looked-up job shifts that job's slot back
// by one, so that it moves under the lookups. The job count stays below
// the table's half, so the table is never replaced. A lookup alternates
// with one of a number that is not open and has the looked-up job's place
// among a thread's recent copies, and with one of a job elsewhere, so
// that none of the thread's copies ever answers.
TEST_P(JobIndexUnderThreads, LookupsFindTheirJobWhileEndsShiftItsRun) {
  constexpr uint32_t kElsewhere = 1;
  UFStartJob(kElsewhere);
  for (uint32_t n = 2; n <= 42; n++) UFStartJob(n);  // the table's size
  for (uint32_t n = 2; n <= 42; n++) UFEndJob(n);
  ASSERT_EQ(JobIndexCapacity(), 128u);
  uint32_t slot = (JobIndexStartSlot(kElsewhere) + 64) % 128;
  std::vector<uint32_t> others = NumbersStartingAt(slot, 100, 41);
  uint32_t looked = others.back();
  others.pop_back();
  uint32_t collider = looked + kRecentJobs;
  while (std::find(others.begin(), others.end(), collider) != others.end())
    collider += kRecentJobs;
  for (uint32_t n : others) UFStartJob(n);
  JobEntry *elsewhere = FindJob(kElsewhere);
  ASSERT_NE(elsewhere, nullptr);

  std::atomic<bool> done{false};
  std::thread shifter([&] {
    for (size_t i = 0; !done.load(std::memory_order_relaxed); i++) {
      UFEndJob(others[i % others.size()]);
      UFStartJob(others[i % others.size()]);
    }
  });
  int wrong = 0;
  for (int round = 0; round < 1000; round++) {
    UFStartJob(looked);
    for (int i = 0; i < 200; i++) {
      FoundJob found = FindJobAndState(looked);
      wrong += found.entry == nullptr || found.entry->jobNumber != looked ||
               found.state != found.entry->state;
      wrong += FindJob(collider) != nullptr;
      wrong += FindJob(kElsewhere) != elsewhere;
    }
    UFEndJob(looked);
  }
  done.store(true, std::memory_order_relaxed);
  shifter.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(JobIndexCapacity(), 128u);

  for (uint32_t n : others) UFEndJob(n);
  UFEndJob(kElsewhere);
  EXPECT_EQ(JobIndexCapacity(), 0u);
}

// One thread looks up a number that is never open while another starts
// 40 jobs and ends them, over and over: every round the index grows three
// times and the last end frees it, so that four tables a round are
// replaced under the lookups, each freed only once no lookup is inside it.
// The 40 jobs and the looked-up number share one start slot, so that each
// lookup walks a run of up to 40 slots, long enough for a table freed
// under it to be freed before its walk ends. The replacing waits until the
// lookups have begun, so that every round meets them. Returns how many
// lookups found the number, which none should.
int LookUpWhileTablesAreReplaced() {
  std::atomic<bool> looking{false};
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    while (!looking.load(std::memory_order_relaxed)) {
    }
    for (int round = 0; round < 150; round++) {
      for (uint32_t n = 1; n <= 40; n++) UFStartJob(testing::Aimed(n));
      for (uint32_t n = 1; n <= 40; n++) UFEndJob(testing::Aimed(n));
    }
    done.store(true, std::memory_order_relaxed);
  });
  int found = 0;
  looking.store(true, std::memory_order_relaxed);
  while (!done.load(std::memory_order_relaxed))
    found += FindJob(testing::Aimed(0)) != nullptr;
  replacer.join();
  return found;
}

TEST_P(JobIndexUnderThreads, LookupsSurviveTablesReplacedUnderThem) {
  // A find takes this thread a record of its own, whose marks the
  // replacer waits for (a thread that has found nothing shares one). On
  // Windows the code built into this program gets no DLL notifications,
  // which set up the records' thread-local slot, so every thread shares.
  UFStartJob(1);
  ASSERT_NE(FindJob(1), nullptr);
  UFEndJob(1);
#if !defined(_WIN32)
  ASSERT_FALSE(IsSharedRecord(ThisThreadsRecord()));
#endif
  // Without the system's barrier no record marks its probes with a plain
  // store, which nothing would order before the probe's loads on a
  // machine that reorders them (x86 does not, so no lookup here shows it).
  if (GetParam()) {
    EXPECT_FALSE(ThisThreadsRecord()->plainMark);
  }
  EXPECT_EQ(LookUpWhileTablesAreReplaced(), 0);
  EXPECT_EQ(JobIndexCapacity(), 0u);
}

// The same lookups from a thread that has found nothing, and so marks its
// probes in the shared record's count, which the replacer waits on too.
TEST_P(JobIndexUnderThreads,
       LookupsThroughTheSharedRecordSurviveTablesReplaced) {
  int found = -1;
  bool shared = false;
  std::thread looker([&] {
    found = LookUpWhileTablesAreReplaced();
    shared = IsSharedRecord(ThisThreadsRecord());
  });
  looker.join();
  EXPECT_TRUE(shared);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(JobIndexCapacity(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Probes, JobIndexUnderThreads, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "FencedProbes" : "SystemBarrier";
                         });

}  // namespace
}  // namespace kelvoran
