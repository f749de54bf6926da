// The plug-in loaded from its file, the blocks a host builds, and the
// names of the totals.
#include "bench_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_names.h"
#include "library_loader.h"

namespace kelvoran::bench {

namespace {

// Ends the process when the name is missing, so callers use the returned pointer without a null
// check.
template <typename Function>
Function Resolve(const loader::Library &library, const char *name) {
  auto function = loader::FindFunction<Function>(library, name);
  if (function == nullptr) {
    std::fprintf(stderr, "%s has no export %s\n", KELVORAN_LIBRARY_PATH, name);
    std::exit(EXIT_FAILURE);
  }
  return function;
}

// The entry point whose definition text names `function`.
FunctionEntryPoint EntryPoint(const TableHeader *header, const char *function) {
  // The table ends at the entry whose definition is null, and the first match wins. Callers put a
  // space before the name and " (" after it, so that " RT (" does not also match the text of
  // RTWho.
  for (const FunctionDefinition *d = header->table.definitions;
       d->definition != nullptr; d++)
    if (std::strstr(d->definition, function) != nullptr) return d->entryPoint;
  std::fprintf(stderr, "the definition table lacks %s\n", function);
  std::exit(EXIT_FAILURE);
}

struct LoadedPlugin {
  Implementation impl;
  UF5SaveStateFunction save;
  UF5RestoreStateFunction restore;
};

// Loaded at first use and kept for the life of the process.
const LoadedPlugin &Loaded() {
  static const LoadedPlugin plugin = [] {
    std::string error;
    loader::Library library =
        loader::OpenLibrary(KELVORAN_LIBRARY_PATH, &error);
    if (library.handle == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(EXIT_FAILURE);
    }
    const TableHeader *definitions =
        Resolve<UFGetTableFunction>(library, "UF5GetFunctionDefStrings")();
    LoadedPlugin loaded;
    // Filled by position in the field order of Implementation. The three report functions share
    // one type, so swapping two of them would still compile.
    loaded.impl = {"kelvoran",
                   EntryPoint(definitions, " RT ("),
                   EntryPoint(definitions, " RTWho ("),
                   EntryPoint(definitions, " ResetTotal ("),
                   Resolve<UFJobFunction>(library, "UFStartJob"),
                   Resolve<UFJobFunction>(library, "UFEndJob")};
    loaded.save = Resolve<UF5SaveStateFunction>(library, "UF5SaveState");
    loaded.restore =
        Resolve<UF5RestoreStateFunction>(library, "UF5RestoreState");
    return loaded;
  }();
  return plugin;
}

}  // namespace

const Implementation &Plugin() { return Loaded().impl; }
UF5SaveStateFunction PluginSaveState() { return Loaded().save; }
UF5RestoreStateFunction PluginRestoreState() { return Loaded().restore; }

Call::Call(uint32_t job, int parameters) {
  block_.jobNumber = job;
  block_.parameters = parameters > 0 ? &nodes_[0] : nullptr;
  // The last node keeps the null next it was initialized with, which ends the list: for 2
  // parameters only node 0 is linked, to node 1. At most 4 fit in nodes_.
  for (int i = 0; i + 1 < parameters; i++) nodes_[i].next = &nodes_[i + 1];
}

// Each name takes length + 1 bytes with its NUL: at length 8, name 2 starts at byte 18. Numbering
// starts at `first`.
Names::Names(uint32_t count, size_t length, uint32_t first)
    : count_(count), length_(length), text_(count * (length + 1)) {
  for (uint32_t i = 0; i < count; i++) WriteName((*this)[i], length, first + i);
}

// text_ is sized from length_, which must therefore stay declared before it.
Names::Names(const std::vector<std::string> &names)
    : count_(static_cast<uint32_t>(names.size())),
      length_(names.empty() ? 0 : names[0].size()),
      text_(names.size() * (length_ + 1)) {
  // Copies the NUL too; a name shorter than the first would be read past its end.
  for (uint32_t i = 0; i < count_; i++)
    std::memcpy((*this)[i], names[i].c_str(), length_ + 1);
}

bool MakeTotals(const Implementation &impl, uint32_t job, Names &names) {
  char operation[] = "sum";
  char who[] = "first";
  Call call(job, 4);
  call.SetText(2, operation);
  call.SetNumber(3, 1.0);
  call.SetText(4, who);
  // Only the name changes between calls. The first failure stops the loop and leaves the totals
  // already made.
  for (uint32_t i = 0; i < names.size(); i++) {
    call.SetText(1, names[i]);
    if (impl.rt(call.block()) != KELVORAN_STATUS_SUCCESS) return false;
  }
  return true;
}

double ValueAt(uint64_t i) {
  // The product wraps modulo 2^64, and i + 1 keeps index 0 from giving zero.
  uint64_t x = (i + 1) * 0x9E3779B97F4A7C15u;
  x ^= x >> 29;
  // Two decimals from 0.00 to 999.99: a remainder of 12345 gives 123.45.
  return static_cast<double>(x % 100000) / 100.0;
}

}  // namespace kelvoran::bench
