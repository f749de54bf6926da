// Calls from many threads at once: T threads, each making RT "sum" calls on
// a job of its own, through the library as it is, through the library
// behind one global mutex (what a host had to do before calls of different
// jobs could overlap), and through both peers behind one mutex, beside
// what the machine gives the same calls in T processes, which share
// nothing, and threads that call nothing. Then the
// same with churn: half the threads start and end jobs without pause while
// the other half make calls. Prints the table and writes the figures as
// JSON for plot_curves.py.
//
//   kelvoran-threads-bench [OUTPUT.json]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_host.h"
#include "peer.h"

namespace kelvoran::bench {

namespace {

// The side behind the global mutex; one run at a time uses it.
std::mutex gOneLock;
const Implementation *gLocked = nullptr;

CallStatus KELVORAN_CALL LockedRt(ParamBlock *block) {
  std::lock_guard<std::mutex> hold(gOneLock);
  return gLocked->rt(block);
}
void KELVORAN_CALL LockedStart(uint32_t job) {
  std::lock_guard<std::mutex> hold(gOneLock);
  gLocked->startJob(job);
}
void KELVORAN_CALL LockedEnd(uint32_t job) {
  std::lock_guard<std::mutex> hold(gOneLock);
  gLocked->endJob(job);
}

struct Side {
  std::string label;
  const Implementation *impl;
  bool locked;
};

// The entry points a run calls: the side's own, or the locked wrappers.
Implementation EntryPoints(const Side &side) {
  if (!side.locked) return *side.impl;
  gLocked = side.impl;
  return {side.impl->label, LockedRt, nullptr, nullptr, LockedStart, LockedEnd};
}

constexpr uint32_t kTotals = 10;
constexpr uint32_t kCallerJob = 1000;
constexpr uint32_t kChurnJob = 500000;

// One caller: RT(name, "sum", value, who) on its own job, the names in
// turn, `calls` times.
void CallOwnJob(const Implementation &impl, uint32_t job, uint64_t calls,
                Names &names) {
  char operation[] = "sum";
  char who[] = "Ann Example";
  Call call(job, 4);
  call.SetText(2, operation);
  call.SetText(4, who);
  uint32_t name = 0;
  for (uint64_t i = 0; i < calls; i++) {
    call.SetText(1, names[name]);
    call.SetNumber(3, ValueAt(i));
    impl.rt(call.block());
    if (++name == kTotals) name = 0;
  }
}

// A thread beside the callers that only spins, calling nothing: what the
// machine takes from the callers when another thread runs beside each.
void Spin(const std::atomic<bool> &stop) {
  uint64_t spins = 0;
  while (!stop.load(std::memory_order_relaxed)) spins++;
  benchmark::DoNotOptimize(spins);
}

// One churner: starts a job, gives it a total, ends it, over and over,
// until told to stop.
void Churn(const Implementation &impl, uint32_t first,
           const std::atomic<bool> &stop) {
  char name[] = "Churn";
  char operation[] = "sum";
  char who[] = "x";
  Call call(first, 4);
  call.SetText(1, name);
  call.SetText(2, operation);
  call.SetNumber(3, 1.0);
  call.SetText(4, who);
  for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); i++) {
    uint32_t job = first + (i & 1023);
    impl.startJob(job);
    call.SetJob(job);
    impl.rt(call.block());
    impl.endJob(job);
  }
}

// What the machine itself gives T threads: each adds to numbers on a cache
// line of its own, calling nothing and sharing nothing, so that its rate
// at T over its rate at 1 is the most that any library's calls can reach
// (cores that share their execution units, or slow down when more of them
// run, lower it). The best of five runs, like the calls.
double PrivateLoopRate(int threads) {
  constexpr uint64_t kSteps = 100000000;
  double best = 0;
  for (int run = 0; run < 5; run++) {
    std::vector<std::thread> looping;
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; t++)
      looping.emplace_back([] {
        alignas(64) double line[8] = {};
        for (uint64_t i = 0; i < kSteps; i++) {
          line[i & 7] += 1.0;
          benchmark::DoNotOptimize(line);
        }
      });
    for (std::thread &thread : looping) thread.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    best = std::max(best, double(kSteps) * threads / seconds);
  }
  return best;
}

