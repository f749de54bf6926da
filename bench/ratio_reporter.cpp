// The ratio table behind RatioReporter.
#include "ratio_reporter.h"

#include <cstdio>

namespace kelvoran::bench {

namespace {

constexpr char kPlugin[] = "kelvoran";
constexpr const char *kReferences[] = {"peer", "memcpy", "fresh_memcpy"};

double CounterOf(const benchmark::BenchmarkReporter::Run &run,
                 const char *name) {
  auto found = run.counters.find(name);
  return found == run.counters.end() ? 0.0 : found->second.value;
}

std::string Describe(double seconds, double bytesPerSecond,
                     double bytesPerTotal) {
  char text[64];
  if (bytesPerTotal > 0)
    std::snprintf(text, sizeof text, "%.0f B/total", bytesPerTotal);
  else if (bytesPerSecond > 0)
    std::snprintf(text, sizeof text, "%.2f GB/s", bytesPerSecond / 1e9);
  else if (seconds >= 1e-3)
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  else if (seconds >= 1e-6)
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  else
    std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
  return text;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run &run : runs) {
    bool median = run.run_type == Run::RT_Aggregate;
    if (median && run.aggregate_name != "median") continue;
    const std::string &name = run.run_name.function_name;
    auto at = figures_.try_emplace(name).first;
    if (at->second.median && !median) continue;
    Figure &figure = at->second;
    figure.seconds = run.GetAdjustedCPUTime() /
                     benchmark::GetTimeUnitMultiplier(run.time_unit);
    figure.bytesPerSecond = CounterOf(run, "bytes_per_second");
    figure.bytesPerTotal = CounterOf(run, "bytes_per_total");
    figure.median = median;
  }
}

void RatioReporter::PrintRatios(const std::vector<std::string> &names) const {
  std::printf("\n| case | kelvoran | reference | ratio |\n|---|---|---|---|\n");
  for (const std::string &name : names) {
    if (figures_.count(name) == 0) continue;  // filtered out
    size_t slash = name.rfind('/');
    if (slash == std::string::npos ||
        name.compare(slash + 1, name.npos, kPlugin))
      continue;
    std::string base = name.substr(0, slash);
    for (const char *side : kReferences) {
      auto reference = figures_.find(base + "/" + side);
      if (reference == figures_.end()) continue;
      const Figure &k = figures_.at(name);
      const Figure &r = reference->second;
      double ratio = k.bytesPerTotal > 0 ? k.bytesPerTotal / r.bytesPerTotal
                     : k.bytesPerSecond > 0
                         ? k.bytesPerSecond / r.bytesPerSecond
                         : k.seconds / r.seconds;
      std::printf(
          "| %s | %s | %s %s | %.2f |\n", base.c_str(),
          Describe(k.seconds, k.bytesPerSecond, k.bytesPerTotal).c_str(), side,
          Describe(r.seconds, r.bytesPerSecond, r.bytesPerTotal).c_str(),
          ratio);
    }
  }
}

}  // namespace kelvoran::bench
