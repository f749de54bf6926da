// Runs every benchmark, then prints the plug-in's figures beside the peer's
// and memcpy's as one table of ratios.
#include <benchmark/benchmark.h>

#include "bench_host.h"
#include "ratio_reporter.h"

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!kelvoran::bench::PeerAgrees()) return 1;
  kelvoran::bench::RegisterReportBenchmarks();
  kelvoran::bench::RegisterSnapshotBenchmarks();
  kelvoran::bench::RegisterMemoryBenchmarks();
  kelvoran::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
