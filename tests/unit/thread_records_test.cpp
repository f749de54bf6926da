// Thread records at a thread's end: a host's own exit hook (a pthread key
// destructor) that runs after the library's gave the record back still
// calls in, while a new thread takes a record.
#include "jobs/thread_records.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "jobs/job_registry.h"
#include "kelvoran.h"
#include "report_calls.h"

namespace kelvoran {
namespace {

using testing::ResetTotalCall;
using testing::Rt;
using testing::RtWho;

// The steps of the test, each awaited by the thread that needs it.
class Steps {
 public:
  void Reach(int step) {
    std::lock_guard<std::mutex> lock(mutex_);
    reached_ = step;
    changed_.notify_all();
  }
  void AwaitStep(int step) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return reached_ >= step; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int reached_ = 0;
};

constexpr uint32_t kLateJob = 71;
constexpr uint32_t kNewJob = 72;

enum Step { kRecordGivenBack = 1, kNewThreadHasItsRecord, kLateCallsMade };

struct LateHook {
  pthread_key_t key;
  Steps steps;
  bool setAgain = false;
  ThreadRecord *lateRecord = nullptr;
  double sum = 0;
  std::string who;
  bool endedJobGone = false;
};

LateHook *gHook = nullptr;

// Its first round sets the key again, so that its second runs after every
// destructor of the first, the library's among them; the second waits
// until a new thread has taken a record, then calls in and ends its job.
void OnThreadExit(void *) {
  LateHook &hook = *gHook;
  if (!hook.setAgain) {
    hook.setAgain = true;
    pthread_setspecific(hook.key, &hook);
    return;
  }
  hook.steps.Reach(kRecordGivenBack);
  hook.steps.AwaitStep(kNewThreadHasItsRecord);
  hook.sum = Rt(kLateJob, {"Sales", "sum", 4.0, "last"}).number();
  hook.who = RtWho(kLateJob, {"Sales", "max"}).Who();
  ResetTotalCall(kLateJob, {"Sales"});
  hook.lateRecord = ThisThreadsRecord();
  UFEndJob(kLateJob);
  hook.endedJobGone = FindJob(kLateJob) == nullptr;
  hook.steps.Reach(kLateCallsMade);
}

// The late calls give their results, and the thread that made them holds
// no record that the new thread holds: it gave its own back, and its late
// calls took no other, which no later round of destructors would give
// back.
TEST(ThreadRecords, ACallFromALateExitHookSharesNoRecordWithANewThread) {
  LateHook hook;
  gHook = &hook;
  ASSERT_EQ(pthread_key_create(&hook.key, OnThreadExit), 0);
  UFStartJob(kLateJob);
  UFStartJob(kNewJob);
  std::thread late([&] {
    Rt(kLateJob, {"Sales", "sum", 3.0, "first"});
    EXPECT_FALSE(IsSharedRecord(ThisThreadsRecord()));
    pthread_setspecific(hook.key, &hook);
  });
  hook.steps.AwaitStep(kRecordGivenBack);
  ThreadRecord *newRecord = nullptr;
  std::thread next([&] {
    EXPECT_NE(FindJob(kNewJob), nullptr);
    newRecord = ThisThreadsRecord();
    hook.steps.Reach(kNewThreadHasItsRecord);
    hook.steps.AwaitStep(kLateCallsMade);
  });
  late.join();
  next.join();
  pthread_key_delete(hook.key);
  EXPECT_FALSE(IsSharedRecord(newRecord));
  EXPECT_NE(hook.lateRecord, newRecord);
  EXPECT_TRUE(IsSharedRecord(hook.lateRecord));
  EXPECT_EQ(hook.sum, 7.0);
  EXPECT_EQ(hook.who, "last");
  EXPECT_TRUE(hook.endedJobGone);
  UFEndJob(kNewJob);
}

}  // namespace
}  // namespace kelvoran
