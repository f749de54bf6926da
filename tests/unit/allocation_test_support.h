// Helpers for unit tests that make allocations fail on purpose.
#pragma once

#include <gtest/gtest.h>

#include "host/memory_testing.h"

namespace kelvoran::testing {

// Allocations still live; compare before and after an operation.
inline int64_t LiveAllocations() { return Hooks().live; }

// Allocations made since the hooks were last set.
inline int64_t AllocationsMade() { return Hooks().allocations; }

// Stops any injected failure when a test ends, also on an early return.
class AllocationFailureGuard {
 public:
  AllocationFailureGuard() { StopFailing(); }
  ~AllocationFailureGuard() { StopFailing(); }
};

}  // namespace kelvoran::testing
