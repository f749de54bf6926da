// A console reporter that also keeps each benchmark's figure and, at the
// end, prints every case of the plug-in beside its reference (the peer,
// or memcpy for snapshots) as a Markdown table with their ratio.
//
// A benchmark's name is "<case>/<side>", the side being "kelvoran" or a
// reference: "peer" (time per call, ratio kelvoran / peer), "memcpy"
// (bytes per second, ratio kelvoran / memcpy), "fresh_memcpy" (the same
// into a new buffer). A case with the counter
// "bytes_per_total" compares that counter instead. With repetitions the
// median is taken.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelvoran::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run> &runs) override;
  // The table of ratios, on standard output, in the order of `names`.
  void PrintRatios(const std::vector<std::string> &names) const;

 private:
  struct Figure {
    double seconds = 0;         // CPU time per iteration
    double bytesPerSecond = 0;  // when the case processes bytes
    double bytesPerTotal = 0;   // when the case measures memory
    bool median = false;
  };
  std::map<std::string, Figure> figures_;
};

}  // namespace kelvoran::bench
