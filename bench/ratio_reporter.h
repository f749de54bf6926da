// A console reporter that also keeps each case's counters and, at the end,
// prints every case as one row of a Markdown table: the library's figure,
// then each reference's figure with the ratio of the library's to it (the
// median over the rounds, and in brackets its quartiles).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace kelvoran::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run> &runs) override;
  // The table of ratios, on standard output, in the order the cases were
  // registered.
  void PrintRatios() const;

 private:
  std::map<std::string, benchmark::UserCounters> counters_;
};

// Reports nothing: for the passes before the last.
class QuietReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context &) override { return true; }
  void ReportRuns(const std::vector<Run> &) override {}
};

}  // namespace kelvoran::bench
