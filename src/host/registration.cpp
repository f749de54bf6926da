// The three registration tables through which the host learns the report
// functions and their entry points: constant data, the same address at
// every call, never built or allocated while the library runs.
#include "kelvoran.h"
#include "totals/report_functions.h"

namespace {

using kelvoran::ResetTotal;
using kelvoran::RT;
using kelvoran::RTWho;

// The host's three fields hold 0, 1 and 1 in every entry.
constinit const FunctionDefinition kDefinitions[] = {
    {"Number ResetTotal (String)", ResetTotal, 0, 1, 1},
    {"Number RT (String, String, Number, String)", RT, 0, 1, 1},
    {"String RTWho (String, String)", RTWho, 0, 1, 1},
    {nullptr, nullptr, 0, 0, 0},
};

constinit const char *const kTemplates[] = {
    "ResetTotal (!)",
    "RT (!,,,)",
    "RTWho (!,)",
    nullptr,
};

constinit const char *const kExamples[] = {
    "\tResetTotal (String)",
    "\tRT (String, String, Number, String)",
    "\tRTWho (String, String)",
    nullptr,
};

constinit const TableHeader kDefinitionHeader = {sizeof(TableHeader),
                                                 {.definitions = kDefinitions}};
constinit const TableHeader kTemplateHeader = {sizeof(TableHeader),
                                               {.texts = kTemplates}};
constinit const TableHeader kExampleHeader = {sizeof(TableHeader),
                                              {.texts = kExamples}};

}  // namespace

extern "C" {

KELVORAN_EXPORT const TableHeader *KELVORAN_CALL
UF5GetFunctionDefStrings(void) {
  return &kDefinitionHeader;
}

KELVORAN_EXPORT const TableHeader *KELVORAN_CALL UFGetFunctionTemplates(void) {
  return &kTemplateHeader;
}

KELVORAN_EXPORT const TableHeader *KELVORAN_CALL UFGetFunctionExamples(void) {
  return &kExampleHeader;
}

}  // extern "C"
