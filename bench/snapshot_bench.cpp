// Saving and restoring a job's totals, in bytes per second, beside a plain
// memcpy of as many bytes between two buffers already in memory, and
// beside a memcpy into a new buffer that is kept, as a saved snapshot is.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "cases.h"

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

// Gives the pages of the heap's free blocks back to the system, so that a
// block that glibc carves from them rather than maps gets fresh pages from
// the kernel too, as a mapped one does, however much the cases before left
// free.
void DropFreePages() { malloc_trim(0); }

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

// What the library's cases share: the names, the snapshot of a job that
// holds them, and the job, rebuilt when a case needs it and ended at the
// end.
class SnapshotWork {
 public:
  explicit SnapshotWork(uint32_t totals)
      : names_(totals, 8), snapshot_(SnapshotOf(names_)) {
    made_ = !snapshot_.empty() && RebuildJob(names_);
  }
  ~SnapshotWork() { Plugin().endJob(kJob); }

 protected:
  Names names_;
  std::vector<unsigned char> snapshot_;
  bool made_;
};

// Saves of the job; every kKeptBytes the job is rebuilt, untimed, so that
// the snapshots it keeps do not pile up.
class Save : public SnapshotWork {
 public:
  using SnapshotWork::SnapshotWork;
  double Run(uint64_t repeats) {
    double seconds = 0;
    for (uint64_t r = 0; r < repeats && made_; r++) {
      void *snapshot;
      uint32_t size;
      double start = ThreadSeconds();
      int32_t result = PluginSaveState()(kJob, &snapshot, &size);
      seconds += ThreadSeconds() - start;
      benchmark::DoNotOptimize(snapshot);
      made_ = result == KELVORAN_STATE_SUCCESS;
      kept_ += snapshot_.size();
      if (kept_ >= kKeptBytes) {
        made_ = made_ && RebuildJob(names_);
        DropFreePages();
        kept_ = 0;
      }
    }
    return made_ ? seconds : -1;
  }

 private:
  uint64_t kept_ = 0;
};

// Restores into the job the snapshot came from: every name is found and
// every total overwritten.
class RestoreOver : public SnapshotWork {
 public:
  using SnapshotWork::SnapshotWork;
  double Run(uint64_t repeats) {
    if (!made_) return -1;
    int32_t result = KELVORAN_STATE_SUCCESS;
    double start = ThreadSeconds();
    for (uint64_t r = 0; r < repeats; r++)
      result |= PluginRestoreState()(kJob, snapshot_.data());
    double seconds = ThreadSeconds() - start;
    return result == KELVORAN_STATE_SUCCESS ? seconds : -1;
  }
};

// Restores into a new, empty job, started untimed: every name is
// inserted.
class RestoreNew : public SnapshotWork {
 public:
  using SnapshotWork::SnapshotWork;
  double Run(uint64_t repeats) {
    double seconds = 0;
    for (uint64_t r = 0; r < repeats && made_; r++) {
      Plugin().endJob(kJob);
      Plugin().startJob(kJob);
      double start = ThreadSeconds();
      made_ = PluginRestoreState()(kJob, snapshot_.data()) ==
              KELVORAN_STATE_SUCCESS;
      seconds += ThreadSeconds() - start;
    }
    return made_ ? seconds : -1;
  }
};

// The floor: as many bytes copied between two buffers already touched.
class Memcpy {
 public:
  explicit Memcpy(uint32_t totals)
      : from_(SnapshotBytes(totals), 1), to_(from_.size(), 0) {}
  double Run(uint64_t repeats) {
    double start = ThreadSeconds();
    for (uint64_t r = 0; r < repeats; r++) {
      std::memcpy(to_.data(), from_.data(), from_.size());
      benchmark::ClobberMemory();
    }
    return ThreadSeconds() - start;
  }

 private:
  std::vector<unsigned char> from_, to_;
};

// What any save pays at least: a new buffer of as many bytes, filled by
// memcpy and kept, as saving keeps its snapshots; the kernel hands the
// buffer's pages over one by one as they are first written. The kept
// buffers are freed untimed.
class FreshMemcpy {
 public:
  explicit FreshMemcpy(uint32_t totals) : from_(SnapshotBytes(totals), 1) {}
  ~FreshMemcpy() { FreeKept(); }
  double Run(uint64_t repeats) {
    double seconds = 0;
    for (uint64_t r = 0; r < repeats; r++) {
      double start = ThreadSeconds();
      void *to = std::malloc(from_.size());
      if (to == nullptr) return -1;
      std::memcpy(to, from_.data(), from_.size());
      benchmark::ClobberMemory();
      seconds += ThreadSeconds() - start;
      kept_.push_back(to);
      if (kept_.size() * from_.size() >= kKeptBytes) FreeKept();
    }
    return seconds;
  }

 private:
  void FreeKept() {
    for (void *buffer : kept_) std::free(buffer);
    kept_.clear();
    DropFreePages();
  }
  std::vector<unsigned char> from_;
  std::vector<void *> kept_;
};

// While it lives, blocks of 128 KiB and more (glibc's own default) are
// mapped on their own, as a host's saved snapshots of many totals are: each
// save, like each fresh_memcpy, then gets fresh pages from the kernel,
// every round alike. The program's setting (main.cpp) comes back after.
struct MappedBigBlocks {
  MappedBigBlocks() {
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    DropFreePages();
  }
  ~MappedBigBlocks() { mallopt(M_MMAP_THRESHOLD, 32 << 20); }
};

// A side whose work is made from `totals`; it holds `guard` as long as it
// lives.
template <typename Work>
Side SideOf(const char *label, uint32_t totals,
            std::shared_ptr<void> guard = nullptr) {
  auto work = std::make_shared<Work>(totals);
  return {label, [work, guard](uint64_t r) { return work->Run(r); }};
}

}  // namespace

void RegisterSnapshotBenchmarks() {
  for (uint32_t totals : {1000, 100000}) {
    std::string suffix = "/totals:" + std::to_string(totals);
    double bytes = double(SnapshotBytes(totals));
    RegisterTimedCase(
        "save" + suffix, Measure::kBandwidth, bytes,
        {"kelvoran", "memcpy", "fresh_memcpy"}, [totals] {
          auto mapped = std::make_shared<MappedBigBlocks>();
          return std::vector<Side>{
              SideOf<Save>("kelvoran", totals, mapped),
              SideOf<Memcpy>("memcpy", totals),
              SideOf<FreshMemcpy>("fresh_memcpy", totals, mapped)};
        });
    RegisterTimedCase("restore_over" + suffix, Measure::kBandwidth, bytes,
                      {"kelvoran", "memcpy"}, [totals] {
                        return std::vector<Side>{
                            SideOf<RestoreOver>("kelvoran", totals),
                            SideOf<Memcpy>("memcpy", totals)};
                      });
    RegisterTimedCase("restore_new" + suffix, Measure::kBandwidth, bytes,
                      {"kelvoran", "memcpy"}, [totals] {
                        return std::vector<Side>{
                            SideOf<RestoreNew>("kelvoran", totals),
                            SideOf<Memcpy>("memcpy", totals)};
                      });
  }
}

}  // namespace kelvoran::bench
