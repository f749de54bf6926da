// The pool of thread records, and how a thread finds its own: the static
// thread-local block on ELF systems (one instruction from the thread
// pointer), one KERNEL32 thread-local slot on Windows, where MinGW's
// thread_local goes through emulated storage, a call and a search on every
// access, and would bring in the threads DLL. A thread gives its record
// back when it ends.
#include "jobs/thread_records.h"

#include "jobs/thread_records_testing.h"

#if defined(_WIN32)
#include <windows.h>
#elif !defined(KELVORAN_NO_THREADS)
#include <pthread.h>
#include <sched.h>
#include <time.h>
#endif
#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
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
    // reads the number of records before this raise replaced its table
    // before, so that this thread's probes load the new one.
    uint32_t used = gRecordsUsed.load(std::memory_order_relaxed);
    while (used < i + 1 && !gRecordsUsed.compare_exchange_weak(
                               used, i + 1, std::memory_order_seq_cst)) {
    }
#if defined(KELVORAN_NO_THREADS)
    gRecords[i].plainMark = true;  // no other thread to order against
#else
    // Relaxed: a thread takes its record after a find in a published
    // table, and the barrier was asked for before the first table was
    // published (release; the find loaded it with acquire).
    gRecords[i].plainMark = gProbeBarrier.load(std::memory_order_relaxed);
#endif
    return &gRecords[i];
  }
  return nullptr;
}

[[maybe_unused]] void GiveBack(ThreadRecord *record) {
  if (record == nullptr || record == SharedRecord()) return;
  record->last.entry.store(nullptr, std::memory_order_relaxed);
  for (std::atomic<JobEntry *> &entry : record->recent.entry)
    entry.store(nullptr, std::memory_order_relaxed);
  // Release: the next thread to take the record finds it emptied.
  record->taken.store(false, std::memory_order_release);
}

#if defined(_WIN32)

DWORD gSlot = TLS_OUT_OF_INDEXES;

#elif defined(KELVORAN_NO_THREADS)

// True once the one thread has taken its record.
bool tClaimed = false;

#else

// True once the thread has tried to take a record of its own.
__thread bool tClaimed __attribute__((tls_model("initial-exec"))) = false;

// Gives the record back when its thread ends.
pthread_key_t gThreadEnd;
bool gThreadEndMade = false;
pthread_once_t gThreadEndOnce = PTHREAD_ONCE_INIT;

