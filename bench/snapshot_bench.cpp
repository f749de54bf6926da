// Saving and restoring a job's totals, in bytes per second, beside a plain
// memcpy of as many bytes between two buffers already in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_host.h"

namespace kelvoran::bench {

namespace {

constexpr uint32_t kJob = 11;
// Saved snapshots stay with their job until it ends; past this many bytes
// the job is rebuilt, outside the timing.
constexpr uint64_t kKeptBytes = uint64_t{256} << 20;

uint64_t SnapshotBytes(uint32_t totals) {
  return KELVORAN_SNAPSHOT_HEADER_SIZE +
         uint64_t{totals} * KELVORAN_SNAPSHOT_RECORD_SIZE;
}

// A new job whose totals were made as a report makes them, by RT calls in
// the order of the names: their nodes and records lie as in real use.
bool RebuildJob(Names &names) {
  Plugin().endJob(kJob);
  Plugin().startJob(kJob);
  return MakeTotals(Plugin(), kJob, names);
}

// A copy of the snapshot of the job as RebuildJob leaves it; empty on
// failure.
std::vector<unsigned char> SnapshotOf(Names &names) {
  void *snapshot = nullptr;
  uint32_t size = 0;
  if (!RebuildJob(names) ||
      PluginSaveState()(kJob, &snapshot, &size) != KELVORAN_STATE_SUCCESS)
    return {};
  auto *bytes = static_cast<const unsigned char *>(snapshot);
  return std::vector<unsigned char>(bytes, bytes + size);
}

void Save(benchmark::State &state, uint32_t totals) {
  Names names(totals, 8);
  std::vector<unsigned char> copy = SnapshotOf(names);
  if (copy.empty() || !RebuildJob(names)) return state.SkipWithError("setup");
  uint64_t kept = 0;
  int32_t result = KELVORAN_STATE_SUCCESS;
  for (auto _ : state) {
    void *snapshot;
    uint32_t size;
    result |= PluginSaveState()(kJob, &snapshot, &size);
    benchmark::DoNotOptimize(snapshot);
    kept += copy.size();
    if (kept >= kKeptBytes) {
      state.PauseTiming();
      if (!RebuildJob(names)) result = KELVORAN_STATE_FAILED;
      kept = 0;
      state.ResumeTiming();
    }
  }
  Plugin().endJob(kJob);
  if (result != KELVORAN_STATE_SUCCESS) state.SkipWithError("save failed");
  state.SetBytesProcessed(int64_t(state.iterations() * copy.size()));
}

// Restores into the job the snapshot came from: every name is found and
// every total overwritten.
void RestoreOver(benchmark::State &state, uint32_t totals) {
  Names names(totals, 8);
  std::vector<unsigned char> copy = SnapshotOf(names);
  if (copy.empty() || !RebuildJob(names)) return state.SkipWithError("setup");
  int32_t result = KELVORAN_STATE_SUCCESS;
  for (auto _ : state) result |= PluginRestoreState()(kJob, copy.data());
  Plugin().endJob(kJob);
  if (result != KELVORAN_STATE_SUCCESS) state.SkipWithError("restore failed");
  state.SetBytesProcessed(int64_t(state.iterations() * copy.size()));
}

// Restores into a new, empty job: every name is inserted.
void RestoreNew(benchmark::State &state, uint32_t totals) {
  Names names(totals, 8);
  std::vector<unsigned char> copy = SnapshotOf(names);
  if (copy.empty()) return state.SkipWithError("setup");
  int32_t result = KELVORAN_STATE_SUCCESS;
  for (auto _ : state) {
    state.PauseTiming();
    Plugin().endJob(kJob);
    Plugin().startJob(kJob);
    state.ResumeTiming();
    result |= PluginRestoreState()(kJob, copy.data());
  }
  Plugin().endJob(kJob);
  if (result != KELVORAN_STATE_SUCCESS) state.SkipWithError("restore failed");
  state.SetBytesProcessed(int64_t(state.iterations() * copy.size()));
}

// The floor: as many bytes copied between two buffers already touched.
void Memcpy(benchmark::State &state, uint32_t totals) {
  std::vector<unsigned char> from(SnapshotBytes(totals), 1);
  std::vector<unsigned char> to(from.size(), 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * from.size()));
}

// What any save pays at least: a new buffer of as many bytes, filled by
// memcpy and kept, as saving keeps its snapshots; the kernel hands the
// buffer's pages over one by one as they are first written.
void FreshMemcpy(benchmark::State &state, uint32_t totals) {
  std::vector<unsigned char> from(SnapshotBytes(totals), 1);
  std::vector<void *> kept;
  for (auto _ : state) {
    void *to = std::malloc(from.size());
    if (to == nullptr) return state.SkipWithError("malloc failed");
    std::memcpy(to, from.data(), from.size());
    benchmark::ClobberMemory();
    kept.push_back(to);
    if (kept.size() * from.size() >= kKeptBytes) {
      state.PauseTiming();
      for (void *buffer : kept) std::free(buffer);
      kept.clear();
      state.ResumeTiming();
    }
  }
  for (void *buffer : kept) std::free(buffer);
  state.SetBytesProcessed(int64_t(state.iterations() * from.size()));
}

}  // namespace

void RegisterSnapshotBenchmarks() {
  const struct {
    const char *operation;
    const char *side;
    void (*run)(benchmark::State &, uint32_t);
  } kCases[] = {
      {"save", "kelvoran", Save},
      {"save", "memcpy", Memcpy},
      {"save", "fresh_memcpy", FreshMemcpy},
      {"restore_over", "kelvoran", RestoreOver},
      {"restore_over", "memcpy", Memcpy},
      {"restore_new", "kelvoran", RestoreNew},
      {"restore_new", "memcpy", Memcpy},
  };
  for (uint32_t totals : {1000, 100000})
    for (const auto &c : kCases)
      Register(std::string(c.operation) + "/totals:" + std::to_string(totals) +
                   "/" + c.side,
               c.run, totals);
}

}  // namespace kelvoran::bench
