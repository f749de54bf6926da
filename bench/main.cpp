// Runs every benchmark, then prints the plug-in's figures beside the peers'
// and memcpy's as one table of ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>

#include "bench_host.h"
#include "ratio_reporter.h"

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!kelvoran::bench::PeersAgree()) return 1;
  kelvoran::bench::RegisterReportBenchmarks();
  kelvoran::bench::RegisterSnapshotBenchmarks();
  kelvoran::bench::RegisterMemoryBenchmarks();
  // Colour only on a terminal, so that a run saved to a file reads plainly.
  kelvoran::bench::RatioReporter reporter(
      isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                             : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
