// Calls from a thread's exit hook, as a report server makes them: each
// thread opens two jobs and registers a pthread key whose destructor runs
// after the library's own (it sets itself once more, so that it runs in the
// destructors' second round), and there calls RT, RTWho and ResetTotal on
// both jobs and ends them, while new threads start and call on jobs of
// their own. Every result is checked; the sanitizer builds also report any
// race on, or use of, memory that another thread owns. The built module is
// loaded as a host loads it.
//
//   kelvoran_thread_exit_test [WAVES [THREADS]]
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kelvoran.h"
#include "loaded_library.h"

namespace {

using kelvoran::stress::Argument;

kelvoran::stress::Library gLib;

[[noreturn]] void Fail(uint32_t job, const char *call,
                       const std::string &what) {
  std::fprintf(stderr, "job %u: %s: %s\n", unsigned(job), call, what.c_str());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

// RT("Sales", operation, value, who) in the job: the block after the call
// and the status.
struct RtCall {
  ParamBlock block{};
  CallStatus status;
};

RtCall CallRt(uint32_t job, const char *operation, double value,
              const char *who) {
  char name[] = "Sales", op[16], whoText[16];
  std::snprintf(op, sizeof op, "%s", operation);
  std::snprintf(whoText, sizeof whoText, "%s", who);
  ParamNode nodes[4]{};
  RtCall call;
  for (int i = 0; i < 3; i++) nodes[i].next = &nodes[i + 1];
  nodes[0].value.text = name;
  nodes[1].value.text = op;
  nodes[2].value.number = value;
  nodes[3].value.text = whoText;
  call.block.parameters = &nodes[0];
  call.block.jobNumber = job;
  call.status = gLib.rt(&call.block);
  return call;
}

// Its number, which must be given.
double Rt(uint32_t job, const char *operation, double value, const char *who) {
  RtCall call = CallRt(job, operation, value, who);
  if (call.status != KELVORAN_STATUS_SUCCESS) Fail(job, "RT", "failed");
  return call.block.result.number;
}

std::string RtWho(uint32_t job, const char *which) {
  char name[] = "Sales", whichText[8];
  std::snprintf(whichText, sizeof whichText, "%s", which);
  char buffer[KELVORAN_TEXT_LENGTH + 1] = {};
  ParamNode nodes[2]{};
  ParamBlock block{};
  nodes[0].next = &nodes[1];
  nodes[0].value.text = name;
  nodes[1].value.text = whichText;
  block.parameters = &nodes[0];
  block.jobNumber = job;
  block.result.buffer = buffer;
  if (gLib.rtWho(&block) != KELVORAN_STATUS_SUCCESS)
    Fail(job, "RTWho", "failed");
  return buffer;
}

void ResetTotal(uint32_t job) {
  char name[] = "Sales";
  ParamNode node{};
  ParamBlock block{};
  node.value.text = name;
  block.parameters = &node;
  block.jobNumber = job;
  if (gLib.resetTotal(&block) != KELVORAN_STATUS_SUCCESS ||
      block.result.number != 0)
    Fail(job, "ResetTotal", "failed");
}

// The two jobs of one thread, numbered by the thread's place in the run,
// and whether its exit hook has set itself again.
struct Jobs {
  uint32_t first, second;
  bool setAgain = false;
};

pthread_key_t gExitHook;

// The calls a job gets while its thread runs, and the ones of its exit
// hook: the sum goes on from where the thread left it.
void CallWhileRunning(uint32_t job) {
  if (Rt(job, "sum", 1, "early") != 1) Fail(job, "RT", "first sum");
  if (Rt(job, "sum", 2, "late") != 3) Fail(job, "RT", "second sum");
}

void CallFromExitHook(uint32_t job) {
  if (Rt(job, "sum", 4, "last") != 7) Fail(job, "RT", "sum in the exit hook");
  if (RtWho(job, "max") != "last") Fail(job, "RTWho", "max in the exit hook");
  ResetTotal(job);
  if (Rt(job, "fetchsum", 0, "") != 0) Fail(job, "RT", "sum after the reset");
  gLib.endJob(job);
  RtCall ended = CallRt(job, "fetchsum", 0, "");
  if (ended.status != KELVORAN_STATUS_FAILED ||
      ended.block.result.errorCode != KELVORAN_ERROR_JOB_NOT_FOUND)
    Fail(job, "RT", "found the job after its end");
}

// The hook's first round sets the key again, so that it runs once more,
// after every destructor of the first round, the library's among them.
void OnThreadExit(void *value) {
  auto *jobs = static_cast<Jobs *>(value);
  if (!jobs->setAgain) {
    jobs->setAgain = true;
    pthread_setspecific(gExitHook, jobs);
    return;
  }
  CallFromExitHook(jobs->first);
  CallFromExitHook(jobs->second);
  delete jobs;
}

void RunThread(uint32_t place) {
  auto *jobs = new Jobs{2 * place, 2 * place + 1};
  for (uint32_t job : {jobs->first, jobs->second}) {
    gLib.startJob(job);
    CallWhileRunning(job);
  }
  pthread_setspecific(gExitHook, jobs);
}

}  // namespace

int main(int argc, char **argv) {
  if (!kelvoran::stress::LoadTheModule(&gLib)) return 1;
  int waves = Argument(argc, argv, 1, 200);
  int threads = Argument(argc, argv, 2, 8);
  if (pthread_key_create(&gExitHook, OnThreadExit) != 0) return 1;
  // Each wave's threads start while the last wave's still run their exit
  // hooks: the joins lag one wave behind.
  std::vector<std::thread> previous;
  uint32_t place = 1;
  for (int wave = 0; wave < waves; wave++) {
    std::vector<std::thread> current;
    for (int t = 0; t < threads; t++) current.emplace_back(RunThread, place++);
    for (std::thread &thread : previous) thread.join();
    previous = std::move(current);
  }
  for (std::thread &thread : previous) thread.join();
  std::printf("%d waves of %d threads: every call from an exit hook agreed\n",
              waves, threads);
  return 0;
}
