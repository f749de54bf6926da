// Allocate and Release over the C library's malloc and free.
#include "host/memory.h"

#include <cstdlib>

#if defined(KELVORAN_ALLOCATION_HOOKS)
#include "host/memory_testing.h"
#endif

namespace kelvoran {

#if defined(KELVORAN_ALLOCATION_HOOKS)

AllocationHooks &Hooks() {
  static AllocationHooks hooks;
  return hooks;
}

void FailAfter(int64_t successes, bool persistent) {
  AllocationHooks &hooks = Hooks();
  hooks.successesBeforeFailure = successes;
  hooks.persistent = persistent;
  hooks.allocations = 0;
  hooks.failures = 0;
}

void StopFailing() { FailAfter(-1, false); }

// True when this allocation is to fail.
static bool InjectFailure() {
  AllocationHooks &hooks = Hooks();
  hooks.allocations++;
  if (hooks.successesBeforeFailure < 0) return false;
  if (hooks.successesBeforeFailure > 0) {
    hooks.successesBeforeFailure--;
    return false;
  }
  hooks.failures++;
  if (!hooks.persistent) hooks.successesBeforeFailure = -1;
  return true;
}

void *Allocate(size_t size) {
  if (InjectFailure()) return nullptr;
  void *memory = std::malloc(size);
  if (memory != nullptr) Hooks().live++;
  return memory;
}

void Release(void *memory) {
  if (memory == nullptr) return;
  Hooks().live--;
  std::free(memory);
}

#else

// Out of line: inlined, the compiler would fuse a malloc and the memset
// that follows it into calloc, which takes none of the C library's
// per-thread cache of freed chunks and costs a new job's first total more
// than the call it saves.
[[gnu::noinline]] void *Allocate(size_t size) { return std::malloc(size); }

void Release(void *memory) { std::free(memory); }

#endif

}  // namespace kelvoran
