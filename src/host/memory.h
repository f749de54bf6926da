// The library's one allocation path. Every allocation goes through
// Allocate, which returns null on failure and never throws; every release
// through Release. The test build adds a hook that makes chosen allocations
// fail and counts the allocations still live.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvoran {

// size bytes, suitably aligned for any object, or null when the memory
// cannot be had (or, in the test build, when the hook says so).
void *Allocate(size_t size);

// Frees memory from Allocate; null is allowed and does nothing.
void Release(void *memory);

#if defined(KELVORAN_ALLOCATION_HOOKS)
// Test build only, and single-threaded: the counters are plain integers,
// read and written by every allocation without synchronisation, so a test
// that injects failures makes all its calls from one thread.
struct AllocationHooks {
  // Allocations that will still succeed before failures begin; negative
  // means none ever fail.
  int64_t successesBeforeFailure = -1;
  // When true, every allocation after the first failure fails too; when
  // false, only that one fails.
  bool persistent = false;
  // Counted since the hooks were last reset.
  int64_t allocations = 0;
  int64_t failures = 0;
  // Blocks from Allocate not yet released.
  int64_t live = 0;
};

AllocationHooks &Hooks();

// Fails the allocation after `successes` more have succeeded.
void FailAfter(int64_t successes, bool persistent);

// No further failures; counters other than `live` start again from 0.
void StopFailing();
#endif

}  // namespace kelvoran
