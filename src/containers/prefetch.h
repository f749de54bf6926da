// A hint to the memory system, for loops that know a few steps ahead which
// memory they will read. It never changes a result.
#pragma once

namespace kelvoran {

// Asks for the cache line at `address` to be loaded; null is allowed. A
// no-op where the compiler offers no way to ask.
inline void Prefetch(const void *address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace kelvoran