// What the machine gives the very calls of `Measure` when nothing at all
// is shared: `processes` copies of this process (fork), each with its own
// copy of the library, making `calls` calls on a job of its own. Each
// makes its job and totals, says so on a pipe, waits for the start on
// another, and leaves when done; the rate is all their calls over the
// time from the start to the last one's exit. The best of `runs` runs; 0
// when a process cannot be made.
double ProcessesRate(int processes, uint64_t calls, int runs) {
  double best = 0;
  for (int run = 0; run < runs; run++) {
    int ready[2], start[2];
    if (pipe(ready) != 0) return 0;
    if (pipe(start) != 0) return 0;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; p++) {
      pid_t child = fork();
      if (child < 0) break;
      if (child == 0) {
        const Implementation &impl = Plugin();
        uint32_t job = kCallerJob + uint32_t(p);
        Names names(kTotals, 8);
        impl.startJob(job);
        MakeTotals(impl, job, names);
        char byte = 1;
        bool told =
            write(ready[1], &byte, 1) == 1 && read(start[0], &byte, 1) == 1;
        if (told) CallOwnJob(impl, job, calls, names);
        _exit(told ? 0 : 1);
      }
      children.push_back(child);
    }
    bool made = children.size() == size_t(processes);
    char byte;
    for (size_t p = 0; made && p < children.size(); p++)
      made = read(ready[0], &byte, 1) == 1;
    auto begin = std::chrono::steady_clock::now();
    for (size_t p = 0; p < children.size(); p++)
      made &= write(start[1], &byte, 1) == 1;
    for (pid_t child : children) {
      int status = 0;
      made &= waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin)
            .count();
    for (int fd : {ready[0], ready[1], start[0], start[1]}) close(fd);
    if (!made) return 0;
    best = std::max(best, double(calls) * processes / seconds);
  }
  return best;
}

// The CPU time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Rate {
  double callsPerSecond;  // all callers together, by the wall clock
  double cpuNsPerCall;    // each caller's CPU time per call, their mean
};

// What `callers` threads making `calls` calls each on jobs of their own
// achieve, with `others` threads churning or spinning beside them (or
// none): the best of `runs` runs, since other work shares the machine and
// can only slow a run down. Each caller makes its job and its totals
// itself, as a report's thread does, so that they lie in its own memory.
// The rate is all the calls over the time from the start to the last
// caller's end; the measuring thread sleeps meanwhile, and a caller that
// is done sleeps until all are, so that no waiting thread takes a
// processor from the callers.
enum class Beside { kNothing, kChurners, kSpinners };

Rate Measure(const Side &side, int callers, int others, Beside beside,
             uint64_t calls, int runs = 5) {
  using Clock = std::chrono::steady_clock;
  Implementation impl = EntryPoints(side);
  Rate best{0, 0};
  for (int run = 0; run < runs; run++) {
    std::vector<double> cpu(static_cast<size_t>(callers));
    std::vector<Clock::time_point> ends(static_cast<size_t>(callers));
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::latch done(callers);
    std::vector<std::thread> churning;
    for (int c = 0; beside != Beside::kNothing && c < others; c++)
      churning.emplace_back([&, c] {
        if (beside == Beside::kSpinners)
          Spin(stop);
        else
          Churn(impl, kChurnJob + uint32_t(c) * 4096, stop);
      });
    std::vector<std::thread> calling;
    for (int t = 0; t < callers; t++)
      calling.emplace_back([&, t] {
        uint32_t job = kCallerJob + uint32_t(t);
        Names names(kTotals, 8);
        impl.startJob(job);
        MakeTotals(impl, job, names);
        ready.fetch_add(1);
        while (!go.load()) {
        }
        double before = ThreadSeconds();
        CallOwnJob(impl, job, calls, names);
        cpu[size_t(t)] = ThreadSeconds() - before;
        ends[size_t(t)] = Clock::now();
        done.arrive_and_wait();
        impl.endJob(job);
      });
    while (ready.load() < callers) {
    }
    Clock::time_point start = Clock::now();
    go.store(true);
    for (std::thread &thread : calling) thread.join();
    double seconds = std::chrono::duration<double>(
                         *std::max_element(ends.begin(), ends.end()) - start)
                         .count();
    stop.store(true);
    for (std::thread &thread : churning) thread.join();
    double rate = double(calls) * callers / seconds;
    if (rate > best.callsPerSecond) {
      double sum = 0;
      for (double c : cpu) sum += c;
      best = {rate, sum / callers / double(calls) * 1e9};
    }
  }
  return best;
}

struct Figure {
  std::string name;
  std::string side;
  int threads;
  double callsPerSecond;
  double cpuNsPerCall;
};

}  // namespace

}  // namespace kelvoran::bench

