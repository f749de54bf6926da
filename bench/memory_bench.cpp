// Memory per total: the heap's bytes in use, as the C library's allocator
// counts them (glibc's mallinfo2: chunk headers and rounding included),
// before and after a job takes `totals` totals, divided by `totals`. The
// plug-in allocates through the same malloc, so every side is counted
// alike. A snapshot record of a total is 796 bytes.
#include <malloc.h>

#include <string>

#include "bench_host.h"
#include "cases.h"
#include "peer.h"

namespace kelvoran::bench {

namespace {

constexpr uint32_t kJob = 13;

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

double PerTotal(const Implementation &impl, size_t nameLength,
                uint32_t totals) {
  Names names(totals, nameLength);
  OpenJob job(impl, kJob);
  size_t before = HeapInUse();
  if (!MakeTotals(impl, kJob, names)) return -1;
  return double(HeapInUse() - before) / totals;
}

}  // namespace

void RegisterMemoryBenchmarks() {
  for (size_t length : {8, 64})
    for (uint32_t totals : {1000, 100000}) {
      std::vector<MemorySide> sides;
      for (const Implementation *impl : {&Plugin(), &StdPeer(), &AbslPeer()})
        sides.push_back({impl->label, [impl, length, totals] {
                           return PerTotal(*impl, length, totals);
                         }});
      RegisterMemoryCase("memory/name:" + std::to_string(length) +
                             "/totals:" + std::to_string(totals),
                         sides);
    }
}

}  // namespace kelvoran::bench
