// The malloc of the test program: the C library's, and while a FilledMalloc
// lives, each block filled with its pattern first.
#include "filled_malloc.h"

#include <cstring>

extern "C" void *__real_malloc(size_t size);

namespace kelvoran::testing {
namespace {

constexpr int kRemembered = 64;

struct FillState {
  bool armed = false;
  unsigned char pattern = 0;
  int filled = 0;
  const void *blocks[kRemembered] = {};
};

FillState &State() {
  static FillState state;
  return state;
}

}  // namespace

FilledMalloc::FilledMalloc(unsigned char pattern) {
  State() = FillState{};
  State().armed = true;
  State().pattern = pattern;
}

FilledMalloc::~FilledMalloc() { State().armed = false; }

bool FilledMalloc::Filled(const void *block) const {
  const FillState &state = State();
  for (int i = 0; i < state.filled && i < kRemembered; i++)
    if (state.blocks[i] == block) return true;
  return false;
}

}  // namespace kelvoran::testing

extern "C" void *__wrap_malloc(size_t size) {
  void *block = __real_malloc(size);
  kelvoran::testing::FillState &state = kelvoran::testing::State();
  if (block == nullptr || !state.armed) return block;
  std::memset(block, state.pattern, size);
  if (state.filled < kelvoran::testing::kRemembered)
    state.blocks[state.filled] = block;
  state.filled++;
  return block;
}
