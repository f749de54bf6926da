// Keys that an attacker cannot guess, from the system's random source.
#pragma once

#include "support/sip_hash.h"

namespace kelvoran {

// A key of 128 bits from the system's random source (getrandom on Linux,
// getentropy elsewhere on POSIX systems, the C runtime's rand_s on
// Windows), taken without waiting. Where the source gives nothing, the key
// is a mix of what differs from process to process and call to call (the
// addresses of `salt`, of the stack and of the code, the clocks, the
// process and a counter): unknown to an attacker who only supplies input,
// but not secret from one who can watch the process. Never fails and
// allocates nothing; it keeps no state but an atomic counter, so any
// thread may call it.
SipKey RandomKey(const void *salt);

}  // namespace kelvoran
