// A DLL whose tables are wrong on purpose, to show that the table checks
// fail: UF5RestoreState is missing, UFExtraEntry is one name too many, and
// MessageBeep brings in USER32, a DLL that the library must not need.
#include <windows.h>

#define FIXTURE_EXPORT extern "C" __attribute__((dllexport))

FIXTURE_EXPORT int UFGetVersion() { return 0; }
FIXTURE_EXPORT int UF5Initialize() { return 0; }
FIXTURE_EXPORT int UFTerminate() { return 0; }
FIXTURE_EXPORT int UFErrorRecovery() { return 0; }
FIXTURE_EXPORT int UF5GetFunctionDefStrings() { return 0; }
FIXTURE_EXPORT int UFGetFunctionTemplates() { return 0; }
FIXTURE_EXPORT int UFGetFunctionExamples() { return 0; }
FIXTURE_EXPORT int UFStartJob() { return 0; }
FIXTURE_EXPORT int UFEndJob() { return 0; }
FIXTURE_EXPORT int UF5SaveState() { return 0; }
FIXTURE_EXPORT int UFExtraEntry() { return MessageBeep(MB_OK) ? 1 : 0; }
