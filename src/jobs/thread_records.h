// Each thread's record: its copy of the index slot it found last, and the
// mark of its probe of the index now running. A fixed pool, so that job
// ends can clear the copies of their job and replaced tables can wait for
// the probes inside them.
#pragma once

#include <atomic>
#include <cstdint>

// WebAssembly built without threads: one thread, no threads library.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define KELVORAN_NO_THREADS 1
#endif

namespace kelvoran {

struct JobEntry;
struct JobState;

// Only its thread fills the copy (jobNumber, entry, state), always from a
// lookup of an open job; a job's end empties every copy of its number
// (entry null) before its entry is freed. A copy therefore names an open
// job whenever its thread reads it: the host orders the end of a job
// before any later call naming it, and the call that filled the copy
// before the end, so that the end sees the copy and the later call sees
// it emptied. Relaxed loads and stores suffice for all three fields: that
// order is the host's, and a field read half-updated by an end only ever
// empties the copy.
struct alignas(64) ThreadRecord {
  std::atomic<uint32_t> jobNumber{0};
  std::atomic<JobEntry *> entry{nullptr};
  std::atomic<JobState *> state{nullptr};
  // The probes of this record's threads inside a table now: 0 or 1 for a
  // thread's own record, which only its thread writes; a count for the
  // shared one.
  std::atomic<uint32_t> probing{0};
  std::atomic<bool> taken{false};
};

// The record that threads without one of their own share: its copy is
// never filled, and its probe count is raised and lowered by all of them.
extern ThreadRecord gSharedRecord;

inline bool IsSharedRecord(const ThreadRecord *record) {
  return record == &gSharedRecord;
}

// The calling thread's record; the shared one before the thread's first
// probe, and for good when every record is taken or the system gives no
// thread-local storage.
#if defined(_WIN32)
ThreadRecord *ThisThreadsRecord();
#elif defined(KELVORAN_NO_THREADS)
// WebAssembly without threads: the one thread's record.
extern ThreadRecord *tRecord;
inline ThreadRecord *ThisThreadsRecord() { return tRecord; }
#else
// In the static thread-local block, which the loader sets up with each
// thread (initial-exec: the general model would call the loader on every
// access).
extern __thread ThreadRecord *tRecord
    __attribute__((tls_model("initial-exec")));
inline ThreadRecord *ThisThreadsRecord() { return tRecord; }
#endif

// The calling thread's own record when it can have one, else the shared
// one; for the first probe of a thread.
ThreadRecord *ClaimRecord(ThreadRecord *record);

// Empties every thread's copy of the job number. Under JobChangeLock.
void ForgetCopiesOf(uint32_t jobNumber);

// True when the system gives the barrier that WaitForProbes makes every
// other thread of the process pass (membarrier on Linux,
// FlushProcessWriteBuffers on Windows): a probe then marks itself with a
// plain store, else with a full fence after it. Set once, by
// PrepareProbeBarrier, before the first table is published.
extern std::atomic<bool> gProbeBarrier;

// Asks the system for that barrier, once. Under JobChangeLock, before any
// table exists.
void PrepareProbeBarrier();

// Marks a probe in the thread's record before it loads the table.
inline void BeginProbe(ThreadRecord *record) {
  if (IsSharedRecord(record)) {
    // Sequentially consistent: a full barrier of its own, as threads that
    // share the record need a count.
    record->probing.fetch_add(1, std::memory_order_seq_cst);
    return;
  }
  // Relaxed: only this thread writes its own mark. What orders it before
  // the loads of the table that follow is WaitForProbes's barrier, which
  // every running thread passes, or without one the fence here.
  record->probing.store(1, std::memory_order_relaxed);
  if (gProbeBarrier.load(std::memory_order_relaxed))
    std::atomic_signal_fence(std::memory_order_seq_cst);
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Clears the mark after the probe's last read of the table. Release: the
// probe's reads happen before what WaitForProbes's caller frees.
inline void EndProbe(ThreadRecord *record) {
  if (IsSharedRecord(record))
    record->probing.fetch_sub(1, std::memory_order_release);
  else
    record->probing.store(0, std::memory_order_release);
}

// Returns once every record's probe mark has been seen clear, after a
// barrier that orders the caller's earlier stores (a replaced table)
// before every probe that marks itself later.
void WaitForProbes();

#if defined(_WIN32)
// The DLL's notifications: take and give back the thread-local slot, and
// the record of a thread that ends.
void StartThreadRecords();
void StopThreadRecords();
void ForgetThisThread();
#endif

}  // namespace kelvoran
