// The lock that orders the starts and ends of jobs among themselves. Calls
// that only find a job never take it.
#pragma once

namespace kelvoran {

// Held for the whole of a UFStartJob or UFEndJob. Statically initialised:
// usable from the library's first call, never destroyed.
class JobChangeLock {
 public:
  JobChangeLock();
  ~JobChangeLock();
  JobChangeLock(const JobChangeLock &) = delete;
  JobChangeLock &operator=(const JobChangeLock &) = delete;
};

}  // namespace kelvoran
