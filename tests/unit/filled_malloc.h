// Blocks from malloc filled with a pattern before the library writes them,
// so that a test tells the bytes the library wrote from those it left as
// they came. The test program links with --wrap=malloc, which sends every
// call of malloc in its own objects and in the library's code here.
#pragma once

#include <cstddef>

namespace kelvoran::testing {

// While one lives, every block that malloc hands out is filled with
// `pattern`, and the first blocks are remembered.
class FilledMalloc {
 public:
  explicit FilledMalloc(unsigned char pattern);
  ~FilledMalloc();
  FilledMalloc(const FilledMalloc &) = delete;
  FilledMalloc &operator=(const FilledMalloc &) = delete;

  // True when `block` is one that was filled meanwhile.
  bool Filled(const void *block) const;
};

}  // namespace kelvoran::testing
