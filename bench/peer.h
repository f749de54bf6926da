// The peer: RT, RTWho and ResetTotal as a careful C++ developer would write
// them without this library, reached through the same blocks.
#pragma once

#include "bench_host.h"

namespace kelvoran::bench {

const Implementation &Peer();

}  // namespace kelvoran::bench
