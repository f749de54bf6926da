// The cases of the benchmark: each one measures the library beside its
// references in rounds (rounds.h) and leaves its figures as counters of a
// Google Benchmark run, so that the console, the JSON output
// (--benchmark_out) and the table of ratios all carry them.
//
// Counters of a case, for each side LABEL ("kelvoran", "std", "absl",
// "memcpy", "fresh_memcpy"): LABEL_ns (time per call), LABEL_GBps
// (bytes per second of a snapshot) or LABEL_bytes_per_total; and for each
// reference LABEL_ratio, LABEL_ratio_low and LABEL_ratio_high, the median
// and quartiles of the library's figure over the reference's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rounds.h"

namespace kelvoran::bench {

// How many times the program runs every case. Each pass builds a case's
// state anew, measures it in new rounds and adds them to those of the
// passes before, so that a case's rounds are spread over the whole run and
// over as many states, and a change in the machine's load over a few
// seconds, or one state that lies badly in the caches, weighs on a ninth
// of them, not on all. The figures of the last pass are those of every
// round.
constexpr int kPasses = 9;

enum class Measure {
  kTime,           // time per call; the ratio is the library's time over
                   // the reference's
  kBandwidth,      // bytes per second; the library's bandwidth over the
                   // reference's
  kBytesPerTotal,  // heap bytes per total; the library's over the
                   // reference's
};

// A registered case, in the order registered, for the table of ratios.
struct CaseInfo {
  std::string name;
  Measure measure;
  std::vector<std::string> labels;  // the library first
};
const std::vector<CaseInfo> &Cases();

// Registers a timed case. Each time it runs, `makeSides` builds every
// side with its state (the library first); one repeat of a side is
// `unitsPerRepeat` calls (kTime) or bytes (kBandwidth). The sides are
// destroyed, and with them their jobs ended, when the case is done.
void RegisterTimedCase(const std::string &name, Measure measure,
                       double unitsPerRepeat,
                       const std::vector<std::string> &labels,
                       std::function<std::vector<Side>()> makeSides);

// One side of a memory case: the heap bytes per total that it takes, or a
// negative number on failure.
struct MemorySide {
  std::string label;
  std::function<double()> bytesPerTotal;
};

void RegisterMemoryCase(const std::string &name, std::vector<MemorySide> sides);

}  // namespace kelvoran::bench
