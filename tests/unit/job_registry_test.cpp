// The job list, job states and the SnapshotList growth rule.
#include "jobs/job_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "aimed_job_numbers.h"
#include "allocation_test_support.h"
#include "jobs/job_registry_testing.h"
#include "kelvoran.h"
#include "totals/total_record.h"

namespace kelvoran {
namespace {

using testing::Aimed;
using testing::AllocationFailureGuard;
using testing::LiveAllocations;

void *Fake(uintptr_t n) { return reinterpret_cast<void *>(n); }

TEST(SnapshotList, GrowsByExactlyTheSlotsNeeded) {
  int64_t live = LiveAllocations();
  {
    SnapshotList list;
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.capacity(), 0);
    for (int i = 0; i < 5; i++) {
      ASSERT_TRUE(list.StoreAt(list.size(), Fake(i + 1)));
      EXPECT_EQ(list.size(), i + 1);
      EXPECT_EQ(list.capacity(), i + 1);
    }
    for (int i = 0; i < 5; i++) EXPECT_EQ(list.at(i), Fake(i + 1));
  }
  EXPECT_EQ(LiveAllocations(), live);
}

TEST(SnapshotList, ResizeFollowsItsRule) {
  SnapshotList list;
  ASSERT_TRUE(list.Resize(3, -1));  // first array: exactly 3, all null
  EXPECT_EQ(list.capacity(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(list.at(i), nullptr);
  ASSERT_TRUE(list.StoreAt(2, Fake(9)));
  ASSERT_TRUE(list.Resize(1, -1));  // shrink: capacity kept
  EXPECT_EQ(list.size(), 1);
  EXPECT_EQ(list.capacity(), 3);
  ASSERT_TRUE(list.Resize(3, -1));  // regrow within capacity: cleared
  EXPECT_EQ(list.at(2), nullptr);
  ASSERT_TRUE(list.Resize(4, 5));  // growth adds growBy beyond capacity
  EXPECT_EQ(list.size(), 4);
  EXPECT_EQ(list.capacity(), 8);
  ASSERT_TRUE(list.Resize(20, -1));  // raised to the new size
  EXPECT_EQ(list.capacity(), 20);
  ASSERT_TRUE(list.StoreAt(25, Fake(1)));  // index past size grows
  EXPECT_EQ(list.size(), 26);
  EXPECT_EQ(list.at(24), nullptr);
  ASSERT_TRUE(list.Resize(0, -1));
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.capacity(), 0);
}

TEST(SnapshotList, FailedGrowthLeavesTheListUnchanged) {
  AllocationFailureGuard guard;
  SnapshotList list;
  ASSERT_TRUE(list.StoreAt(0, Fake(1)));
  ASSERT_TRUE(list.StoreAt(1, Fake(2)));
  int64_t live = LiveAllocations();
  FailAfter(0, false);
  EXPECT_FALSE(list.StoreAt(2, Fake(3)));
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.capacity(), 2);
  EXPECT_EQ(list.at(0), Fake(1));
  EXPECT_EQ(list.at(1), Fake(2));
  EXPECT_EQ(LiveAllocations(), live);
  EXPECT_TRUE(list.StoreAt(2, Fake(3)));
  EXPECT_EQ(list.at(2), Fake(3));
}

// Slot INT32_MAX would make the list INT32_MAX + 1 slots long, which its
// size cannot count: refused.
TEST(SnapshotList, TheLastIndexIsRefused) {
  SnapshotList list;
  ASSERT_TRUE(list.StoreAt(0, Fake(1)));
  ASSERT_TRUE(list.StoreAt(1, Fake(2)));
  EXPECT_FALSE(list.StoreAt(INT32_MAX, Fake(3)));
  EXPECT_EQ(list.size(), 2);
  EXPECT_EQ(list.capacity(), 2);
  EXPECT_EQ(list.at(0), Fake(1));
  EXPECT_EQ(list.at(1), Fake(2));
}

// Opens jobs for one test and ends whatever it left open.
class Jobs : public ::testing::Test {
 protected:
  void Start(uint32_t number) {
    UFStartJob(number);
    started_.push_back(number);
  }
  void TearDown() override {
    StopFailing();
    for (uint32_t n : started_) UFEndJob(n);
    EXPECT_EQ(LiveAllocations(), live_);
  }
  int64_t live_ = LiveAllocations();
  std::vector<uint32_t> started_;
};

TotalRecord *AddTotal(JobState *state, const char *name) {
  return FindOrMakeTotal(state->totals, name);
}

TEST_F(Jobs, StartTwiceChangesNothing) {
  Start(5);
  JobEntry *entry = FindJob(5);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->state, nullptr);
  JobState *state = entry->state;
  ASSERT_NE(AddTotal(state, "Sales"), nullptr);
  void *snapshot;
  uint32_t size;
  ASSERT_EQ(UF5SaveState(5, &snapshot, &size), KELVORAN_STATE_SUCCESS);
  int64_t live = LiveAllocations();
  UFStartJob(5);
  EXPECT_EQ(FindJob(5), entry);
  EXPECT_EQ(entry->state, state);
  EXPECT_EQ(state->totals.entryCount(), 1u);
  EXPECT_EQ(state->snapshots.size(), 1);
  EXPECT_EQ(LiveAllocations(), live);
}

