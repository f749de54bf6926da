// JobChangeLock over the system's own lock: an SRW lock on Windows, from
// KERNEL32 (MinGW's std::mutex would bring in a threads DLL), a pthread
// mutex elsewhere, which glibc keeps in the C library itself.
#include "jobs/job_lock.h"

#include "jobs/thread_records.h"  // KELVORAN_NO_THREADS

#if defined(_WIN32)
#include <windows.h>
#elif !defined(KELVORAN_NO_THREADS)
#include <pthread.h>
#endif

namespace kelvoran {

namespace {

#if defined(_WIN32)
SRWLOCK gJobChanges = SRWLOCK_INIT;
void Lock() { AcquireSRWLockExclusive(&gJobChanges); }
void Unlock() { ReleaseSRWLockExclusive(&gJobChanges); }
#elif defined(KELVORAN_NO_THREADS)
// WebAssembly without threads: one thread, nothing to order, and a side
// module that imports no threads library.
void Lock() {}
void Unlock() {}
#else
pthread_mutex_t gJobChanges = PTHREAD_MUTEX_INITIALIZER;
void Lock() { pthread_mutex_lock(&gJobChanges); }
void Unlock() { pthread_mutex_unlock(&gJobChanges); }
#endif

}  // namespace

JobChangeLock::JobChangeLock() { Lock(); }
JobChangeLock::~JobChangeLock() { Unlock(); }

}  // namespace kelvoran
