// The unit tests' view of the job index: its size, where a number's probe
// starts, and how much work its probes take. Nothing in the library calls
// these; each reads the current table while no start or end runs; the
// last replaces it, under the lock that starts and ends take.
#pragma once

#include <cstdint>

namespace kelvoran {

// The number of slots: 0 while no job is open, else a power of two at
// least twice the number of open jobs.
uint32_t JobIndexCapacity();

// The slot where the probe of the number starts, in the current table.
uint32_t JobIndexStartSlot(uint32_t jobNumber);

// True once the index takes its start slots under a random multiplier.
bool JobIndexIsKeyed();

// The slots that the probes of all open jobs pass before their own: what
// one lookup of each costs beyond its first slot.
uint64_t JobIndexSlotsPassed();

// The longest run of used slots, around the end too: no probe, shift or
// lookup of a number that is not open passes more.
uint32_t JobIndexLongestRun();

// Copies the current table into a new one of the same capacity under the
// given start-slot key (its multiplier made odd), as a growth does under
// the old key: a key under which the copy would crowd is refused for a
// random one. False, changing nothing, while no job is open or when the
// new table cannot be allocated.
bool JobIndexReplaceUnderKey(uint64_t multiplier, uint32_t mixer);

}  // namespace kelvoran