TEST_F(Jobs, EndIgnoresNumbersThatAreNotOpen) {
  int64_t live = LiveAllocations();
  UFEndJob(77);
  Start(77);
  UFEndJob(77);
  UFEndJob(77);
  EXPECT_EQ(FindJob(77), nullptr);
  EXPECT_EQ(LiveAllocations(), live);
}

TEST_F(Jobs, RestartGivesAFreshJob) {
  Start(3);
  ASSERT_NE(AddTotal(FindJob(3)->state, "x"), nullptr);
  UFEndJob(3);
  Start(3);
  ASSERT_NE(FindJob(3), nullptr);
  EXPECT_EQ(FindJob(3)->state->totals.entryCount(), 0u);
  EXPECT_EQ(FindJob(3)->state->snapshots.size(), 0);
}

// A thread's copies of a job, wherever its lookups left them (the copy of
// the job found last, the recent copy at the number's place, or a copy
// that a job of the same place took over), never answer for the job once
// it has ended: not while it is closed, and not after a start under the
// same number. Another job is started in between, so that the new job's
// entry is not the old one's memory: a copy kept past the end would then
// name the other job.
TEST_F(Jobs, CopiesOfAnEndedJobNeverAnswer) {
  constexpr uint32_t kJob = 5;
  // Numbers at the job's place and at another (where builds keep no recent
  // copies, every number shares their one place).
  constexpr uint32_t kSamePlace = kJob + 2 * kRecentJobs;
  constexpr uint32_t kOtherPlace = 6;
  constexpr uint32_t kBetween = 9;
  struct Case {
    const char *lookups;  // before the end: which numbers, in order
    std::vector<uint32_t> numbers;
  };
  const Case cases[] = {
      {"the job once", {kJob}},
      {"the job twice", {kJob, kJob}},
      {"the job twice, then another elsewhere twice",
       {kJob, kJob, kOtherPlace, kOtherPlace}},
      {"the job twice, then one of its place twice",
       {kJob, kJob, kSamePlace, kSamePlace}},
      {"one of its place, then the job twice", {kSamePlace, kJob, kJob}},
      {"the job and one of its place in turn",
       {kJob, kSamePlace, kJob, kSamePlace, kJob}},
  };
  for (const Case &c : cases) {
    for (uint32_t n : {kJob, kSamePlace, kOtherPlace}) UFStartJob(n);
    for (uint32_t n : c.numbers) {
      JobEntry *entry = FindJob(n);
      ASSERT_NE(entry, nullptr) << c.lookups;
      ASSERT_EQ(entry->jobNumber, n) << c.lookups;
    }
    UFEndJob(kJob);
    EXPECT_EQ(FindJob(kJob), nullptr) << c.lookups;
    UFStartJob(kBetween);
    UFStartJob(kJob);
    FoundJob found = FindJobAndState(kJob);
    ASSERT_NE(found.entry, nullptr) << c.lookups;
    EXPECT_EQ(found.entry->jobNumber, kJob) << c.lookups;
    EXPECT_EQ(found.state, found.entry->state) << c.lookups;
    for (uint32_t n : {kSamePlace, kOtherPlace, kBetween}) {
      ASSERT_NE(FindJob(n), nullptr) << c.lookups;
      EXPECT_EQ(FindJob(n)->jobNumber, n) << c.lookups;
    }
    for (uint32_t n : {kJob, kSamePlace, kOtherPlace, kBetween}) UFEndJob(n);
  }
}

