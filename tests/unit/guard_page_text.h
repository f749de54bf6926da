// A readable page followed by one that can be neither read nor written: a
// text placed so that its NUL lies in the readable page's last bytes faults
// on any read that reaches the next page. Where pages cannot be protected
// (WebAssembly) kGuardPages is false and no page is ever ready.
#pragma once

#include <cstddef>
#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvoran::testing {

#if defined(__EMSCRIPTEN__)
inline constexpr bool kGuardPages = false;
#else
inline constexpr bool kGuardPages = true;
#endif

class PageBeforeAGuard {
 public:
  PageBeforeAGuard() {
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_ = system.dwPageSize;
    void *pages = VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE | MEM_COMMIT,
                               PAGE_READWRITE);
    if (pages == nullptr) return;
    pages_ = static_cast<char *>(pages);
    DWORD before;
    if (!VirtualProtect(pages_ + size_, size_, PAGE_NOACCESS, &before))
      Release();
#elif !defined(__EMSCRIPTEN__)
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *pages = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    pages_ = static_cast<char *>(pages);
    if (mprotect(pages_ + size_, size_, PROT_NONE) != 0) Release();
#endif
  }
  ~PageBeforeAGuard() { Release(); }
  PageBeforeAGuard(const PageBeforeAGuard &) = delete;
  PageBeforeAGuard &operator=(const PageBeforeAGuard &) = delete;

  bool ready() const { return pages_ != nullptr; }
  // The readable page's first byte, and the first byte past it: the
  // guard's.
  char *begin() { return pages_; }
  char *end() { return pages_ + size_; }
  // The text copied so that `beforeEnd` bytes lie between its NUL and the
  // guard; writable up to its NUL. The text must be shorter than a page.
  char *Place(const std::string &text, size_t beforeEnd) {
    char *at = pages_ + size_ - 1 - beforeEnd - text.size();
    text.copy(at, text.size());
    at[text.size()] = '\0';
    return at;
  }

 private:
  void Release() {
    if (pages_ == nullptr) return;
#if defined(_WIN32)
    VirtualFree(pages_, 0, MEM_RELEASE);
#elif !defined(__EMSCRIPTEN__)
    munmap(pages_, 2 * size_);
#endif
    pages_ = nullptr;
  }

  size_t size_ = 0;
  char *pages_ = nullptr;
};

}  // namespace kelvoran::testing
