// The new file beside the old one, written, flushed and renamed into its
// place; removed again on any failure.
#include "file_replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace kelvoran::host {
namespace {

// The name of the new file: hidden, in the same folder, so that the
// rename never crosses file systems.
std::filesystem::path Beside(const std::filesystem::path &path) {
  std::filesystem::path name(".");
  name += path.filename();
  name += ".";
  return path.parent_path() / name;
}

}  // namespace

#if defined(_WIN32)

namespace {

// The system's words for the last error, in the C library's terms where
// there are such ("No such file or directory"), as on POSIX systems.
std::string WindowsReason() {
  std::error_code code(static_cast<int>(GetLastError()),
                       std::system_category());
  return code.default_error_condition().message();
}

bool WriteAll(HANDLE file, std::span<const unsigned char> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(
        std::min<size_t>(bytes.size() - done, size_t{1} << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr))
      return false;
    done += wrote;
  }
  return FlushFileBuffers(file) != 0;
}

}  // namespace

bool ReplaceWithNewFile(const std::filesystem::path &path,
                        std::span<const unsigned char> bytes,
                        std::string *reason) {
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary =
        (Beside(path).wstring() + std::to_wstring(GetCurrentProcessId()) +
         L"-" + std::to_wstring(attempt));
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE &&
        (GetLastError() != ERROR_FILE_EXISTS || attempt == 1000)) {
      *reason = WindowsReason();
      return false;
    }
  }
  bool written = WriteAll(file, bytes);
  if (!written) *reason = WindowsReason();
  CloseHandle(file);
  if (written &&
      MoveFileExW(temporary.c_str(), path.wstring().c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  if (written) *reason = WindowsReason();
  DeleteFileW(temporary.c_str());
  return false;
}

#else

namespace {

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return fsync(fd) == 0;
}

}  // namespace

bool ReplaceWithNewFile(const std::filesystem::path &path,
                        std::span<const unsigned char> bytes,
                        std::string *reason) {
  std::string temporary = Beside(path).string() + "XXXXXX";
  // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
  int fd = mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return false;
  }
  bool done = WriteAll(fd, bytes);
  int saved = errno;
  if (close(fd) != 0 && done) {
    done = false;
    saved = errno;
  }
  if (done && rename(temporary.c_str(), path.c_str()) == 0) return true;
  if (done) saved = errno;
  unlink(temporary.c_str());
  *reason = std::strerror(saved);
  return false;
}

#endif

}  // namespace kelvoran::host
