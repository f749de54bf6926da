// The platform's dynamic loader behind OpenLibrary, FindExport and
// CloseLibrary.
#include "library_loader.h"

#include <filesystem>

#include "library_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kelvoran::loader {

#if defined(_WIN32)

// LoadLibrary searches its folders for any relative path; an absolute one
// it takes as it is.
std::string InWorkingFolder(const std::string &path) {
  std::error_code failure;
  std::filesystem::path given(path);
  if (given.is_absolute()) return path;
  std::filesystem::path absolute = std::filesystem::absolute(given, failure);
  return failure ? path : absolute.string();
}

namespace {

void *Load(const std::string &path, std::string *error) {
  void *handle = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
  if (handle == nullptr)
    *error = "cannot load " + path + " (Windows error " +
             std::to_string(GetLastError()) + ")";
  return handle;
}

}  // namespace

void *FindExport(const Library &library, const char *name) {
  return reinterpret_cast<void *>(
      GetProcAddress(static_cast<HMODULE>(library.handle), name));
}

void CloseLibrary(Library *library) {
  if (library->handle != nullptr)
    FreeLibrary(static_cast<HMODULE>(library->handle));
  library->handle = nullptr;
}

const char *DefaultLibraryFileName() { return "kelvoran.dll"; }

#else

// dlopen searches its folders for a name without a slash.
std::string InWorkingFolder(const std::string &path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

namespace {

void *Load(const std::string &path, std::string *error) {
  // RTLD_LOCAL: the library's symbols serve only this handle, as in a host
  // that loads several libraries of user functions side by side.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load " + path;
  }
  return handle;
}

}  // namespace

void *FindExport(const Library &library, const char *name) {
  return dlsym(library.handle, name);
}

void CloseLibrary(Library *library) {
  if (library->handle != nullptr) dlclose(library->handle);
  library->handle = nullptr;
}

const char *DefaultLibraryFileName() {
#if defined(__EMSCRIPTEN__)
  return "libkelvoran.wasm";  // a side module, loaded by Emscripten's dlopen
#else
  return "libkelvoran.so";
#endif
}

#endif

Library OpenLibrary(const std::string &path, std::string *error) {
  std::string file = InWorkingFolder(path);
  std::string damage = CheckLibraryFile(file);
  if (!damage.empty()) {
    *error = damage;
    return {};
  }
  return {Load(file, error)};
}

}  // namespace kelvoran::loader
