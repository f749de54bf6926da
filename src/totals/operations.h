// The operation names that RT understands, and the text rules the report
// functions share: blank names, lower-casing in place, prefix matching.
// Bytes are classified as in the POSIX locale, by hand, so that nothing
// depends on the process's locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvoran {

using OperationCode = int32_t;

constexpr OperationCode kReset = 1;
constexpr OperationCode kSum = 2;
constexpr OperationCode kCount = 3;
constexpr OperationCode kMin = 4;
constexpr OperationCode kMax = 5;
constexpr OperationCode kAverage = 6;
constexpr OperationCode kFetchSum = 7;
constexpr OperationCode kFetchCount = 8;
constexpr OperationCode kFetchMin = 9;
constexpr OperationCode kFetchMax = 10;
constexpr OperationCode kFetchAverage = 11;
// What MatchOperation gives when no row matches; no row carries it.
constexpr OperationCode kUnknownOperation = 12;

struct OperationRow {
  const char *name;  // lower case; null in the terminating row
  OperationCode code;
};

// The rows in the order in which they are matched, ended by a row with no
// name and code 0. Constant data: complete before any export can run.
extern const OperationRow kOperationTable[];

// Row names that other checks compare with: the blank-name reset of RT,
// and the which-text of RTWho.
inline constexpr char kResetName[] = "reset";
inline constexpr char kMinName[] = "min";
inline constexpr char kMaxName[] = "max";

// True for an absent or empty name, or one of white space only (the bytes
// 0x09 to 0x0D and 0x20).
bool IsBlankName(const char *name);

// Lower-cases 'A' to 'Z' where the text lies; every other byte is left as
// it is. An absent text is left alone.
void LowerInPlace(char *text);

// True when the text begins with the whole of `prefix`.
bool BeginsWith(const char *text, const char *prefix);

// BeginsWith for a prefix whose length the compiler knows (one of the row
// names above): the comparison is unrolled, character by character, and
// stops at the first that differs, as the text's NUL does.
template <size_t N>
bool BeginsWithName(const char *text, const char (&name)[N]) {
  for (size_t i = 0; i + 1 < N; i++)
    if (text[i] != name[i]) return false;
  return true;
}

// The code of the first row whose name begins the (lower-cased) text, or
// kUnknownOperation.
OperationCode MatchOperation(const char *text);

}  // namespace kelvoran