// Jobs whose copies share a place, looked up in turn and in runs: each
// lookup finds its own job and state.
TEST_F(Jobs, JobsOfOnePlaceAreEachFoundAsThemselves) {
  const uint32_t numbers[] = {3, 3 + kRecentJobs, 3 + 2 * kRecentJobs,
                              3 + 40 * kRecentJobs};
  for (uint32_t n : numbers) Start(n);
  for (int round = 0; round < 3; round++)
    for (uint32_t n : numbers)
      for (int run = 0; run <= round; run++) {
        FoundJob found = FindJobAndState(n);
        ASSERT_NE(found.entry, nullptr);
        ASSERT_EQ(found.entry->jobNumber, n) << "round " << round;
        ASSERT_EQ(found.state, found.entry->state) << "round " << round;
      }
}

TEST_F(Jobs, EveryNumberIsAJobNumberAndJobsKeepSeparateTotals) {
  Start(0);
  Start(0xFFFFFFFFu);
  JobState *a = FindJob(0)->state;
  JobState *b = FindJob(0xFFFFFFFFu)->state;
  ASSERT_NE(a, b);
  TotalRecord *ra = AddTotal(a, "Sales");
  TotalRecord *rb = AddTotal(b, "Sales");
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_NE(ra, rb);
  UFEndJob(0);
  TotalRecord *found = nullptr;
  ASSERT_NE(FindJob(0xFFFFFFFFu), nullptr);
  EXPECT_TRUE(FindJob(0xFFFFFFFFu)->state->totals.FindValue("Sales", &found));
  EXPECT_EQ(found, rb);
}

// The list stays linked both ways, newest first, after ending any one of
// three jobs.
TEST_F(Jobs, EndingAnyOfThreeKeepsTheListLinked) {
  struct Case {
    uint32_t ended;
    std::vector<uint32_t> newestFirst;
  } cases[] = {{3, {2, 1}}, {1, {3, 2}}, {2, {3, 1}}};
  for (const Case &c : cases) {
    Start(1);
    Start(2);
    Start(3);
    UFEndJob(c.ended);
    EXPECT_EQ(FindJob(c.ended), nullptr);
    JobEntry *newest = FindJob(c.newestFirst[0]);
    JobEntry *oldest = FindJob(c.newestFirst[1]);
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(newest->prev, nullptr);
    EXPECT_EQ(newest->next, oldest);
    EXPECT_EQ(oldest->prev, newest);
    EXPECT_EQ(oldest->next, nullptr);
    for (uint32_t n : {1u, 2u, 3u}) UFEndJob(n);
  }
}

