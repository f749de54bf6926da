// The version handshake, termination and the error messages that a host
// fetches after a failed call.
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

// Reads only bytes 2 and 3: the low half of the stored code.
KELVORAN_EXPORT const char *KELVORAN_CALL UFErrorRecovery(ParamBlock *block,
                                                          uint32_t /*unused*/) {
  uint16_t code = static_cast<uint16_t>(block->result.bytes[0] |
                                        (block->result.bytes[1] << 8));
  return code < kMessageCount ? kErrorMessages[code] : kUnknownErrorMessage;
}

}  // extern "C"
