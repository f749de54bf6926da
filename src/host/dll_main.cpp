// The DLL's load and unload notification, and those of each thread: they
// take and give back the thread-local slot through which each thread finds
// its record. Nothing else is set up or torn down:
// the operation table is constant data, and jobs live until the host ends
// them. So every notification succeeds.
#include <windows.h>

#include "jobs/thread_records.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason,
                               LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      kelvoran::StartThreadRecords();
      break;
    case DLL_THREAD_DETACH:
      kelvoran::ForgetThisThread();
      break;
    case DLL_PROCESS_DETACH:
      kelvoran::StopThreadRecords();
      break;
  }
  return TRUE;
}