int main(int argc, char **argv) {
  using namespace kelvoran::bench;
  int cores = int(std::thread::hardware_concurrency());
  std::vector<int> counts = {1, 2, 4, 8};
  if (cores > 8) counts.push_back(cores);
  counts.push_back(2 * cores);
  const std::vector<Side> sides = {
      {"kelvoran", &Plugin(), false},
      {"kelvoran behind one mutex", &Plugin(), true},
      {"std peer behind one mutex", &StdPeer(), true},
      {"absl peer behind one mutex", &AbslPeer(), true},
  };
  std::vector<Figure> figures;
  std::printf(
      "cores: %d\n\nRT \"sum\", each thread on a job of its own: calls "
      "per second of all threads (best of five runs), and for the library "
      "its CPU time per call\n\n| threads |",
      cores);
  for (const Side &side : sides) std::printf(" %s |", side.label.c_str());
  std::printf(
      " kelvoran in T processes | kelvoran at T over at 1 | T processes "
      "over 1 | kelvoran's T threads over its T processes | a private loop "
      "at T over at 1 | kelvoran CPU per call |\n|---|");
  for (size_t i = 0; i <= sides.size() + 5; i++) std::printf("---|");
  std::printf("\n");
  double single = 0;
  double singleProcess = 0;
  double singleLoop = 0;
  for (int threads : counts) {
    std::printf("| %d |", threads);
    // The library's threads and its processes one run after the other,
    // five times, so that both meet the machine as it is at the time.
    Rate own{0, 0};
    double processes = 0;
    for (int run = 0; run < 5; run++) {
      Rate rate = Measure(sides[0], threads, 0, Beside::kNothing, 2000000, 1);
      if (rate.callsPerSecond > own.callsPerSecond) own = rate;
      processes = std::max(processes, ProcessesRate(threads, 2000000, 1));
    }
    for (const Side &side : sides) {
      Rate rate = side.locked
                      ? Measure(side, threads, 0, Beside::kNothing, 200000)
                      : own;
      figures.push_back({"threads", side.label, threads, rate.callsPerSecond,
                         rate.cpuNsPerCall});
      std::printf(" %.1f M/s |", rate.callsPerSecond / 1e6);
      std::fflush(stdout);
    }
    figures.push_back(
        {"processes", "kelvoran in processes", threads, processes, 0});
    std::printf(" %.1f M/s |", processes / 1e6);
    std::fflush(stdout);
    double loop = PrivateLoopRate(threads);
    figures.push_back({"machine", "private loop", threads, loop, 0});
    if (threads == 1) {
      single = own.callsPerSecond;
      singleProcess = processes;
      singleLoop = loop;
    }
    std::printf(
        " %.2f (%.2f x T) | %.2f (%.2f x T) | %.2f | %.2f (%.2f x T) | %.1f "
        "ns |\n",
        own.callsPerSecond / single, own.callsPerSecond / single / threads,
        processes / singleProcess, processes / singleProcess / threads,
        own.callsPerSecond / processes, loop / singleLoop,
        loop / singleLoop / threads, own.cpuNsPerCall);
  }
  std::printf(
      "\nchurn: the callers' rate with as many threads starting and ending "
      "jobs beside them, over their rate alone; beside as many threads "
      "that only spin, for comparison; and their CPU time per call\n\n| "
      "callers | alone | with churn | ratio | beside spinning threads | "
      "ratio | CPU per call alone | with churn | beside spinning "
      "|\n|---|---|---|---|---|---|---|---|---|\n");
  for (int callers : {1, 2, 4, cores / 2}) {
    Rate alone = Measure(sides[0], callers, 0, Beside::kNothing, 2000000);
    Rate churned =
        Measure(sides[0], callers, callers, Beside::kChurners, 2000000);
    Rate spun = Measure(sides[0], callers, callers, Beside::kSpinners, 2000000);
    figures.push_back(
        {"spin", "kelvoran", callers, spun.callsPerSecond, spun.cpuNsPerCall});
    figures.push_back({"churn_alone", "kelvoran", callers, alone.callsPerSecond,
                       alone.cpuNsPerCall});
    figures.push_back({"churn", "kelvoran", callers, churned.callsPerSecond,
                       churned.cpuNsPerCall});
    std::printf(
        "| %d | %.1f M/s | %.1f M/s | %.2f | %.1f M/s | %.2f | %.1f ns | %.1f "
        "ns | %.1f ns |\n",
        callers, alone.callsPerSecond / 1e6, churned.callsPerSecond / 1e6,
        churned.callsPerSecond / alone.callsPerSecond,
        spun.callsPerSecond / 1e6, spun.callsPerSecond / alone.callsPerSecond,
        alone.cpuNsPerCall, churned.cpuNsPerCall, spun.cpuNsPerCall);
    std::fflush(stdout);
  }
  if (argc > 1) {
    FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "{\"cores\": %d, \"threads\": [\n", cores);
    for (size_t i = 0; i < figures.size(); i++)
      std::fprintf(out,
                   "  {\"case\": \"%s\", \"side\": \"%s\", \"threads\": %d, "
                   "\"calls_per_second\": %.0f, \"cpu_ns_per_call\": %.2f}%s\n",
                   figures[i].name.c_str(), figures[i].side.c_str(),
                   figures[i].threads, figures[i].callsPerSecond,
                   figures[i].cpuNsPerCall, i + 1 < figures.size() ? "," : "");
    std::fprintf(out, "]}\n");
    std::fclose(out);
  }
  return 0;
}
