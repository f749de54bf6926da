// The rounds behind every timed case.
#include "rounds.h"

#include <time.h>

#include <algorithm>

namespace kelvoran::bench {

namespace {

// The value at fraction `at` (0 to 1) of the sorted values.
double Quantile(std::vector<double> values, double at) {
  std::sort(values.begin(), values.end());
  return values[size_t(at * double(values.size() - 1) + 0.5)];
}

// The repeats that make the library's batch take about `batchSeconds`:
// grown fourfold until a batch takes an eighth of it, then scaled.
uint64_t ChooseRepeats(const Side &library, double batchSeconds) {
  uint64_t repeats = 1;
  for (;;) {
    double seconds = library.run(repeats);
    if (seconds < 0) return 0;
    if (seconds >= batchSeconds / 8 || repeats >= (uint64_t{1} << 40))
      return std::max<uint64_t>(
          1, uint64_t(double(repeats) * batchSeconds / seconds));
    repeats *= 4;
  }
}

}  // namespace

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool RunRounds(const std::vector<Side> &sides, int rounds, double batchSeconds,
               RoundTimes *times) {
  uint64_t repeats = ChooseRepeats(sides[0], batchSeconds);
  if (repeats == 0) return false;
  size_t n = sides.size();
  for (int round = -1; round < rounds; round++) {
    std::vector<double> taken(n);
    for (size_t k = 0; k < n; k++) {
      size_t side = (size_t(round + 1) + k) % n;
      double seconds = sides[side].run(repeats);
      if (seconds < 0) return false;
      taken[side] = seconds / double(repeats);
    }
    if (round >= 0) times->push_back(taken);  // not the warm-up round
  }
  return true;
}

std::vector<SideFigure> Summarize(const std::vector<std::string> &labels,
                                  const RoundTimes &times) {
  std::vector<SideFigure> figures(labels.size());
  for (size_t side = 0; side < labels.size(); side++) {
    SideFigure &f = figures[side];
    f.label = labels[side];
    std::vector<double> seconds, ratios;
    for (const std::vector<double> &round : times) {
      seconds.push_back(round[side]);
      ratios.push_back(round[0] / round[side]);
    }
    f.secondsPerRepeat = Quantile(seconds, 0.5);
    if (side == 0) continue;
    f.ratio = Quantile(ratios, 0.5);
    f.ratioLow = Quantile(ratios, 0.25);
    f.ratioHigh = Quantile(ratios, 0.75);
  }
  return figures;
}

}  // namespace kelvoran::bench
