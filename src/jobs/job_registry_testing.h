// The unit tests' view of the job index: its size, where a number's probe
// starts, and how much work its probes take. Nothing in the library calls
// these; each reads the current table, while no start or end runs.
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

}  // namespace kelvoran
