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
//
// "case SIDE CASE LENGTH TOTALS CALLS": the calls of one of the benchmark
// program's cases on one side (kelvoran, std or absl), over a job of
// TOTALS totals with names of LENGTH characters laid out as that program
// lays them and taken in turn: CASE rt_sum (RT "sum" with varying values
// and "Ann Example") or reset_one (ResetTotal). Each call goes through
// CountedCall, so that callgrind counts the calls alone, the peers'
// as the library's, and its cache simulation gives their misses (here
// with the 32 KiB first level and 512 KiB second level that
// docs/performance.md's figures simulate):
//   valgrind --tool=callgrind --toggle-collect=CountedCall --cache-sim=yes
//       --D1=32768,8,64 --LL=524288,8,64
//       build/bench/bench/kelvoran-count case absl reset_one 8 1000 100000
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_host.h"
#include "colliding_names.h"
#include "counted_call.h"
#include "peer.h"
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

const Implementation *SideNamed(const char *label) {
  for (const Implementation *side : {&Plugin(), &StdPeer(), &AbslPeer()})
    if (std::strcmp(side->label, label) == 0) return side;
  return nullptr;
}

// The benchmark program's rt_sum and reset_one cases on one side.
int BenchmarkCase(const Implementation &side, bool sum, size_t length,
                  uint32_t totals, long calls) {
  OpenJob job(side, kJob);
  Names names(totals, length);
  if (!MakeTotals(side, kJob, names)) return 1;
  char operation[] = "sum";
  char who[] = "Ann Example";
  Call call(kJob, sum ? 4 : 1);
  call.SetText(2, operation);
  call.SetText(4, who);
  FunctionEntryPoint entry = sum ? side.rt : side.resetTotal;
  uint32_t next = 0;
  for (long i = 0; i < calls; i++) {
    call.SetText(1, names[next]);
    if (++next == totals) next = 0;
    call.SetNumber(3, ValueAt(uint64_t(i)));
    if (CountedCall(entry, call.block()) != KELVORAN_STATUS_SUCCESS) return 1;
  }
  std::printf("%ld calls of %s on %s\n", calls, sum ? "rt_sum" : "reset_one",
              side.label);
  return 0;
}

// "case SIDE CASE LENGTH TOTALS CALLS".
int CaseFromArguments(char **argv) {
  const Implementation *side = SideNamed(argv[2]);
  std::string name = argv[3];
  long length = std::strtol(argv[4], nullptr, 10);
  long totals = std::strtol(argv[5], nullptr, 10);
  long calls = std::strtol(argv[6], nullptr, 10);
  if (side == nullptr || (name != "rt_sum" && name != "reset_one") ||
      length < 2 || length > 255 || totals < 1 || totals > 1000000 ||
      calls < 1) {
    std::fprintf(stderr,
                 "usage: kelvoran-count case kelvoran|std|absl "
                 "rt_sum|reset_one LENGTH TOTALS CALLS\n");
    return 2;
  }
  return BenchmarkCase(*side, name == "rt_sum", size_t(length),
                       uint32_t(totals), calls);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 7 && std::strcmp(argv[1], "case") == 0)
    return CaseFromArguments(argv);
  long n = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  std::string mode = argc == 3 ? argv[1] : "";
  if (n <= 0 || n > 10000000 ||
      (mode != "sum" && mode != "reset" && mode != "restore" &&
       mode != "flood" && mode != "fill")) {
    std::fprintf(
        stderr,
        "usage: kelvoran-count sum|reset CALLS | restore TIMES | flood|fill "
        "NAMES | case SIDE CASE LENGTH TOTALS CALLS\n");
    return 2;
  }
  const Implementation &library = Plugin();
  if (mode == "sum") return SumOnOneTotal(library, n);
  if (mode == "reset") return ResetOneTotal(library, n);
  if (mode == "restore") return RestoreOver(library, n);
  return Fill(library, mode == "flood", n);
}
