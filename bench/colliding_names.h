// Names that the map's fast lookup hash, which has no key, gives all one
// value: the input of an attack on the lookup index, made directly rather
// than searched for. The unit tests check that they still collide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvoran::bench {

// Every colliding name has this many printable characters.
constexpr size_t kCollidingNameLength = 24;

// `count` distinct names of kCollidingNameLength printable characters with
// one fast lookup hash.
std::vector<std::string> CollidingNames(uint32_t count);

}  // namespace kelvoran::bench
