// The program's own location, from the system, and the library's place
// relative to it (KELVORAN_HOST_LIBRARY_DIR, set by the build for each of
// the two programs).
#include "library_location.h"

#include <filesystem>

#include "library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>

#include <cstdlib>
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
#elif defined(__EMSCRIPTEN__)
  // Under Node the program is the script that Node runs; in a page it lies
  // nowhere, and the library is given with --library. The text comes in
  // memory from malloc, freed here.
  char *path = reinterpret_cast<char *>(EM_ASM_INT({
    if (typeof process != 'object' || !process.argv[1]) return 0;
    var path = require('path').resolve(process.argv[1]);
    var size = lengthBytesUTF8(path) + 1;
    var text = _malloc(size);
    if (text) stringToUTF8(path, text, size);
    return text;
  }));
  if (path == nullptr) return {};
  std::filesystem::path program(path);
  std::free(path);
  return program;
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