TEST_F(Jobs, EndFreesTotalsMapStorageAndSnapshots) {
  int64_t live = LiveAllocations();
  Start(9);
  JobState *state = FindJob(9)->state;
  for (int i = 0; i < 23; i++)
    ASSERT_NE(AddTotal(state, ("t" + std::to_string(i)).c_str()), nullptr);
  std::vector<void *> snapshots;
  for (int i = 0; i < 3; i++) {
    void *snapshot;
    uint32_t size;
    ASSERT_EQ(UF5SaveState(9, &snapshot, &size), KELVORAN_STATE_SUCCESS);
    snapshots.push_back(snapshot);
  }
  EXPECT_EQ(state->snapshots.size(), 3);
  EXPECT_EQ(state->snapshots.capacity(), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(state->snapshots.at(i), snapshots[i]);
  UFEndJob(9);
  EXPECT_EQ(FindJob(9), nullptr);
  EXPECT_EQ(LiveAllocations(), live);
}

// ---- The job index
// -----------------------------------------------------------

// The numbers reached along the list from `entry` both ways, each link
// checked against its neighbour's.
std::set<uint32_t> ListedNumbers(JobEntry *entry) {
  std::set<uint32_t> numbers;
  if (entry == nullptr) return numbers;
  while (entry->prev != nullptr) {
    EXPECT_EQ(entry->prev->next, entry);
    entry = entry->prev;
  }
  for (; entry != nullptr; entry = entry->next) {
    EXPECT_TRUE(numbers.insert(entry->jobNumber).second);
    if (entry->next != nullptr) {
      EXPECT_EQ(entry->next->prev, entry);
    }
  }
  return numbers;
}

TEST_F(Jobs, TenThousandJobsAreEachFoundAndEndedInAnyOrder) {
  constexpr uint32_t kJobs = 10000;
  // Numbers counted up, spaced by a power of two, and the extremes.
  auto number = [](uint32_t i) {
    return i < 2 ? (i == 0 ? 0u : 0xFFFFFFFFu) : (i % 2 ? i : i << 16);
  };
  for (uint32_t i = 0; i < kJobs; i++) Start(number(i));
  EXPECT_EQ(JobIndexCapacity(), 32768u);
  for (uint32_t i = 0; i < kJobs; i++) {
    JobEntry *entry = FindJob(number(i));
    ASSERT_NE(entry, nullptr) << number(i);
    EXPECT_EQ(entry->jobNumber, number(i));
    EXPECT_NE(entry->state, nullptr);
  }
  EXPECT_EQ(ListedNumbers(FindJob(0)).size(), kJobs);
  EXPECT_FALSE(JobIndexIsKeyed());  // ordinary numbers keep unkeyed slots
  for (uint32_t i = 0; i < kJobs; i += 3) UFEndJob(number(i));
  for (uint32_t i = 0; i < kJobs; i++)
    EXPECT_EQ(FindJob(number(i)) == nullptr, i % 3 == 0) << number(i);
  for (uint32_t i = kJobs; i-- > 0;) UFEndJob(number(i));
  EXPECT_EQ(JobIndexCapacity(), 0u);  // the last end frees the index
  EXPECT_EQ(FindJob(number(1)), nullptr);
}

// Starts and ends in a repeatable mixed order over few numbers, so that
// their slots crowd together and every end shifts others back; after each
// step every number is open exactly when the model says so.
TEST_F(Jobs, StartsAndEndsInAnyMixAgreeWithAModel) {
  constexpr uint32_t kNumbers = 60;
  std::set<uint32_t> open;
  uint64_t x = 12345;
  for (int step = 0; step < 4000; step++) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    uint32_t n = uint32_t(x >> 33) % kNumbers * 0x01000001u;
    if ((x >> 20) % 5 < 3) {
      Start(n);
      open.insert(n);
    } else {
      UFEndJob(n);
      open.erase(n);
    }
    for (uint32_t i = 0; i < kNumbers; i++) {
      JobEntry *entry = FindJob(i * 0x01000001u);
      ASSERT_EQ(entry != nullptr, open.count(i * 0x01000001u) == 1)
          << "step " << step << ", job " << i * 0x01000001u;
      if (entry != nullptr) {
        EXPECT_EQ(entry->jobNumber, i * 0x01000001u);
      }
    }
    if (!open.empty()) {
      ASSERT_EQ(ListedNumbers(FindJob(*open.begin())), open) << "step " << step;
    }
    EXPECT_GE(JobIndexCapacity(), 2 * open.size());
  }
}