// The thread leaves its record before giving it back: another thread may
// take it at once. A key destructor that runs after this one (a host's own
// exit hook that ends its jobs) may still call in; tClaimed stays set, so
// those calls go through the shared record and take no record again.
void OnThreadEnd(void *record) {
  tRecord = SharedRecord();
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

#if defined(KELVORAN_NO_THREADS)
ThreadRecord *tRecord = &gSharedRecord;
#elif !defined(_WIN32)
__thread ThreadRecord *tRecord __attribute__((tls_model("initial-exec"))) =
    &gSharedRecord;
#endif

namespace {

void ForgetCopy(std::atomic<JobEntry *> &copy, const JobEntry *entry) {
  if (copy.load(std::memory_order_relaxed) == entry)
    copy.store(nullptr, std::memory_order_relaxed);
}

}  // namespace

void ForgetCopiesOf(uint32_t jobNumber, const JobEntry *entry) {
  // Relaxed: a thread whose copy holds the job filled it in a call that
  // the host ordered before this end, so that both the count and the copy
  // are seen as written then, or later. A job's recent copy can lie only
  // at its number's place.
  uint32_t used = gRecordsUsed.load(std::memory_order_relaxed);
  uint32_t place = PlaceOf(jobNumber);
  for (uint32_t i = 0; i < used; i++) {
    ForgetCopy(gRecords[i].last.entry, entry);
    ForgetCopy(gRecords[i].recent.entry[place], entry);
  }
}

std::atomic<bool> gProbeBarrier{false};

void MarkFencedProbe(ThreadRecord *record) {
  if (IsSharedRecord(record)) {
    // Sequentially consistent: a full barrier of its own, as threads that
    // share the record need a count.
    record->probing.fetch_add(1, std::memory_order_seq_cst);
    return;
  }
  // Only this thread writes its own mark; the fence orders it before the
  // loads of the table, against WaitForProbes's fence.
  record->probing.store(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void ClearFencedProbeMark(ThreadRecord *record) {
  // Release, as ClearProbeMark.
  if (IsSharedRecord(record))
    record->probing.fetch_sub(1, std::memory_order_release);
  else
    record->probing.store(0, std::memory_order_release);
}

namespace {

// The barrier that every other running thread of the process passes, as
// if each ran a full fence now: then the caller's stores before it are
// seen by every load another thread makes after its own part of it, and
// every store another thread made before that part is seen by the
// caller's loads after it. Costs a system call, and only starts and ends
// that replace a table make it, so that probes need no locked instruction.
void BarrierOnEveryThread() {
#if defined(_WIN32)
  FlushProcessWriteBuffers();
#elif defined(__linux__)
  syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
#endif
}

}  // namespace

namespace {

// Set by the unit tests alone, while no other thread calls in; read by
// starts, under JobChangeLock.
bool gBarrierRefused = false;

}  // namespace

void RefuseProbeBarrier(bool refused) {
  gBarrierRefused = refused;
  if (!refused) return;
  gProbeBarrier.store(false, std::memory_order_relaxed);
  for (ThreadRecord &record : gRecords) record.plainMark = false;
}

void PrepareProbeBarrier() {
  if (gProbeBarrier.load(std::memory_order_relaxed) || gBarrierRefused) return;
#if defined(_WIN32)
  bool available = true;
#elif defined(__linux__)
  // The barrier needs the process registered first; a kernel without it
  // refuses, and the probes then fence themselves.
  bool available =
      syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0,
              0) == 0;
#else
  bool available = false;
#endif
  // Relaxed: a probe that reads false fences itself, which is right
  // either way; this store is made before any table is published, and
  // that publication (release) carries it to the probes of the table.
  gProbeBarrier.store(available, std::memory_order_relaxed);
}

namespace {

// Tells the processor that this thread spins: on x86 the pause
// instruction, which frees the core's resources for its other hardware
// thread and keeps the loop from filling the pipeline with loads.
inline void PauseInSpin() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Gives the processor to another thread that can run: the prober waited
// for may be one whose time slice ended in its probe.
void GiveUpTimeSlice() {
#if defined(_WIN32)
  SwitchToThread();
#elif !defined(KELVORAN_NO_THREADS)
  sched_yield();
#endif
}

// Sleeps for about `microseconds` (Windows: at least a millisecond).
void SleepFor(uint32_t microseconds) {
#if defined(_WIN32)
  Sleep((microseconds + 999) / 1000);
#elif !defined(KELVORAN_NO_THREADS)
  struct timespec pause = {0, long(microseconds) * 1000};
  nanosleep(&pause, nullptr);
#else
  (void)microseconds;
#endif
}

// How long a writer spins with the pause instruction, then yields, before
// it sleeps: a running probe ends within a few hundred instructions, so
// nearly every wait ends while spinning; a mark still set after the yields
// is a prober that is not running (more runnable threads than
// processors), which the writer would otherwise spin beside, holding
// JobChangeLock, until the system ran that prober again.
constexpr uint32_t kPausedSpins = 1024;
constexpr uint32_t kYields = 64;
constexpr uint32_t kLongestSleep = 100;  // microseconds

// Returns once the mark reads clear. Sequentially consistent, for the
// probes that fence themselves (and the shared record's count); acquire,
// reading a probe's release clear: its reads of the table happen before
// whatever follows. The sleeps wake by time, not by the probe, so that a
// probe's clear stays one store: they begin at 10 microseconds and double
// up to kLongestSleep.
void AwaitClearMark(const std::atomic<uint32_t> &mark) {
  uint32_t sleep = 10;
  for (uint32_t round = 0; mark.load(std::memory_order_seq_cst) != 0; round++) {
    if (round < kPausedSpins) {
      PauseInSpin();
    } else if (round < kPausedSpins + kYields) {
      GiveUpTimeSlice();
    } else {
      SleepFor(sleep);
      sleep = sleep < kLongestSleep / 2 ? sleep * 2 : kLongestSleep;
    }
  }
}

}  // namespace

void WaitForProbes() {
  // Orders the caller's earlier stores (a replaced table) before the
  // loads of the marks: a probe marked after another thread's part of the
  // barrier loads the new table; one marked before it is seen marked here.
  if (gProbeBarrier.load(std::memory_order_relaxed))
    BarrierOnEveryThread();
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
  // Sequentially consistent: see TakeRecord.
  uint32_t used = gRecordsUsed.load(std::memory_order_seq_cst);
  AwaitClearMark(gSharedRecord.probing);
  for (uint32_t i = 0; i < used; i++) AwaitClearMark(gRecords[i].probing);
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

// As OnThreadEnd: the thread leaves its record before giving it back, and
// the shared record in its slot marks it as having tried, so that a call
// made later in its exit (another DLL's notification) takes no record that
// nothing would give back.
void ForgetThisThread() {
  if (gSlot == TLS_OUT_OF_INDEXES) return;
  auto *record = static_cast<ThreadRecord *>(TlsGetValue(gSlot));
  TlsSetValue(gSlot, SharedRecord());
  GiveBack(record);
}

#elif defined(KELVORAN_NO_THREADS)

ThreadRecord *ClaimRecord(ThreadRecord *record) {
  if (tClaimed) return record;
  tClaimed = true;
  ThreadRecord *own = TakeRecord();
  if (own == nullptr) return record;
  tRecord = own;
  return own;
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
