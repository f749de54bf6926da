// Runs every benchmark in passes, then prints the plug-in's figures beside
// the peers' and memcpy's as one table of ratios.
#include <alloca.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "bench_host.h"
#include "cases.h"
#include "ratio_reporter.h"

namespace {

// Runs the benchmarks and prints the table of ratios.
[[gnu::noinline]] int RunAll(int argc, char **argv) {
  // glibc adapts when it returns memory to the system to the largest block
  // freed so far, so that a case would pay the kernel for fresh pages or
  // not depending on the cases run before it. Fixed here: the heap keeps
  // what it has, and only blocks of 32 MiB and more are mapped on their
  // own.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!kelvoran::bench::PeersAgree()) return 1;
  kelvoran::bench::RegisterReportBenchmarks();
  kelvoran::bench::RegisterSnapshotBenchmarks();
  kelvoran::bench::RegisterMemoryBenchmarks();
  // The passes before the last report nothing; the last reports every
  // case with the rounds of all passes. Colour only on a terminal, so that
  // a run saved to a file reads plainly.
  kelvoran::bench::QuietReporter quiet;
  kelvoran::bench::RatioReporter reporter(
      isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                             : benchmark::ConsoleReporter::OO_Tabular);
  for (int pass = 1; pass <= kelvoran::bench::kPasses; pass++) {
    std::fprintf(stderr, "pass %d of %d\n", pass, kelvoran::bench::kPasses);
    if (pass < kelvoran::bench::kPasses)
      benchmark::RunSpecifiedBenchmarks(&quiet);
    else
      benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace

// The kernel starts the stack at a random offset within a page, so that
// from process to process the stack's blocks would meet the heap's in
// other sets of the first-level cache, and a load from one could seem to
// depend on a store to the other (when they share their low 12 address
// bits). The benchmarks therefore run with the stack at the same offset
// within a page in every process.
int main(int argc, char **argv) {
  auto offset = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & 4095;
  void *pad = alloca(offset + 64);
  benchmark::DoNotOptimize(pad);
  return RunAll(argc, argv);
}
