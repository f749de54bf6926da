// Makes one kind of call into the built library a given number of times, so
// that callgrind can count the instructions of one call:
//
//   valgrind --tool=callgrind --toggle-collect=CountedCall
//     kelvoran-count-calls libkelvoran.so rt_sum 100000
//
// (one command), and the counted instructions divided by the calls;
// count_calls.sh does it for every case. Plain C++ and dlopen
// only, so that it builds for 64-bit and 32-bit alike. The cases are those
// of the benchmark program: rt_sum (one total, 8-character name), rt_sum_64
// (the same with a 64-character name as the benchmark makes them), rtwho,
// reset_one, jobs_100 and jobs_10000 (RT "sum" over that many jobs of ten
// totals, one call to each job in turn), new_job (a new job's first total;
// the job's start and end are outside the entry point counted),
// rt_op:TEXT, the call of rt_sum with the operation text TEXT, and
// rtwho_jobs_100 and reset_jobs_100 (rtwho and reset_one over 100 jobs of
// one total, one call to each job in turn). Every text begins on a 16-byte
// boundary, as a block from malloc does, so that a count does not depend
// on where the stack lies (which moves with the length of the command line
// and the environment): the library reads a text by aligned words, and a
// text that straddles two takes longer.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_names.h"
#include "counted_call.h"
#include "kelvoran.h"

namespace {

struct Library {
  FunctionEntryPoint rt = nullptr;
  FunctionEntryPoint rtWho = nullptr;
  FunctionEntryPoint resetTotal = nullptr;
  UFJobFunction startJob = nullptr;
  UFJobFunction endJob = nullptr;
};

FunctionEntryPoint EntryPoint(const TableHeader *header, const char *function) {
  for (const FunctionDefinition *d = header->table.definitions;
       d->definition != nullptr; d++)
    if (std::strstr(d->definition, function) != nullptr) return d->entryPoint;
  return nullptr;
}

bool Load(const char *path, Library *library) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return false;
  }
  auto definitions = reinterpret_cast<UFGetTableFunction>(
      dlsym(handle, "UF5GetFunctionDefStrings"));
  library->startJob =
      reinterpret_cast<UFJobFunction>(dlsym(handle, "UFStartJob"));
  library->endJob = reinterpret_cast<UFJobFunction>(dlsym(handle, "UFEndJob"));
  if (definitions == nullptr || library->startJob == nullptr ||
      library->endJob == nullptr)
    return false;
  library->rt = EntryPoint(definitions(), " RT (");
  library->rtWho = EntryPoint(definitions(), " RTWho (");
  library->resetTotal = EntryPoint(definitions(), " ResetTotal (");
  return library->rt && library->rtWho && library->resetTotal;
}

// A block and its nodes, linked as a host links them.
struct Call {
  explicit Call(uint32_t job) {
    block.jobNumber = job;
    block.parameters = &nodes[0];
    for (int i = 0; i < 3; i++) nodes[i].next = &nodes[i + 1];
  }
  ParamBlock block{};
  ParamNode nodes[4]{};
};

// `count` names of `length` characters, as the benchmark names its totals:
// of 8, "T" and seven digits; of 64, 56 characters that all share, then
// eight digits.
std::vector<std::string> Names(uint32_t count, size_t length = 8) {
  std::vector<std::string> names;
  char name[256];
  for (uint32_t i = 0; i < count; i++) {
    kelvoran::bench::WriteName(name, length, i);
    names.push_back(name);
  }
  return names;
}

double ValueAt(uint64_t i) {
  uint64_t x = (i + 1) * 0x9E3779B97F4A7C15u;
  x ^= x >> 29;
  return static_cast<double>(x % 100000) / 100.0;
}

