// Calls of different jobs from many threads at once, each checked against
// the calling thread's own model of its jobs (the test model that the
// fuzzers use too). The built module is loaded as
// a host loads it. Each thread owns a few job numbers at a time and starts
// and ends jobs under them over and over; between rounds the numbers move
// on to other threads, so that every number is used by several threads in
// turn. A round makes a fixed number of calls of every kind (RT with each
// operation, RTWho, ResetTotal, saves and restores, calls on a number just
// ended), and ends by comparing a snapshot of each live job with the model.
// A result that differs from the model fails the run, naming the call.
//
//   kelvoran_stress_test [THREADS [ROUNDS [CALLS]]]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelvoran.h"
#include "loaded_library.h"
#include "snapshot_bytes.h"
#include "totals_model.h"

namespace {

using kelvoran::stress::Argument;

kelvoran::stress::Library gLib;

using Model = kelvoran::model::Totals;
using kelvoran::model::Expected;

// Stops the whole run at the first difference, naming the call.
[[noreturn]] void Fail(int thread, const std::string &call,
                       const std::string &what) {
  std::fprintf(stderr, "thread %d: %s: %s\n", thread, call.c_str(),
               what.c_str());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

// The call a thread is making and how many it has begun, so that a crash
// inside the library, or a call that never returns, is named too.
struct Current {
  int thread = -1;
  std::atomic<const char *> function{""};
  std::atomic<uint32_t> job{0};
  std::atomic<uint64_t> calls{0};
};
thread_local Current *tCurrent = nullptr;

void Report(const Current &current, const char *what) {
  char line[128];
  std::snprintf(line, sizeof line, "thread %d: %s in job %u: %s\n",
                current.thread, current.function.load(),
                unsigned(current.job.load()), what);
  std::fputs(line, stderr);
}

extern "C" void OnCrash(int) {
  if (tCurrent != nullptr) Report(*tCurrent, "crashed");
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

// Every thread waits for all the others between rounds, so that a number
// passes from one thread to the next only once both are done with it.
class Barrier {
 public:
  explicit Barrier(int count) : count_(count) {}
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    int generation = generation_;
    if (++waiting_ == count_) {
      waiting_ = 0;
      generation_++;
      done_.notify_all();
      return;
    }
    done_.wait(lock, [&] { return generation != generation_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_, waiting_ = 0, generation_ = 0;
};

constexpr int kJobsPerThread = 3;
constexpr int kNames = 5;
constexpr uint32_t kFirstJob = 1000;

// A small generator of its own per thread, so that runs repeat.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return uint32_t(state >> 33);
  }
};

class Worker {
 public:
  Worker(int index, int threads, int rounds, int calls, Barrier &barrier)
      : index_(index),
        threads_(threads),
        rounds_(rounds),
        calls_(calls),
        barrier_(barrier),
        random_{uint64_t(index) * 7919 + 1} {}

  const Current &current() const { return current_; }
  bool done() const { return done_.load(std::memory_order_acquire); }

  void Run() {
    current_.thread = index_;
    tCurrent = &current_;
    for (int round = 0; round < rounds_; round++) {
      for (int j = 0; j < kJobsPerThread; j++) {
        uint32_t job = JobOf(round, j);
        Note("UFStartJob", job);
        gLib.startJob(job);
        models_[j].clear();
      }
      for (int call = 0; call < calls_; call++) OneCall(round);
      for (int j = 0; j < kJobsPerThread; j++)
        CheckSnapshot(JobOf(round, j), j);
      for (int j = 0; j < kJobsPerThread; j++) {
        uint32_t job = JobOf(round, j);
        Note("UFEndJob", job);
        gLib.endJob(job);
        CheckEnded(job);
      }
      barrier_.Wait();
    }
    done_.store(true, std::memory_order_release);
  }

 private:
  // The numbers move on by one thread each round: thread t's numbers in
  // round r + 1 are those of thread t + 1 in round r.
  uint32_t JobOf(int round, int j) const {
    int owner = (index_ + round) % threads_;
    return kFirstJob + uint32_t(owner * kJobsPerThread + j);
  }

  void Note(const char *function, uint32_t job) {
    current_.function.store(function, std::memory_order_relaxed);
    current_.job.store(job, std::memory_order_relaxed);
    current_.calls.fetch_add(1, std::memory_order_relaxed);
  }

  std::string Label(const char *function, uint32_t job,
                    const std::string &args) const {
    return std::string(function) + "(" + args + ") in job " +
           std::to_string(job);
  }

  // A block with up to four parameters.
  struct Call {
    explicit Call(uint32_t job, int parameters) {
      block.jobNumber = job;
      block.parameters = parameters > 0 ? &nodes[0] : nullptr;
      for (int i = 0; i + 1 < parameters; i++) nodes[i].next = &nodes[i + 1];
    }
    ParamBlock block{};
    ParamNode nodes[4]{};
  };

  void ExpectNumber(CallStatus status, const Call &call, const Expected &e,
                    const std::string &label) {
    if (status != e.status)
      Fail(index_, label,
           "status " + std::to_string(status) + ", not " +
               std::to_string(e.status));
    double got = call.block.result.number;
    if (std::memcmp(&got, &e.number, sizeof got) != 0)
      Fail(index_, label,
           "gave " + std::to_string(got) + ", not " + std::to_string(e.number));
  }

  void OneCall(int round) {
    int j = int(random_.Next() % kJobsPerThread);
    uint32_t job = JobOf(round, j);
    Model &model = models_[j];
    std::string name = "Name" + std::to_string(random_.Next() % kNames);
    uint32_t kind = random_.Next() % 16;
    if (kind < 9)
      CallRt(job, model, name, kind);
    else if (kind < 11)
      CallRtWho(job, model, name, kind == 9 ? "min" : "max");
    else if (kind < 13)
      CallResetTotal(job, model, kind == 11 ? name : std::string(" "));
    else if (kind < 15)
      SaveAndRestore(round, j);
    else
      EndAndStartAgain(job, model);
  }

  void CallRt(uint32_t job, Model &model, const std::string &name,
              uint32_t kind) {
    static const char *const kOperations[] = {
        "sum",        "count",    "min",      "max",  "fetchsum",
        "fetchcount", "fetchmin", "fetchmax", "reset"};
    std::string operation = kOperations[kind];
    double value = double(random_.Next() % 1000);
    std::string who = "who" + std::to_string(random_.Next() % 100);
    Call call(job, 4);
    std::string nameText = name, operationText = operation, whoText = who;
    call.nodes[0].value.text = nameText.data();
    call.nodes[1].value.text = operationText.data();
    call.nodes[2].value.number = value;
    call.nodes[3].value.text = whoText.data();
    Note("RT", call.block.jobNumber);
    CallStatus status = gLib.rt(&call.block);
    Expected e = kelvoran::model::Rt(model, name, operation, value, who, false);
    ExpectNumber(status, call, e,
                 Label("RT", job,
                       name + ", " + operation + ", " + std::to_string(value) +
                           ", " + who));
  }

  void CallRtWho(uint32_t job, const Model &model, const std::string &name,
                 const char *which) {
    Call call(job, 2);
    std::string nameText = name, whichText = which;
    char buffer[KELVORAN_WHO_BUFFER_SIZE] = {};
    call.nodes[0].value.text = nameText.data();
    call.nodes[1].value.text = whichText.data();
    call.block.result.buffer = buffer;
    Note("RTWho", call.block.jobNumber);
    CallStatus status = gLib.rtWho(&call.block);
    std::string label = Label("RTWho", job, name + ", " + which);
    Expected e = kelvoran::model::RtWho(model, name, std::string(which));
    if (status != e.status)
      Fail(index_, label, "status " + std::to_string(status));
    if (status == KELVORAN_STATUS_FAILED) {
      if (call.block.result.errorCode != e.error)
        Fail(index_, label,
             "error " + std::to_string(call.block.result.errorCode));
      if (e.error == KELVORAN_ERROR_NAME_NOT_FOUND &&
          std::strcmp(gLib.errorRecovery(&call.block, 0), "Name Not Found.") !=
              0)
        Fail(index_, label, "UFErrorRecovery gave another message");
      return;
    }
    if (e.who != buffer)
      Fail(index_, label,
           std::string("gave '") + buffer + "', not '" + e.who + "'");
  }

  void CallResetTotal(uint32_t job, Model &model, const std::string &name) {
    Call call(job, 1);
    std::string nameText = name;
    call.nodes[0].value.text = nameText.data();
    Note("ResetTotal", call.block.jobNumber);
    CallStatus status = gLib.resetTotal(&call.block);
    ExpectNumber(status, call, kelvoran::model::ResetTotal(model, name, false),
                 Label("ResetTotal", job, "'" + name + "'"));
  }

  // Saves one job and merges the snapshot into another of the thread's
  // jobs: every total of the first then stands in the second as well, as
  // the model merges the snapshot's bytes.
  void SaveAndRestore(int round, int from) {
    int to = (from + 1) % kJobsPerThread;
    uint32_t job = JobOf(round, from), into = JobOf(round, to);
    void *snapshot = SaveAndCompare(job, models_[from], "");
    Note("UF5RestoreState", into);
    int32_t result = gLib.restore(into, snapshot);
    const auto *bytes = static_cast<const unsigned char *>(snapshot);
    if (result != kelvoran::model::Merge(models_[to], bytes, false).result)
      Fail(index_,
           Label("UF5RestoreState", into, "snapshot of " + std::to_string(job)),
           "gave " + std::to_string(result));
  }

  // Ends the job, checks that calls no longer find it, and starts a new
  // job under the number: it begins with no totals.
  void EndAndStartAgain(uint32_t job, Model &model) {
    Note("UFEndJob", job);
    gLib.endJob(job);
    CheckEnded(job);
    Note("UFStartJob", job);
    gLib.startJob(job);
    model.clear();
  }

  void CheckEnded(uint32_t job) {
    Call call(job, 4);
    char name[] = "Name0", operation[] = "sum", who[] = "x";
    call.nodes[0].value.text = name;
    call.nodes[1].value.text = operation;
    call.nodes[2].value.number = 1;
    call.nodes[3].value.text = who;
    Note("RT", call.block.jobNumber);
    CallStatus status = gLib.rt(&call.block);
    if (status != KELVORAN_STATUS_FAILED ||
        call.block.result.errorCode != KELVORAN_ERROR_JOB_NOT_FOUND)
      Fail(index_, Label("RT", job, "Name0, sum, 1, x"),
           "found a job that was ended");
    void *snapshot = nullptr;
    uint32_t size = 0;
    Note("UF5SaveState", job);
    if (gLib.save(job, &snapshot, &size) != KELVORAN_STATE_FAILED)
      Fail(index_, Label("UF5SaveState", job, ""), "saved an ended job");
  }

  void CheckSnapshot(uint32_t job, int j) {
    SaveAndCompare(job, models_[j], "at the round's end");
  }

  // Saves the job and compares its snapshot with the model; gives the
  // snapshot, which stays the library's until the job ends.
  void *SaveAndCompare(uint32_t job, const Model &model,
                       const std::string &detail) {
    void *snapshot = nullptr;
    uint32_t size = 0;
    std::string label = Label("UF5SaveState", job, detail);
    Note("UF5SaveState", job);
    if (gLib.save(job, &snapshot, &size) != KELVORAN_STATE_SUCCESS)
      Fail(index_, label, "failed");
    CompareSnapshot(snapshot, size, model, label);
    return snapshot;
  }

  void CompareSnapshot(const void *snapshot, uint32_t size, const Model &model,
                       const std::string &label) {
    const auto *bytes = static_cast<const unsigned char *>(snapshot);
    uint32_t records = kelvoran::testing::GetU32(
        bytes + KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET);
    if (records != model.size() ||
        size != KELVORAN_SNAPSHOT_HEADER_SIZE +
                    records * KELVORAN_SNAPSHOT_RECORD_SIZE)
      Fail(index_, label,
           std::to_string(records) + " records, not " +
               std::to_string(model.size()));
    Model held;
    if (!kelvoran::model::TotalsOfSnapshot({bytes, bytes + size}, &held))
      Fail(index_, label, "holds a name twice");
    std::string difference = kelvoran::model::Difference(held, model);
    if (!difference.empty()) Fail(index_, label, difference);
  }

  int index_, threads_, rounds_, calls_;
  Barrier &barrier_;
  Random random_;
  Model models_[kJobsPerThread];
  Current current_;
  std::atomic<bool> done_{false};
};

// Fails the run when no thread has begun a call for 20 seconds while some
// have not finished: a call that never returns, named with its thread.
void WatchForCallsThatNeverReturn(
    const std::vector<std::unique_ptr<Worker>> &workers) {
  uint64_t last = ~uint64_t{0};
  int quiet = 0;
  for (;;) {
    uint64_t calls = 0;
    bool allDone = true;
    for (const auto &worker : workers) {
      calls += worker->current().calls.load(std::memory_order_relaxed);
      allDone = allDone && worker->done();
    }
    if (allDone) return;
    quiet = calls == last ? quiet + 1 : 0;
    last = calls;
    if (quiet == 200) {
      for (const auto &worker : workers)
        if (!worker->done()) Report(worker->current(), "never returned");
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (!kelvoran::stress::LoadTheModule(&gLib)) return 1;
  std::signal(SIGSEGV, OnCrash);
  int threads = Argument(argc, argv, 1, 8);
  int rounds = Argument(argc, argv, 2, 40);
  int calls = Argument(argc, argv, 3, 2000);
  Barrier barrier(threads);
  std::vector<std::thread> running;
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < threads; t++)
    workers.push_back(
        std::make_unique<Worker>(t, threads, rounds, calls, barrier));
  for (auto &worker : workers)
    running.emplace_back([&worker] { worker->Run(); });
  WatchForCallsThatNeverReturn(workers);
  for (std::thread &thread : running) thread.join();
  std::printf("%d threads, %d rounds of %d calls each: every result agreed\n",
              threads, rounds, calls);
  return 0;
}
