// What every benchmark shares: the two implementations behind one set of
// entry points (the plug-in as loaded from its file, and the peer), the
// blocks that a host builds for a call, and the names of the totals.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kelvoran.h"

namespace kelvoran::bench {

// The entry points a report engine calls, as pointers, so that the plug-in
// and the peer are reached in the same way.
struct Implementation {
  const char *label;
  FunctionEntryPoint rt;
  FunctionEntryPoint rtWho;
  FunctionEntryPoint resetTotal;
  UFJobFunction startJob;
  UFJobFunction endJob;
};

// The plug-in, loaded once from the file the build made; its three report
// functions are taken from its definition table. Exits with a message when
// the file cannot be loaded.
const Implementation &Plugin();
UF5SaveStateFunction PluginSaveState();
UF5RestoreStateFunction PluginRestoreState();

// One call's block and its parameter nodes, linked as a host links them.
// Not copyable: the nodes refer to each other.
class Call {
 public:
  Call(uint32_t job, int parameters);
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;

  void SetJob(uint32_t job) { block_.jobNumber = job; }
  void SetText(int n, char *text) { nodes_[n - 1].value.text = text; }
  void SetNumber(int n, double number) { nodes_[n - 1].value.number = number; }
  void SetBuffer(char *buffer) { block_.result.buffer = buffer; }
  ParamBlock *block() { return &block_; }
  double number() const { return block_.result.number; }

 private:
  ParamBlock block_{};
  ParamNode nodes_[4]{};
};

// `count` distinct writable names of `length` characters, laid out one
// after another as a host's string table would hold them.
class Names {
 public:
  Names(uint32_t count, size_t length, uint32_t first = 0);
  // These names, which all have the length of the first.
  explicit Names(const std::vector<std::string> &names);
  char *operator[](uint32_t i) { return &text_[i * (length_ + 1)]; }
  uint32_t size() const { return count_; }

 private:
  uint32_t count_;
  size_t length_;
  std::vector<char> text_;
};

// A job open for the life of the object.
class OpenJob {
 public:
  OpenJob(const Implementation &impl, uint32_t job) : impl_(impl), job_(job) {
    impl_.startJob(job_);
  }
  ~OpenJob() { impl_.endJob(job_); }
  OpenJob(const OpenJob &) = delete;
  OpenJob &operator=(const OpenJob &) = delete;

 private:
  const Implementation &impl_;
  uint32_t job_;
};

// Calls RT("name", "sum", 1, "who") for every name, so that each exists.
// False when a call fails.
bool MakeTotals(const Implementation &impl, uint32_t job, Names &names);

// A repeatable sequence of values with no order to it.
double ValueAt(uint64_t i);

}  // namespace kelvoran::bench

namespace kelvoran::bench {

// Each file's benchmarks, registered in the order they run.
void RegisterReportBenchmarks();
void RegisterSnapshotBenchmarks();
void RegisterMemoryBenchmarks();

// True when both peers give the plug-in's results for a set of calls that
// covers every operation; otherwise says where on standard error.
bool PeersAgree();

}  // namespace kelvoran::bench