int Status(bool failed) {
  if (failed) std::fprintf(stderr, "a call failed\n");
  return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

constexpr uint32_t kJob = 7;

// RT(name, operation, value, who) over `jobs` jobs of `totals` totals, one
// call to each job in turn and the next name at every turn.
int SumOverJobs(const Library &lib, uint32_t jobs, uint32_t totals,
                uint64_t calls, const char *operationText = "sum",
                size_t nameLength = 8) {
  std::vector<std::string> names = Names(totals, nameLength);
  std::string operation = operationText;
  alignas(16) char who[] = "Ann Example";
  Call call(kJob);
  call.nodes[1].value.text = operation.data();
  call.nodes[3].value.text = who;
  call.nodes[2].value.number = 1.0;
  bool failed = false;
  for (uint32_t j = 0; j < jobs; j++) {
    lib.startJob(kJob + j);
    call.block.jobNumber = kJob + j;
    for (std::string &name : names) {
      call.nodes[0].value.text = name.data();
      failed |= lib.rt(&call.block) != KELVORAN_STATUS_SUCCESS;
    }
  }
  uint32_t job = 0, name = 0;
  for (uint64_t i = 0; i < calls; i++) {
    call.block.jobNumber = kJob + job;
    call.nodes[0].value.text = names[name].data();
    call.nodes[2].value.number = ValueAt(i);
    failed |= CountedCall(lib.rt, &call.block) != KELVORAN_STATUS_SUCCESS;
    if (++job == jobs) {
      job = 0;
      if (++name == totals) name = 0;
    }
  }
  for (uint32_t j = 0; j < jobs; j++) lib.endJob(kJob + j);
  return Status(failed);
}

// RTWho(name, "max") or ResetTotal(name) over `jobs` jobs of one total,
// one call to each job in turn.
int WhoOrReset(const Library &lib, bool who, uint32_t jobs, uint64_t calls) {
  alignas(16) char name[] = "T0000000";
  alignas(16) char operation[] = "sum";
  alignas(16) char whoText[] = "first";
  bool failed = false;
  for (uint32_t j = 0; j < jobs; j++) {
    lib.startJob(kJob + j);
    Call make(kJob + j);
    make.nodes[0].value.text = name;
    make.nodes[1].value.text = operation;
    make.nodes[2].value.number = 1.0;
    make.nodes[3].value.text = whoText;
    failed |= lib.rt(&make.block) != KELVORAN_STATUS_SUCCESS;
  }
  alignas(16) char which[] = "max";
  char buffer[KELVORAN_WHO_BUFFER_SIZE] = {};
  Call call(kJob);
  call.nodes[0].value.text = name;
  if (who) {
    call.nodes[1].value.text = which;
    call.nodes[1].next = nullptr;
    call.block.result.buffer = buffer;
  } else {
    call.nodes[0].next = nullptr;
  }
  FunctionEntryPoint entry = who ? lib.rtWho : lib.resetTotal;
  uint32_t job = 0;
  for (uint64_t i = 0; i < calls; i++) {
    call.block.jobNumber = kJob + job;
    failed |= CountedCall(entry, &call.block) != KELVORAN_STATUS_SUCCESS;
    if (++job == jobs) job = 0;
  }
  for (uint32_t j = 0; j < jobs; j++) lib.endJob(kJob + j);
  return Status(failed);
}

// A new job's first total: each call in a job started just before it and
// ended just after.
int NewJob(const Library &lib, uint64_t calls) {
  alignas(16) char name[] = "T0000000";
  alignas(16) char operation[] = "sum";
  alignas(16) char who[] = "Ann Example";
  Call call(kJob);
  call.nodes[0].value.text = name;
  call.nodes[1].value.text = operation;
  call.nodes[2].value.number = 1.0;
  call.nodes[3].value.text = who;
  bool failed = false;
  for (uint64_t i = 0; i < calls; i++) {
    lib.startJob(kJob);
    failed |= CountedCall(lib.rt, &call.block) != KELVORAN_STATUS_SUCCESS;
    lib.endJob(kJob);
  }
  return Status(failed);
}

}  // namespace

int main(int argc, char **argv) {
  Library lib;
  if (argc != 4 || !Load(argv[1], &lib)) {
    std::fprintf(stderr, "usage: %s LIBRARY CASE CALLS\n", argv[0]);
    return EXIT_FAILURE;
  }
  std::string name = argv[2];
  uint64_t calls = std::strtoull(argv[3], nullptr, 10);
  if (name == "rt_sum") return SumOverJobs(lib, 1, 1, calls);
  if (name == "rt_sum_64") return SumOverJobs(lib, 1, 1, calls, "sum", 64);
  if (name.rfind("rt_op:", 0) == 0)
    return SumOverJobs(lib, 1, 1, calls, name.c_str() + 6);
  if (name == "jobs_100") return SumOverJobs(lib, 100, 10, calls);
  if (name == "jobs_10000") return SumOverJobs(lib, 10000, 10, calls);
  if (name == "rtwho") return WhoOrReset(lib, true, 1, calls);
  if (name == "reset_one") return WhoOrReset(lib, false, 1, calls);
  if (name == "rtwho_jobs_100") return WhoOrReset(lib, true, 100, calls);
  if (name == "reset_jobs_100") return WhoOrReset(lib, false, 100, calls);
  if (name == "new_job") return NewJob(lib, calls);
  std::fprintf(stderr, "no case %s\n", name.c_str());
  return EXIT_FAILURE;
}
