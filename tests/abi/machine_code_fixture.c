/* Object code that breaks both rules of check_machine_code.cmake on
   purpose, so that the check is seen to fail and to name the faults. */
#include <stdint.h>

/* An export that removes its own argument, as __stdcall does. */
__attribute__((stdcall)) int32_t UF5Initialize(uint32_t hostVersion) {
  return hostVersion >= 0x0500u ? 0 : -1;
}

/* A double returned by value: the 32-bit x86 ABI returns it in st(0). */
double ReturnsADouble(const double *value) { return *value; }
