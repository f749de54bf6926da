// The program's own location, from the system, and the library's place
// relative to it (KELVORAN_HOST_LIBRARY_DIR, set by the build for each of
// the two programs).
#include "library_location.h"

#include <filesystem>

#include "library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kelvoran::host {
namespace {

std::filesystem::path ExecutablePath() {
#if defined(_WIN32)
  wchar_t path[32768];
  DWORD size = sizeof path / sizeof path[0];
  DWORD length = GetModuleFileNameW(nullptr, path, size);
  return length > 0 && length < size ? std::filesystem::path(path)
                                     : std::filesystem::path();
#else
  std::error_code failure;
  return std::filesystem::read_symlink("/proc/self/exe", failure);
#endif
}

}  // namespace

bool DefaultLibraryPath(std::string *path, std::string *problem) {
  std::filesystem::path program = ExecutablePath();
  if (program.empty() || !program.is_absolute()) {
    *problem =
        "cannot tell where this program lies, and so where its library is: "
        "give it with --library";
    return false;
  }
  *path = (program.parent_path() / KELVORAN_HOST_LIBRARY_DIR /
           loader::DefaultLibraryFileName())
              .lexically_normal()
              .string();
  return true;
}

}  // namespace kelvoran::host
