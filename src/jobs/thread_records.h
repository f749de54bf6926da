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
// it emptied. Relaxed loads and stores suffice for jobNumber and entry,
// which ends read and write: that order is the host's, and a field read
// half-updated by an end only ever empties the copy. No other thread
// touches state, a plain field.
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
// every running thread passes; the compiler must still keep them in order.
inline void MarkProbe(ThreadRecord *record) {
  record->probing.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Clears that mark after the probe's last read of the table. Release: the
// probe's reads happen before what WaitForProbes's caller frees.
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
