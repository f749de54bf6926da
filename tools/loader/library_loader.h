// Loading a library of user functions by path and resolving its exports by
// name, as a report engine does: dlopen and dlsym on POSIX systems,
// LoadLibrary and GetProcAddress on Windows. Shared by the reference host
// and the test host.
#pragma once

#include <string>

namespace kelvoran::loader {

struct Library {
  void *handle = nullptr;
  // POSIX: the open file the library was loaded from, kept open while it
  // is loaded. The loader knows the library by the name /proc/self/fd/N
  // and takes a later load of that name for the same library, so N must
  // not be given to another file meanwhile.
  int file = -1;
};

// Opens the library file at `path`, a name without a folder being a file in
// the working folder, never one the loader searches for. On POSIX systems
// the file must be one that nobody but this user and root can change, in
// folders that nobody else can change either (OpenTrustedFile); a link is
// not followed. The file is checked against its own headers
// (CheckLibraryImage), so that a damaged one is refused instead of
// crashing the loader, and the file so checked is the one loaded. On
// failure returns a Library with a null handle and puts the reason in
// *error.
Library OpenLibrary(const std::string &path, std::string *error);

// `path` as the platform's loader must be given it to take it as a path:
// a name alone becomes a file in the working folder.
std::string InWorkingFolder(const std::string &path);

// The address of the export `name`, or null when the library has none.
void *FindExport(const Library &library, const char *name);

// Typed form of FindExport.
template <typename Function>
Function FindFunction(const Library &library, const char *name) {
  return reinterpret_cast<Function>(FindExport(library, name));
}

// Unloads the library; a library with a null handle is left alone.
void CloseLibrary(Library *library);

// The file name of the library as this platform builds it, e.g.
// "libkelvoran.so" or "kelvoran.dll".
const char *DefaultLibraryFileName();

#if defined(_WIN32)
// The system's words for a Windows error code (FormatMessage), with the
// code: "The specified module could not be found (Windows error 126)";
// for ERROR_BAD_EXE_FORMAT (193) also that a DLL of the other width (32-
// or 64-bit) is the usual cause.
std::string WindowsErrorText(unsigned long code);
#endif

}  // namespace kelvoran::loader
