// The operation table and the byte rules for names and operation texts.
#include "totals/operations.h"

namespace kelvoran {

constinit const OperationRow kOperationTable[] = {
    {kResetName, kReset},
    {"sum", kSum},
    {"count", kCount},
    {kMinName, kMin},
    {kMaxName, kMax},
    {"average", kAverage},
    {"fetchsum", kFetchSum},
    {"fetchcount", kFetchCount},
    {"fetchmin", kFetchMin},
    {"fetchmax", kFetchMax},
    {"fetchaverage", kFetchAverage},
    {nullptr, 0},
};

namespace {

bool IsWhiteSpace(unsigned char c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}

}  // namespace

bool IsBlankName(const char *name) {
  if (name == nullptr) return true;
  for (const char *p = name; *p != '\0'; p++)
    if (!IsWhiteSpace(static_cast<unsigned char>(*p))) return false;
  return true;
}

void LowerInPlace(char *text) {
  if (text == nullptr) return;
  for (char *p = text; *p != '\0'; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
}

bool BeginsWith(const char *text, const char *prefix) {
  while (*prefix != '\0') {
    if (*text != *prefix) return false;  // also stops at the text's NUL
    text++;
    prefix++;
  }
  return true;
}

// The first characters are compared before the rest is: most rows differ
// there, and a row is passed over with one comparison.
OperationCode MatchOperation(const char *text) {
  for (const OperationRow *row = kOperationTable; row->name != nullptr; row++)
    if (row->name[0] == text[0] && BeginsWith(text + 1, row->name + 1))
      return row->code;
  return kUnknownOperation;
}

}  // namespace kelvoran
