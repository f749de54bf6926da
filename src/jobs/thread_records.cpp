// The pool of thread records, and how a thread finds its own: the static
// thread-local block on ELF systems (one instruction from the thread
// pointer), one KERNEL32 thread-local slot on Windows, where MinGW's
// thread_local goes through emulated storage, a call and a search on every
// access, and would bring in the threads DLL. A thread gives its record
// back when it ends.
#include "jobs/thread_records.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace kelvoran {

namespace {

// Taken one per thread. Enough for the threads of a report server's pool:
// a thread beyond them finds its jobs in the index on every call, which is
// slower, not wrong.
constexpr uint32_t kRecords = 64;
ThreadRecord gRecords[kRecords];

// One past the highest record ever taken: ends and retirements read no
// record beyond it.
std::atomic<uint32_t> gRecordsUsed{0};

ThreadRecord *SharedRecord() { return &gSharedRecord; }

// A free record, or null when all are taken.
ThreadRecord *TakeRecord() {
  for (uint32_t i = 0; i < kRecords; i++) {
    bool expected = false;
    // Acquire: the thread that gave the record back emptied it first.
    if (!gRecords[i].taken.compare_exchange_strong(expected, true,
                                                   std::memory_order_acquire,
                                                   std::memory_order_relaxed))
      continue;
    // Sequentially consistent, against WaitForProbes: a retirement that
    // reads the count before this raise stored its new table before, so
    // this thread's probes load the new one.
    uint32_t used = gRecordsUsed.load(std::memory_order_relaxed);
    while (used < i + 1 && !gRecordsUsed.compare_exchange_weak(
                               used, i + 1, std::memory_order_seq_cst)) {
    }
    return &gRecords[i];
  }
  return nullptr;
}

void GiveBack(ThreadRecord *record) {
  if (record == nullptr || record == SharedRecord()) return;
  record->entry.store(nullptr, std::memory_order_relaxed);
  // Release: the next thread to take the record finds it emptied.
  record->taken.store(false, std::memory_order_release);
}

#if defined(_WIN32)

DWORD gSlot = TLS_OUT_OF_INDEXES;

#else

// True once the thread has tried to take a record of its own.
__thread bool tClaimed __attribute__((tls_model("initial-exec"))) = false;

// Gives the record back when its thread ends.
pthread_key_t gThreadEnd;
bool gThreadEndMade = false;
pthread_once_t gThreadEndOnce = PTHREAD_ONCE_INIT;

void OnThreadEnd(void *record) {
  GiveBack(static_cast<ThreadRecord *>(record));
}

void MakeThreadEnd() {
  gThreadEndMade = pthread_key_create(&gThreadEnd, OnThreadEnd) == 0;
}

// At unload: no thread that ends later calls into the unloaded code.
__attribute__((destructor)) void ForgetThreadEnd() {
  if (gThreadEndMade) pthread_key_delete(gThreadEnd);
}

#endif

}  // namespace

ThreadRecord gSharedRecord;

#if !defined(_WIN32)
__thread ThreadRecord *tRecord __attribute__((tls_model("initial-exec"))) =
    &gSharedRecord;
#endif

void ForgetCopiesOf(uint32_t jobNumber) {
  // Relaxed: a thread whose copy names the job filled it in a call that
  // the host ordered before this end, so that both the count and the copy
  // are seen as written then, or later.
  uint32_t used = gRecordsUsed.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < used; i++)
    if (gRecords[i].jobNumber.load(std::memory_order_relaxed) == jobNumber)
      gRecords[i].entry.store(nullptr, std::memory_order_relaxed);
}

void WaitForProbes() {
  // Orders the caller's earlier stores (a replaced table, slots emptied by
  // an end) before the loads of the counts: a probe counted after this
  // fence reads those stores, one counted before it is waited for.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Sequentially consistent: see TakeRecord.
  uint32_t used = gRecordsUsed.load(std::memory_order_seq_cst);
  while (gSharedRecord.probing.load(std::memory_order_seq_cst) != 0) {
  }
  for (uint32_t i = 0; i < used; i++)
    // Sequentially consistent: against the probe's raise of the count and
    // its load of the table (both sequentially consistent), this load and
    // the store that replaced the table cannot both miss the other. Reading
    // 0 from a probe's release lowering makes its reads happen before
    // whatever follows.
    while (gRecords[i].probing.load(std::memory_order_seq_cst) != 0) {
    }
}

#if defined(_WIN32)

ThreadRecord *ThisThreadsRecord() {
  if (gSlot == TLS_OUT_OF_INDEXES) return SharedRecord();
  auto *record = static_cast<ThreadRecord *>(TlsGetValue(gSlot));
  return record != nullptr ? record : SharedRecord();
}

// Out of line: once a thread, and its compare-exchanges take the address of
// a local, which would give every call of an entry point a stack canary.
[[gnu::noinline]] ThreadRecord *ClaimRecord(ThreadRecord *record) {
  if (record != SharedRecord() || gSlot == TLS_OUT_OF_INDEXES) return record;
  if (TlsGetValue(gSlot) != nullptr) return record;  // tried before
  ThreadRecord *own = TakeRecord();
  if (!TlsSetValue(gSlot, own != nullptr ? own : SharedRecord())) {
    GiveBack(own);
    return record;
  }
  return own != nullptr ? own : record;
}

void StartThreadRecords() { gSlot = TlsAlloc(); }

void StopThreadRecords() {
  if (gSlot != TLS_OUT_OF_INDEXES) TlsFree(gSlot);
  gSlot = TLS_OUT_OF_INDEXES;
}

void ForgetThisThread() {
  if (gSlot == TLS_OUT_OF_INDEXES) return;
  GiveBack(static_cast<ThreadRecord *>(TlsGetValue(gSlot)));
  TlsSetValue(gSlot, nullptr);
}

#else

// Out of line: once a thread, and its compare-exchanges take the address of
// a local, which would give every call of an entry point a stack canary.
[[gnu::noinline]] ThreadRecord *ClaimRecord(ThreadRecord *record) {
  if (tClaimed) return record;
  tClaimed = true;
  pthread_once(&gThreadEndOnce, MakeThreadEnd);
  if (!gThreadEndMade) return record;
  ThreadRecord *own = TakeRecord();
  if (own == nullptr) return record;
  if (pthread_setspecific(gThreadEnd, own) != 0) {
    GiveBack(own);
    return record;
  }
  tRecord = own;
  return own;
}

#endif

}  // namespace kelvoran
