// Registering the cases and turning their figures into counters.
#include "cases.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <random>

namespace kelvoran::bench {

namespace {

// Batches of about 1 ms, 12 rounds a pass: long enough that a batch at
// 100,000 totals makes thousands of calls, short enough that most batches
// run without the processor turning to another process in between (the
// median leaves out those that do not), and that the whole run takes a few
// minutes. Twelve, so that each side comes first, second and third in as
// many rounds of a pass, with two sides or three.
constexpr int kRoundsPerPass = 12;
constexpr double kBatchSeconds = 0.001;

// Where a state lies in memory weighs on its time: which cache sets its
// blocks share, in the second-level cache by the physical pages they get.
// Rebuilt alone, a state would take the blocks that its last build freed,
// and so the same pages, pass after pass; a new process gets other pages.
// So each pass builds its sides after a block of a size drawn between 0
// and 2 MiB, in steps of 16 bytes, kept while they live: each pass's state
// lies elsewhere, and a ratio is the median over as many layouts as
// passes. The draws are the same in every run.
class LayoutShift {
 public:
  LayoutShift() : block_(std::malloc(Draw())) {
    benchmark::DoNotOptimize(block_);  // the block must be taken
  }
  ~LayoutShift() { std::free(block_); }
  LayoutShift(const LayoutShift &) = delete;
  LayoutShift &operator=(const LayoutShift &) = delete;

 private:
  static size_t Draw() {
    static std::mt19937 draws(14);
    return 16 * (1 + draws() % (size_t{2} << 16));
  }
  void *block_;
};

// Every round so far of each timed case, over the passes.
std::map<std::string, RoundTimes> &Rounds() {
  static std::map<std::string, RoundTimes> rounds;
  return rounds;
}

std::vector<CaseInfo> &MutableCases() {
  static std::vector<CaseInfo> cases;
  return cases;
}

void SetCounters(benchmark::State &state, Measure measure,
                 double unitsPerRepeat, const std::vector<SideFigure> &f) {
  for (size_t i = 0; i < f.size(); i++) {
    const std::string &label = f[i].label;
    double perUnit = f[i].secondsPerRepeat / unitsPerRepeat;
    if (measure == Measure::kTime)
      state.counters[label + "_ns"] = perUnit * 1e9;
    else
      state.counters[label + "_GBps"] = 1e-9 / perUnit;
    if (i == 0) continue;
    // A bandwidth ratio is the time ratio turned over.
    bool time = measure == Measure::kTime;
    state.counters[label + "_ratio"] = time ? f[i].ratio : 1 / f[i].ratio;
    state.counters[label + "_ratio_low"] =
        time ? f[i].ratioLow : 1 / f[i].ratioHigh;
    state.counters[label + "_ratio_high"] =
        time ? f[i].ratioHigh : 1 / f[i].ratioLow;
  }
}

}  // namespace

const std::vector<CaseInfo> &Cases() { return MutableCases(); }

void RegisterTimedCase(const std::string &name, Measure measure,
                       double unitsPerRepeat,
                       const std::vector<std::string> &labels,
                       std::function<std::vector<Side>()> makeSides) {
  MutableCases().push_back({name, measure, labels});
  benchmark::RegisterBenchmark(
      name.c_str(),
      [=](benchmark::State &state) {
        for (auto _ : state) {
          RoundTimes &rounds = Rounds()[name];
          bool ran;
          {
            LayoutShift shift;
            std::vector<Side> sides = makeSides();
            ran = RunRounds(sides, kRoundsPerPass, kBatchSeconds, &rounds);
          }
          if (!ran) return state.SkipWithError("a side failed");
          std::vector<SideFigure> figures = Summarize(labels, rounds);
          state.SetIterationTime(figures[0].secondsPerRepeat / unitsPerRepeat);
          SetCounters(state, measure, unitsPerRepeat, figures);
        }
      })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kNanosecond);
}

void RegisterMemoryCase(const std::string &name,
                        std::vector<MemorySide> sides) {
  std::vector<std::string> labels;
  for (const MemorySide &side : sides) labels.push_back(side.label);
  MutableCases().push_back({name, Measure::kBytesPerTotal, labels});
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
    for (auto _ : state) {
      std::vector<double> bytes;
      for (const MemorySide &side : sides)
        bytes.push_back(side.bytesPerTotal());
      for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] < 0) return state.SkipWithError("setup");
        const std::string &label = sides[i].label;
        state.counters[label + "_bytes_per_total"] = bytes[i];
        if (i > 0) state.counters[label + "_ratio"] = bytes[0] / bytes[i];
      }
    }
  })->Iterations(1);
}

}  // namespace kelvoran::bench
