// The ratio table behind RatioReporter.
#include "ratio_reporter.h"

#include <cstdio>

#include "cases.h"

namespace kelvoran::bench {

namespace {

// The counter, or -1 when the case did not set it.
double Counter(const benchmark::UserCounters &counters,
               const std::string &name) {
  auto found = counters.find(name);
  // The -1 prints as it is in Figure, while Ratio reads it as a sign that there is no range to
  // show.
  return found == counters.end() ? -1 : found->second.value;
}

// A side's figure as the table shows it.
std::string Figure(const benchmark::UserCounters &counters, Measure measure,
                   const std::string &label) {
  char text[64];
  if (measure == Measure::kBytesPerTotal) {
    std::snprintf(text, sizeof text, "%.0f B/total",
                  Counter(counters, label + "_bytes_per_total"));
  } else if (measure == Measure::kBandwidth) {
    std::snprintf(text, sizeof text, "%.2f GB/s",
                  Counter(counters, label + "_GBps"));
  } else {
    double ns = Counter(counters, label + "_ns");
    // The unit is chosen before rounding, so 1500 ns prints as "1.50 us", but 999.96 ns stays
    // below the limit and prints as "1000.0 ns".
    if (ns >= 1e6)
      std::snprintf(text, sizeof text, "%.2f ms", ns * 1e-6);
    else if (ns >= 1e3)
      std::snprintf(text, sizeof text, "%.2f us", ns * 1e-3);
    else
      std::snprintf(text, sizeof text, "%.1f ns", ns);
  }
  return text;
}

std::string Ratio(const benchmark::UserCounters &counters,
                  const std::string &label) {
  char text[64];
  double low = Counter(counters, label + "_ratio_low");
  // Without a low quartile the ratio stands alone, as "0.50"; with one it reads like "0.50
  // (0.45-0.55)".
  if (low < 0)
    std::snprintf(text, sizeof text, "%.2f",
                  Counter(counters, label + "_ratio"));
  else
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)",
                  Counter(counters, label + "_ratio"), low,
                  Counter(counters, label + "_ratio_high"));
  return text;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run &run : runs)
    if (!run.error_occurred)
      counters_[run.run_name.function_name] = run.counters;
}

void RatioReporter::PrintRatios() const {
  std::printf(
      "\n| case | kelvoran | reference | ratio | reference | ratio |\n"
      "|---|---|---|---|---|---|\n");
  // Walks Cases() because counters_ is sorted by name and would lose the order of registration.
  for (const CaseInfo &c : Cases()) {
    auto found = counters_.find(c.name);
    if (found == counters_.end()) continue;  // filtered out or failed
    const benchmark::UserCounters &counters = found->second;
    std::printf("| %s | %s |", c.name.c_str(),
                Figure(counters, c.measure, c.labels[0]).c_str());
    // Label 0 is the library's own side, so references start at 1. The heading has room for two; a
    // case with fewer gets blank cells, which keeps every row at six columns.
    for (size_t i = 1; i < 3; i++) {
      if (i < c.labels.size())
        std::printf(" %s %s | %s |", c.labels[i].c_str(),
                    Figure(counters, c.measure, c.labels[i]).c_str(),
                    Ratio(counters, c.labels[i]).c_str());
      else
        std::printf(" | |");
    }
    std::printf("\n");
  }
}

}  // namespace kelvoran::bench
