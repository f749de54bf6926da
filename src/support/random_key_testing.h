// The mix that RandomKey falls back on where the system's random source
// gives nothing, declared for its unit test: the library calls it only
// through RandomKey.
#pragma once

#include "support/sip_hash.h"

namespace kelvoran {

// A key mixed from what differs from process to process and call to call
// (see RandomKey). Never fails and allocates nothing.
SipKey MixedKey(const void *salt);

}  // namespace kelvoran
