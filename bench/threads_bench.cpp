// Calls from many threads at once: T threads, each making RT "sum" calls on
// a job of its own, through the library as it is, through the library
// behind one global mutex (what a host had to do before calls of different
// jobs could overlap), and through both peers behind one mutex. Then the
// same with churn: half the threads start and end jobs without pause while
// the other half make calls. Prints the table and writes the figures as
// JSON for plot_curves.py.
//
//   kelvoran-threads-bench [OUTPUT.json]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

// Calls per second of `callers` threads making `calls` calls each on jobs
// of their own, with `churners` threads churning beside them: the median
// of three runs. Each caller makes its job and its totals itself, as a
// report's thread does, so that they lie in its own memory.
double CallsPerSecond(const Side &side, int callers, int churners,
                      uint64_t calls) {
  Implementation impl = EntryPoints(side);
  std::vector<double> rates;
  for (int run = 0; run < 3; run++) {
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> churning;
    for (int c = 0; c < churners; c++)
      churning.emplace_back(
          [&, c] { Churn(impl, kChurnJob + uint32_t(c) * 4096, stop); });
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
        CallOwnJob(impl, job, calls, names);
        ready.fetch_sub(1);
        while (go.load()) {
        }
        impl.endJob(job);
      });
    while (ready.load() < callers) {
    }
    auto start = std::chrono::steady_clock::now();
    go.store(true);
    while (ready.load() > 0) {
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    go.store(false);
    for (std::thread &thread : calling) thread.join();
    stop.store(true);
    for (std::thread &thread : churning) thread.join();
    rates.push_back(double(calls) * callers / seconds);
  }
  std::sort(rates.begin(), rates.end());
  return rates[1];
}

struct Figure {
  std::string name;
  std::string side;
  int threads;
  double callsPerSecond;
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
  std::printf("cores: %d\n\n| threads |", cores);
  for (const Side &side : sides) std::printf(" %s |", side.label.c_str());
  std::printf(" kelvoran at T over at 1 |\n|---|");
  for (size_t i = 0; i <= sides.size(); i++) std::printf("---|");
  std::printf("\n");
  double single = 0;
  for (int threads : counts) {
    std::printf("| %d |", threads);
    double own = 0;
    for (const Side &side : sides) {
      uint64_t calls = side.locked ? 400000 : 5000000;
      double rate = CallsPerSecond(side, threads, 0, calls);
      if (!side.locked) own = rate;
      figures.push_back({"threads", side.label, threads, rate});
      std::printf(" %.1f M/s |", rate / 1e6);
      std::fflush(stdout);
    }
    if (threads == 1) single = own;
    std::printf(" %.2f (%.2f x T) |\n", own / single, own / single / threads);
  }
  std::printf(
      "\nchurn: the callers' rate with as many threads starting and ending "
      "jobs beside them, over their rate alone\n\n| callers | alone | with "
      "churn | ratio |\n|---|---|---|---|\n");
  for (int callers : {1, 2, 4, cores / 2}) {
    double alone = CallsPerSecond(sides[0], callers, 0, 5000000);
    double churned = CallsPerSecond(sides[0], callers, callers, 5000000);
    figures.push_back({"churn_alone", "kelvoran", callers, alone});
    figures.push_back({"churn", "kelvoran", callers, churned});
    std::printf("| %d | %.1f M/s | %.1f M/s | %.2f |\n", callers, alone / 1e6,
                churned / 1e6, churned / alone);
    std::fflush(stdout);
  }
  if (argc > 1) {
    FILE *out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "{\"cores\": %d, \"threads\": [\n", cores);
    for (size_t i = 0; i < figures.size(); i++)
      std::fprintf(out,
                   "  {\"case\": \"%s\", \"side\": \"%s\", \"threads\": %d, "
                   "\"calls_per_second\": %.0f}%s\n",
                   figures[i].name.c_str(), figures[i].side.c_str(),
                   figures[i].threads, figures[i].callsPerSecond,
                   i + 1 < figures.size() ? "," : "");
    std::fprintf(out, "]}\n");
    std::fclose(out);
  }
  return 0;
}
