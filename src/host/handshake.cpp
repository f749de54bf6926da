// The version handshake, termination and the error messages that a host
// fetches after a failed call.
#include <bit>
#include <cstring>

#include "kelvoran.h"

namespace {

// Indexed by ErrorCode.
constexpr const char *kErrorMessages[] = {
    "No Error.",
    "Job Not Found.",
    "Invalid Job.",
    "Name Not Found.",
    "Invalid Name",
    "Duplicate Name.",
    "Invalid Operation Code.",
    "Illegal Operation.",
};
constexpr unsigned kMessageCount =
    sizeof kErrorMessages / sizeof kErrorMessages[0];

// For a code that no function stores.
constexpr const char kUnknownErrorMessage[] = "Unknown Error.";

// The low 16 bits of the 32-bit code that a failed call stored over the
// result area's first four bytes. The block is the host's, laid out in the
// machine's byte order as the host's declaration of it has it, so the low
// half is the field's first two bytes (the block's bytes 2 and 3) on a
// little-endian machine and its last two on a big-endian one. Only those
// two bytes are read.
uint16_t LowHalfOfCode(const ParamBlock *block) {
  constexpr size_t kLowHalf = std::endian::native == std::endian::little
                                  ? 0
                                  : sizeof(ErrorCode) - sizeof(uint16_t);
  uint16_t half;
  std::memcpy(&half, block->result.bytes + kLowHalf, sizeof half);
  return half;
}

}  // namespace

extern "C" {

KELVORAN_EXPORT uint16_t KELVORAN_CALL UFGetVersion(void) {
  return KELVORAN_INTERFACE_VERSION;
}

KELVORAN_EXPORT int32_t KELVORAN_CALL UF5Initialize(uint32_t hostVersion) {
  return hostVersion < KELVORAN_INTERFACE_VERSION
             ? KELVORAN_INITIALIZE_REFUSED
             : KELVORAN_INITIALIZE_ACCEPTED;
}

KELVORAN_EXPORT int32_t KELVORAN_CALL UFTerminate(void) { return 0; }

KELVORAN_EXPORT const char *KELVORAN_CALL UFErrorRecovery(ParamBlock *block,
                                                          uint32_t /*unused*/) {
  uint16_t code = LowHalfOfCode(block);
  return code < kMessageCount ? kErrorMessages[code] : kUnknownErrorMessage;
}

}  // extern "C"
