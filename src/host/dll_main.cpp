// The DLL's load and unload notification. The library has nothing to set
// up or tear down here: the operation table is constant data, and jobs
// live until the host ends them. So every notification succeeds.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/,
                               LPVOID /*reserved*/) {
  return TRUE;
}
