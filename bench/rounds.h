// Measuring in rounds: the library and its references take turns, one
// short batch each, in one process, so that a change in the machine's load
// falls on all of them alike. Each ratio is the median of the per-round
// ratios, given with their quartiles.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvoran::bench {

// Seconds of CPU time that this thread has used.
double ThreadSeconds();

// One side of a case. `run(repeats)` does the case's work that many times
// and gives the seconds it timed, or a negative number when the work
// failed; untimed work between repeats (ending and starting a job, say) it
// leaves out of the time.
struct Side {
  std::string label;
  std::function<double(uint64_t repeats)> run;
};

// How a side fared. For a reference (every side but the first, which is
// the library) the ratio of the library's time to the side's, per round:
// its median and quartiles.
struct SideFigure {
  std::string label;
  double secondsPerRepeat = 0;  // the median over the rounds
  double ratio = 0, ratioLow = 0, ratioHigh = 0;
};

// The seconds of one repeat that each side took, one row per round.
using RoundTimes = std::vector<std::vector<double>>;

// Runs `rounds` rounds and appends them to *times; false when a side
// failed. The repeats of a batch are chosen first, so that the library's
// batch takes about `batchSeconds`; every side then runs that many in
// each round, the order of the sides turned by one from round to round,
// after one round that is not counted.
bool RunRounds(const std::vector<Side> &sides, int rounds, double batchSeconds,
               RoundTimes *times);

// The figures of every side over all the rounds, sides in the order run.
std::vector<SideFigure> Summarize(const std::vector<std::string> &labels,
                                  const RoundTimes &times);

}  // namespace kelvoran::bench
