// RandomKey over each system's random source, and the mix that stands in
// where that source gives nothing.

// The C runtime declares rand_s only when asked before its headers are
// first read.
#if defined(_WIN32)
#define _CRT_RAND_S
#include <stdlib.h>
#endif

#include <atomic>
#include <cstring>

#include "support/random_key.h"
#include "support/random_key_testing.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif
#endif

namespace kelvoran {

namespace {

// True with `size` random bytes at `out`. Never waits for the source to be
// ready (early in a system's boot): a report call must not block.
bool FromSystemSource(void *out, size_t size) {
#if defined(_WIN32)
  // rand_s asks the system's generator for 32 bits at a time.
  auto *words = static_cast<unsigned int *>(out);
  for (size_t i = 0; i < size / sizeof(unsigned int); i++)
    if (rand_s(&words[i]) != 0) return false;
  return true;
#elif defined(__linux__)
  auto *bytes = static_cast<unsigned char *>(out);
  while (size > 0) {
    ssize_t got = getrandom(bytes, size, GRND_NONBLOCK);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= size_t(got);
  }
  return true;
#else
  return getentropy(out, size) == 0;
#endif
}

// What differs from process to process and from call to call.
struct Mixture {
  const void *salt;
  const void *stack;
  const void *code;
  uint64_t clocks[2];
  uint64_t process;
  uint64_t count;
};

void Gather(Mixture *m, const void *salt) {
  static std::atomic<uint32_t> calls{0};
  m->salt = salt;
  m->stack = &m;
  m->code = reinterpret_cast<const void *>(&Gather);
  m->count = calls.fetch_add(1, std::memory_order_relaxed);
#if defined(_WIN32)
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  m->clocks[0] = uint64_t(counter.QuadPart);
  m->clocks[1] = GetTickCount();
  m->process = GetCurrentProcessId() ^ uint64_t { GetCurrentThreadId() } << 32;
#else
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  m->clocks[0] = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
  clock_gettime(CLOCK_REALTIME, &now);
  m->clocks[1] = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
  m->process = uint64_t(getpid());
#endif
}

}  // namespace

SipKey MixedKey(const void *salt) {
  Mixture m;
  std::memset(&m, 0, sizeof m);  // no padding left unset
  Gather(&m, salt);
  // Two fixed keys spread every bit of the mixture over each half.
  return {SipHash<2, 4>({0x6b656c76, 0x6f72616e}, &m, sizeof m),
          SipHash<2, 4>({0x6d697865, 0x646b6579}, &m, sizeof m)};
}

SipKey RandomKey(const void *salt) {
  unsigned char bytes[sizeof(SipKey)];
  if (!FromSystemSource(bytes, sizeof bytes)) return MixedKey(salt);
  SipKey key;
  std::memcpy(&key, bytes, sizeof key);
  return key;
}

}  // namespace kelvoran
