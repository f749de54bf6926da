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
// "reset CALLS": ResetTotal(name) on the same total, counted the same way
// with --toggle-collect='kelvoran::ResetTotal(*)'. "restore TIMES": a job
// of 1,000 totals saved once and restored over itself TIMES times, with
// --toggle-collect=UF5RestoreState.
//
// "flood NAMES": fills one job with NAMES totals whose names collide
// under the map's fast hash, and prints the CPU seconds it took; "fill
// NAMES" the same with ordinary names of the same length.
#include <cstdio>
#include <cstdlib>
#include <string>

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

int Fill(const Implementation &library, bool colliding, long count) {
  Names names = colliding ? Names(CollidingNames(uint32_t(count)))
                          : Names(uint32_t(count), kCollidingNameLength);
  OpenJob job(library, kJob);
  double start = ThreadSeconds();
  if (!MakeTotals(library, kJob, names)) return 1;
  std::printf("%ld %s names: %.2f ms\n", count,
              colliding ? "colliding" : "ordinary",
              1000 * (ThreadSeconds() - start));
  return 0;
}

int ResetOneTotal(const Implementation &library, long calls) {
  OpenJob job(library, kJob);
  Names names(1, 8);
  if (!MakeTotals(library, kJob, names)) return 1;
  Call call(kJob, 1);
  call.SetText(1, names[0]);
  for (long i = 0; i < calls; i++)
    if (library.resetTotal(call.block()) != KELVORAN_STATUS_SUCCESS) return 1;
  std::printf("%ld calls\n", calls);
  return 0;
}

int RestoreOver(const Implementation &library, long times) {
  OpenJob job(library, kJob);
  Names names(1000, 8);
  if (!MakeTotals(library, kJob, names)) return 1;
  void *snapshot = nullptr;
  uint32_t size = 0;
  if (PluginSaveState()(kJob, &snapshot, &size) != KELVORAN_STATE_SUCCESS)
    return 1;
  for (long i = 0; i < times; i++)
    if (PluginRestoreState()(kJob, snapshot) != KELVORAN_STATE_SUCCESS)
      return 1;
  std::printf("%ld restores of %u bytes\n", times, size);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  std::string mode = argc == 3 ? argv[1] : "";
  if (n <= 0 || n > 10000000 ||
      (mode != "sum" && mode != "reset" && mode != "restore" &&
       mode != "flood" && mode != "fill")) {
    std::fprintf(
        stderr,
        "usage: kelvoran-count sum|reset CALLS | restore TIMES | flood|fill "
        "NAMES\n");
    return 2;
  }
  const Implementation &library = Plugin();
  if (mode == "sum") return SumOnOneTotal(library, n);
  if (mode == "reset") return ResetOneTotal(library, n);
  if (mode == "restore") return RestoreOver(library, n);
  return Fill(library, mode == "flood", n);
}
