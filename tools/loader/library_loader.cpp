// The platform's dynamic loader behind OpenLibrary, FindExport and
// CloseLibrary.
#include "library_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kelvoran::loader {

#if defined(_WIN32)

Library OpenLibrary(const std::string &path, std::string *error) {
  Library library;
  library.handle = reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
  if (library.handle == nullptr)
    *error = "cannot load " + path + " (Windows error " +
             std::to_string(GetLastError()) + ")";
  return library;
}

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

Library OpenLibrary(const std::string &path, std::string *error) {
  Library library;
  // RTLD_LOCAL: the library's symbols serve only this handle, as in a host
  // that loads several libraries of user functions side by side.
  library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    const char *reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load " + path;
  }
  return library;
}

void *FindExport(const Library &library, const char *name) {
  return dlsym(library.handle, name);
}

void CloseLibrary(Library *library) {
  if (library->handle != nullptr) dlclose(library->handle);
  library->handle = nullptr;
}

const char *DefaultLibraryFileName() { return "libkelvoran.so"; }

#endif

}  // namespace kelvoran::loader
