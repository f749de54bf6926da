// Each thread's record: a per-thread cache of the job it found last, and
// the mark that tells a table's writer that the thread is probing the job
// index now. The records form a fixed pool, so that a job's end can empty
// every cache that holds the job, and a replaced table can be freed after
// a grace period in which every probe that might be inside it has ended.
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

// The cache is jobNumber, entry and state. Only the record's own thread
// fills it, and only with a job that its probe found open. When a job
// ends, UFEndJob sets entry to null in every record whose jobNumber is the
// job's, before it frees the entry. So whenever a thread reads its cache,
// a non-null entry belongs to an open job: the host makes the call that
// filled the cache happen before the job's end, and the end happen before
// any later call naming the job, so the end sees the cache and the later
// call sees it emptied.
//
// jobNumber and entry are atomics because ends read and write them from
// other threads. Relaxed order is enough: the host's synchronisation
// gives the order, and an end that meets a cache being filled for another
// job can only empty it, which costs that thread one more probe. state is
// a plain field: no other thread reads or writes it.
//
// Each record has a cache line of its own, so that no thread writes a line
// that another thread's calls read.
struct alignas(64) ThreadRecord {
  std::atomic<uint32_t> jobNumber{0};
  // True for a thread's own record while the system gives the barrier
  // that WaitForProbes makes every thread pass: its probes then mark
  // themselves with a plain store (MarkProbe). False for the shared record
  // and for every record without that barrier, whose probes take the
  // fenced way (MarkFencedProbe). Only the record's thread reads it, and
  // it is set when the thread takes the record.
  bool plainMark = false;
  std::atomic<JobEntry *> entry{nullptr};
  JobState *state = nullptr;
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
// probe, after its record was given back at the thread's end (for calls
// from exit hooks that run later), and for good when every record is taken
// or the system gives no thread-local storage.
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
// FlushProcessWriteBuffers on Windows): the records that threads take
// then have plainMark. Set once, by PrepareProbeBarrier, before the first
// table is published; never cleared.
extern std::atomic<bool> gProbeBarrier;

// Asks the system for that barrier, once. Under JobChangeLock, before any
// table exists.
void PrepareProbeBarrier();

// Marks a probe in a record with plainMark before it loads the table.
// Relaxed: only this thread writes its own mark. What orders it before
// the loads of the table that follow is WaitForProbes's barrier, which
// every running thread passes; the compiler must still keep them in order,
// which the signal fence makes it do. GCC 12 and Clang emit the same code
// without the fence, so no test can show it missing.
inline void MarkProbe(ThreadRecord *record) {
  record->probing.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Clears that mark after the probe's last read of the table. Release: the
// probe's reads happen before what WaitForProbes's caller frees. Made
// relaxed, the threaded tests under ThreadSanitizer report nothing, and
// x86 never lets a store pass the loads before it: no test shows it.
inline void ClearProbeMark(ThreadRecord *record) {
  record->probing.store(0, std::memory_order_release);
}

// The same for a record without plainMark: a full barrier of the probe's
// own after the mark, and a count in the shared record.
void MarkFencedProbe(ThreadRecord *record);
void ClearFencedProbeMark(ThreadRecord *record);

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
