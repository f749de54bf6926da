// The library's one allocation path. Every allocation goes through
// Allocate, which returns null on failure and never throws; every release
// through Release. The test build adds hooks (host/memory_testing.h) that
// make chosen allocations fail and count the allocations still live.
#pragma once

#include <cstddef>

namespace kelvoran {

// size bytes, suitably aligned for any object, or null when the memory
// cannot be had (or, in the test build, when the hook says so).
void *Allocate(size_t size);

// Frees memory from Allocate; null is allowed and does nothing.
void Release(void *memory);

}  // namespace kelvoran
