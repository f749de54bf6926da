// Job numbers aimed at the job index's unkeyed start slots, for the tests
// of what such numbers cost and of probes that pass long runs.
#pragma once

#include <cstdint>

namespace kelvoran::testing {

// The number whose product with the unkeyed multiplier (2^32 over the
// golden ratio) is `product`: its probe starts at the product's high bits,
// slot 0 of every table up to 2^16 slots for products below 2^16.
inline uint32_t Aimed(uint32_t product) {
  uint32_t inverse = 0x9E3779B9u;  // Newton's steps double the right bits
  for (int i = 0; i < 5; i++) inverse *= 2 - 0x9E3779B9u * inverse;
  return product * inverse;
}

}  // namespace kelvoran::testing
