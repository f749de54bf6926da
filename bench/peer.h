// The peers: RT, RTWho and ResetTotal as a careful C++ developer would
// write them without this library, reached through the same blocks. One
// keeps its totals and jobs in the standard library's unordered maps, the
// other in Abseil's flat hash maps.
#pragma once

#include "bench_host.h"

namespace kelvoran::bench {

const Implementation &StdPeer();
const Implementation &AbslPeer();

}  // namespace kelvoran::bench
