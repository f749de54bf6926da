// Memory per total: the heap's bytes in use, as the C library's allocator
// counts them (glibc's mallinfo2: chunk headers and rounding included),
// before and after a job takes `totals` totals, divided by `totals`. The
// plug-in allocates through the same malloc, so both sides are counted
// alike. A snapshot record of a total is 796 bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "bench_host.h"
#include "peer.h"

namespace kelvoran::bench {

namespace {

constexpr uint32_t kJob = 13;

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void PerTotal(benchmark::State &state, const Implementation *impl,
              size_t nameLength, uint32_t totals) {
  Names names(totals, nameLength);
  double bytesPerTotal = 0;
  for (auto _ : state) {
    OpenJob job(*impl, kJob);
    size_t before = HeapInUse();
    if (!MakeTotals(*impl, kJob, names)) return state.SkipWithError("setup");
    bytesPerTotal = double(HeapInUse() - before) / totals;
  }
  state.counters["bytes_per_total"] = bytesPerTotal;
}

}  // namespace

void RegisterMemoryBenchmarks() {
  for (size_t length : {8, 64})
    for (uint32_t totals : {1000, 100000})
      for (const Implementation *impl : {&Plugin(), &Peer()})
        Register("memory/name:" + std::to_string(length) +
                     "/totals:" + std::to_string(totals) + "/" + impl->label,
                 PerTotal, impl, length, totals)
            ->Iterations(1);
}

}  // namespace kelvoran::bench