// Numbers chosen against the start slots make the index take a random
// multiplier, so that the work of every probe stays what chance gives:
// the slots that all lookups pass grow with the number of jobs, not with
// its square, and no run of used slots (which a start, an end or a lookup
// of a number not open may pass whole) is longer than chance makes it.
// Unkeyed, the first case's lookups pass n^2 / 2 slots, the second's runs
// are n long.
TEST_F(Jobs, NumbersAimedAtTheIndexGiveLinearWork) {
  constexpr uint32_t kJobs = 16000;
  struct Case {
    const char *aim;
    uint32_t capacityFirst;  // reached with ordinary numbers, then kept
    uint32_t (*number)(uint32_t i);
  } cases[] = {
      // Every probe starts at slot 0 of every table up to 2^16 slots.
      {"one start slot", 0, [](uint32_t i) { return Aimed(i); }},
      // Slots 1, 2, 3, ... of a table of 2^16: one run, no slot passed.
      {"consecutive start slots", 65536,
       [](uint32_t i) { return Aimed((i + 1) << 16); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.aim);
    constexpr uint32_t kKeeper = 7;  // keeps the grown table open
    Start(kKeeper);
    for (uint32_t n = 0; JobIndexCapacity() < c.capacityFirst; n++)
      Start(1000000 + n);
    for (uint32_t n = 1000000; n < 1000000 + c.capacityFirst; n++) UFEndJob(n);
    ASSERT_FALSE(JobIndexIsKeyed());
    for (uint32_t i = 0; i < kJobs; i++) Start(c.number(i));
    EXPECT_TRUE(JobIndexIsKeyed());
    // Chance gives about half a slot a job at this load, and has given
    // up to 2.5 in runs of this test; unkeyed, the first case gives 8,000.
    EXPECT_LE(JobIndexSlotsPassed(), 8u * kJobs);
    // A run of 256 slots has a chance of about e^-50 at this load.
    EXPECT_LE(JobIndexLongestRun(), 256u);
    for (uint32_t i = 0; i < kJobs; i++) {
      JobEntry *entry = FindJob(c.number(i));
      ASSERT_NE(entry, nullptr) << i;
      EXPECT_EQ(entry->jobNumber, c.number(i));
    }
    for (uint32_t i = 0; i < kJobs; i++) UFEndJob(c.number(i));
    UFEndJob(kKeeper);
    EXPECT_EQ(JobIndexCapacity(), 0u);
  }
}

// The start that finds the index aimed at and cannot allocate its keyed
// table still opens its job and leaves the index as it was; the next one
// takes the key.
TEST_F(Jobs, AKeyedIndexThatCannotBeAllocatedWaitsForTheNextStart) {
  AllocationFailureGuard guard;
  for (uint32_t n = 0; JobIndexCapacity() < 1024; n++) Start(1000000 + n);
  uint32_t i = 0;
  while (JobIndexLongestRun() < 128) Start(Aimed(i++));
  ASSERT_FALSE(JobIndexIsKeyed());
  FailAfter(2, false);  // the entry and the state, not the keyed table
  Start(Aimed(i++));
  StopFailing();
  EXPECT_FALSE(JobIndexIsKeyed());
  ASSERT_NE(FindJob(Aimed(i - 1)), nullptr);
  EXPECT_NE(FindJob(Aimed(i - 1))->state, nullptr);
  Start(Aimed(i++));
  EXPECT_TRUE(JobIndexIsKeyed());
  for (uint32_t k = 0; k < i; k++) EXPECT_NE(FindJob(Aimed(k)), nullptr) << k;
}

// A run that crowds an unkeyed index, because each start that met it could
// not allocate the keyed table, is keyed by the growth that copies it,
// though the growing start lands far from it: the copy's probes pass more
// slots than chance gives, and the larger table takes a random key.
TEST_F(Jobs, AGrowthThatCopiesACrowdedRunTakesTheKey) {
  AllocationFailureGuard guard;
  for (uint32_t n = 0; JobIndexCapacity() < 1024; n++) Start(1000000 + n);
  uint32_t aimed = 0;
  while (JobIndexLongestRun() < 256) {
    FailAfter(2, false);  // the entry and the state, not the keyed table
    Start(Aimed(aimed++));
    StopFailing();
  }
  ASSERT_FALSE(JobIndexIsKeyed());
  // Numbers whose probes start in the far half, up to half the slots.
  uint32_t n = 2000000;
  auto farFromTheRun = [&n] {
    while (JobIndexStartSlot(n) < 512) n++;
    return n++;
  };
  while (started_.size() < 512) Start(farFromTheRun());
  ASSERT_EQ(JobIndexCapacity(), 1024u);
  ASSERT_FALSE(JobIndexIsKeyed());
  Start(farFromTheRun());
  EXPECT_EQ(JobIndexCapacity(), 2048u);
  EXPECT_TRUE(JobIndexIsKeyed());
  for (uint32_t k = 0; k < aimed; k++)
    EXPECT_NE(FindJob(Aimed(k)), nullptr) << k;
}

// A copy under a key that crowds consecutive numbers into one run takes a
// random key instead, whether the key it was given is the unkeyed one or a
// random one: multiplying by 2^54 + 1 puts number n in slot n mod 1024, so
// that 400 consecutive numbers would lie in one run.
TEST_F(Jobs, ACopyUnderAKeyThatCrowdsTakesAnother) {
  for (uint32_t n = 0; n < 400; n++) Start(5000 + n);
  ASSERT_EQ(JobIndexCapacity(), 1024u);
  ASSERT_TRUE(JobIndexReplaceUnderKey((uint64_t{1} << 54) + 1, 0));
  EXPECT_TRUE(JobIndexIsKeyed());
  EXPECT_LE(JobIndexLongestRun(), 128u);
  for (uint32_t n = 0; n < 400; n++) EXPECT_NE(FindJob(5000 + n), nullptr) << n;
}

// A copy keeps the key it was given while the longest run that the key
// makes is one of chance, 128 slots, and takes another for one slot more:
// under the key above, numbers from 5000 on lie in one run, and those from
// 10640 on, two apart, one to every other slot, enough to fill 1024 slots.
TEST_F(Jobs, ACopyKeepsItsKeyUpToTheLongestRunOfChance) {
  for (uint32_t crowded : {128u, 129u}) {
    SCOPED_TRACE(::testing::Message() << crowded << " numbers in one run");
    for (uint32_t n = 0; n < crowded; n++) Start(5000 + n);
    for (uint32_t n = 0; n < 257 - crowded; n++) Start(10640 + 2 * n);
    ASSERT_EQ(JobIndexCapacity(), 1024u);
    ASSERT_TRUE(JobIndexReplaceUnderKey((uint64_t{1} << 54) + 1, 0));
    if (crowded <= 128)
      EXPECT_EQ(JobIndexLongestRun(), crowded);
    else
      EXPECT_LT(JobIndexLongestRun(), 128u);
    for (uint32_t n : started_) EXPECT_NE(FindJob(n), nullptr) << n;
    for (uint32_t n : started_) UFEndJob(n);
    started_.clear();
  }
}

// The index doubles when one more job would fill more than half of it.
TEST_F(Jobs, IndexGrowsWhenHalfFull) {
  struct Case {
    uint32_t jobsOpen;
    uint32_t capacity;
  } cases[] = {{1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {33, 128}};
  uint32_t opened = 0;
  EXPECT_EQ(JobIndexCapacity(), 0u);
  for (const Case &c : cases) {
    while (opened < c.jobsOpen) Start(1000 + opened++);
    EXPECT_EQ(JobIndexCapacity(), c.capacity) << c.jobsOpen << " jobs";
  }
}

TEST_F(Jobs, FailedEntryLeavesTheJobNotOpen) {
  AllocationFailureGuard guard;
  FailAfter(0, false);
  Start(4);
  EXPECT_EQ(FindJob(4), nullptr);
}

TEST_F(Jobs, FailedStateLeavesTheJobOpenWithoutState) {
  AllocationFailureGuard guard;
  FailAfter(2, false);  // the entry, the first job index, then the state
  Start(4);
  StopFailing();
  ASSERT_NE(FindJob(4), nullptr);
  EXPECT_EQ(FindJob(4)->state, nullptr);
  UFStartJob(4);  // does not supply the missing state
  EXPECT_EQ(FindJob(4)->state, nullptr);
  UFEndJob(4);
  EXPECT_EQ(FindJob(4), nullptr);
}

}  // namespace
}  // namespace kelvoran
