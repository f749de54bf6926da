// The one function through which the counting programs make the calls
// that callgrind counts (--toggle-collect=CountedCall): a library function
// that ends in a jump to another would otherwise end the count early. Its
// own call and return add 6 instructions to every count on 64-bit builds
// (5 on 32-bit).
#pragma once

#include "kelvoran.h"

extern "C" [[gnu::noinline]] inline CallStatus CountedCall(
    FunctionEntryPoint entry, ParamBlock *block) {
  CallStatus status = entry(block);
  asm volatile("" ::: "memory");
  return status;
}
