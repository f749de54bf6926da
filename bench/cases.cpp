// Registering the cases and turning their figures into counters.
#include "cases.h"

#include <benchmark/benchmark.h>

#include <map>

namespace kelvoran::bench {

namespace {

// Batches of about 1 ms, 33 rounds a pass: long enough that a batch at
// 100,000 totals makes thousands of calls, short enough that most batches
// run without the processor turning to another process in between (the
// median leaves out those that do not), and that the whole run takes a few
// minutes.
constexpr int kRoundsPerPass = 33;
constexpr double kBatchSeconds = 0.001;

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
