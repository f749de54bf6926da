// The allocation hooks of the test build (KELVORAN_ALLOCATION_HOOKS): they
// make chosen allocations fail and count the allocations still live. The
// library that hosts load has none of this.
#pragma once

#include <cstdint>

#include "host/memory.h"

#if !defined(KELVORAN_ALLOCATION_HOOKS)
#error "the allocation hooks exist only in the test build"
#endif

namespace kelvoran {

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

}  // namespace kelvoran
