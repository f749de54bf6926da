// The unit tests' switch of the way probes mark themselves: what no caller
// in the library may do.
#pragma once

namespace kelvoran {

// With `refused`, the library acts as on a system that gives no barrier
// on every thread (WaitForProbes): every record takes the fenced way
// (MarkFencedProbe) and the writer its own fence, until the switch is
// cleared; cleared, the next start asks the system again. Call it while
// no other thread calls into the library.
void RefuseProbeBarrier(bool refused);

}  // namespace kelvoran
