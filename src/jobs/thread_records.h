// Each thread's record: a per-thread cache of the jobs it found last, and
// the mark that tells a table's writer that the thread is probing the job
// index now. The records form a fixed pool, so that a job's end can empty
// every copy that holds the job, and a replaced table can be freed after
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

// One copy of an index slot that a probe found: an open job's number, its
// entry and state, or an empty copy (entry null).
//
// Only the record's own thread fills a copy, and only with a job that its
// probe found open. When a job ends, UFEndJob sets entry to null in every
// copy that holds the job's entry, before it frees the entry. So whenever
// a thread reads its copies, a non-null entry belongs to an open job: the
// host makes the call that filled the copy happen before the job's end,
// and the end happen before any later call naming the job, so the end
// sees the copy and the later call sees it emptied. The end tells the
// job's copies by their entry, which no other open job has, and not by
// their number, so that only entry is shared between threads.
//
// entry is an atomic because ends read and write it from other threads.
// Relaxed order is enough: the host's synchronisation gives the order,
// and an end that meets a copy being filled for another job can only
// empty it, which costs that thread one more probe. jobNumber and state
// are plain fields: no other thread reads or writes them.
struct JobCopy {
  uint32_t jobNumber = 0;
  std::atomic<JobEntry *> entry{nullptr};
  JobState *state = nullptr;
};

// Whether a probe keeps what it found as a recent copy (which becomes the
// last copy when the next call names the job again) or as the last copy.
// 32-bit builds keep the last copy alone: there the probe is a call of its
// own (those builds are not optimised across files), and the check and
// fill of the recent copies around it made every probing call, a new
// job's first among them, 11 to 15 instructions dearer.
#if UINTPTR_MAX > UINT32_MAX
constexpr bool kKeepsRecentCopies = true;
#else
constexpr bool kKeepsRecentCopies = false;
#endif

// The recent copies of a record: a job's copy lies at its place, its
// number modulo kRecentJobs, so that a thread that serves up to this many
// jobs numbered in a row, a call of each in turn, finds each of them
// without a probe. The copy at place i is jobNumber[i], entry[i] and
// state[i], each as in JobCopy: three arrays, so that a place is reached
// from the number by one masking, with no multiplication. Builds without
// recent copies keep one place, never filled.
constexpr uint32_t kRecentJobs = kKeepsRecentCopies ? 128 : 1;

struct RecentCopies {
  std::atomic<JobEntry *> entry[kRecentJobs];
  JobState *state[kRecentJobs];
  uint32_t jobNumber[kRecentJobs];
};

inline uint32_t PlaceOf(uint32_t jobNumber) { return jobNumber % kRecentJobs; }

// A thread's copies are the copy of the job it found last, which every
// call checks first, and the recent copies, which a call checks when that
// one does not name its job.
//
// Each record has cache lines of its own, so that no thread writes a line
// that another thread's calls read.
struct alignas(64) ThreadRecord {
  RecentCopies recent{};
  alignas(64) JobCopy last;
  // True for a thread's own record while the system gives the barrier
  // that WaitForProbes makes every thread pass: its probes then mark
  // themselves with a plain store (MarkProbe). False for the shared record
  // and for every record without that barrier, whose probes take the
  // fenced way (MarkFencedProbe). Only the record's thread reads it, and
  // it is set when the thread takes the record.
  bool plainMark = false;
  // The probes of this record's threads inside a table now: 0 or 1 for a
  // thread's own record, which only its thread writes; a count for the
  // shared one.
  std::atomic<uint32_t> probing{0};
  std::atomic<bool> taken{false};
};

// Fills the calling thread's last copy (see JobCopy for why relaxed stores
// suffice); an entry that is null leaves it empty.
inline void FillLastCopy(ThreadRecord *record, uint32_t jobNumber,
                         JobEntry *entry, JobState *state) {
  record->last.jobNumber = jobNumber;
  record->last.entry.store(entry, std::memory_order_relaxed);
  record->last.state = state;
}

// The same for the number's recent copy.
inline void FillRecentCopy(ThreadRecord *record, uint32_t jobNumber,
                           JobEntry *entry, JobState *state) {
  uint32_t place = PlaceOf(jobNumber);
  record->recent.jobNumber[place] = jobNumber;
  record->recent.entry[place].store(entry, std::memory_order_relaxed);
  record->recent.state[place] = state;
}

// The record that threads without one of their own share: its copies are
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

// Empties every thread's copy of the open job: those that hold its entry.
// Under JobChangeLock.
void ForgetCopiesOf(uint32_t jobNumber, const JobEntry *entry);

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
