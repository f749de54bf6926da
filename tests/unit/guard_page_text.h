// A text placed so that its NUL is the last byte of a readable page, with a
// page after it that can be neither read nor written: a scan that reads a
// byte past the NUL into that page stops the test program with a fault.
// Where pages cannot be protected (WebAssembly) no text is placed and
// Placed() is false.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__unix__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#define KELVORAN_TEST_GUARD_PAGES 1
#endif

namespace kelvoran::testing {

class TextBeforeGuardPage {
 public:
  // `text` must be shorter than a page.
  explicit TextBeforeGuardPage(const std::string &text) {
#if defined(_WIN32)
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    page_ = system.dwPageSize;
    pages_ = static_cast<char *>(VirtualAlloc(
        nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD before;
    if (pages_ == nullptr ||
        !VirtualProtect(pages_ + page_, page_, PAGE_NOACCESS, &before))
      return;
#elif defined(KELVORAN_TEST_GUARD_PAGES)
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return;
    pages_ = static_cast<char *>(pages);
    if (mprotect(pages_ + page_, page_, PROT_NONE) != 0) return;
#else
    (void)text;
    return;
#endif
    text_ = pages_ + page_ - text.size() - 1;
    std::memcpy(text_, text.c_str(), text.size() + 1);
  }
  ~TextBeforeGuardPage() {
#if defined(_WIN32)
    if (pages_ != nullptr) VirtualFree(pages_, 0, MEM_RELEASE);
#elif defined(KELVORAN_TEST_GUARD_PAGES)
    if (pages_ != nullptr) munmap(pages_, 2 * page_);
#endif
  }
  TextBeforeGuardPage(const TextBeforeGuardPage &) = delete;
  TextBeforeGuardPage &operator=(const TextBeforeGuardPage &) = delete;

  bool Placed() const { return text_ != nullptr; }
  // The text where it lies, writable up to its NUL; null when not placed.
  char *text() { return text_; }

 private:
  char *pages_ = nullptr;
  size_t page_ = 0;
  char *text_ = nullptr;
};

}  // namespace kelvoran::testing
