// One pattern of calls alone, through the plug-in as loaded from its file,
// for the profile and the curve in docs/performance.md.
//
// "sum CALLS": RT(name, "sum", value, "Ann Example") on one total with an
// 8-character name, CALLS times. Run under callgrind, which counts the
// instructions of the entry point and all it calls, and divide the total
// by CALLS + 1 (one more call makes the total):
//   valgrind --tool=callgrind --toggle-collect='kelvoran::RT(*)'
//       build/bench/bench/kelvoran-count sum 100000   (one command line)
//
// "flood NAMES": fills one job with NAMES totals whose names collide
// under the map's fast hash, and prints the CPU seconds it took.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_host.h"
#include "colliding_names.h"
#include "rounds.h"

using namespace kelvoran::bench;

namespace {

constexpr uint32_t kJob = 7;

int SumOnOneTotal(const Implementation &library, long calls) {
  OpenJob job(library, kJob);
  Names names(1, 8);
  if (!MakeTotals(library, kJob, names)) return 1;
  char operation[] = "sum";
  char who[] = "Ann Example";
  Call call(kJob, 4);
  call.SetText(1, names[0]);
  call.SetText(2, operation);
  call.SetText(4, who);
  for (long i = 0; i < calls; i++) {
    call.SetNumber(3, ValueAt(uint64_t(i)));
    if (library.rt(call.block()) != KELVORAN_STATUS_SUCCESS) return 1;
  }
  std::printf("%ld calls, sum %.2f\n", calls, call.number());
  return 0;
}

int Flood(const Implementation &library, long count) {
  Names names(CollidingNames(uint32_t(count)));
  OpenJob job(library, kJob);
  double start = ThreadSeconds();
  if (!MakeTotals(library, kJob, names)) return 1;
  std::printf("%ld colliding names: %.3f s\n", count, ThreadSeconds() - start);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (n <= 0 || n > 10000000 ||
      (std::strcmp(argv[1], "sum") != 0 &&
       std::strcmp(argv[1], "flood") != 0)) {
    std::fprintf(stderr, "usage: kelvoran-count sum CALLS | flood NAMES\n");
    return 2;
  }
  const Implementation &library = Plugin();
  return argv[1][0] == 's' ? SumOnOneTotal(library, n) : Flood(library, n);
}
