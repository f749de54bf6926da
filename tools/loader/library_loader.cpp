// The platform's dynamic loader behind OpenLibrary, FindExport and
// CloseLibrary. The file is opened once: its owner and mode are checked on
// the open file, its headers read from it, and that same open file is what
// the loader maps, so that nothing can be swapped in between.
#include "library_loader.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "library_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_trust.h"
#endif

namespace kelvoran::loader {

using Image = std::vector<unsigned char>;

#if defined(_WIN32)

std::string WindowsErrorText(unsigned long code) {
  wchar_t *words = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t *>(&words), 0, nullptr);
  std::string text;
  if (length > 0) {
    int size = WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length),
                                   nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, words, static_cast<int>(length),
                        text.data(), size, nullptr, nullptr);
  }
  LocalFree(words);
  // The system's words end with a full stop and a line end.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '.' || text.back() == ' '))
    text.pop_back();
  // Some words hold an insert for the file ("%1 is not a valid Win32
  // application"): it is the file the message is about.
  for (size_t at = text.find("%1"); at != std::string::npos;
       at = text.find("%1", at))
    text.replace(at, 2, "it");
  if (text.empty()) text = "no words for it";
  text += " (Windows error " + std::to_string(code) + ")";
  if (code == ERROR_BAD_EXE_FORMAT)
    text +=
        ": most often a DLL built for the other width, 32-bit for a "
        "64-bit host or 64-bit for a 32-bit one";
  return text;
}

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

std::string WindowsError(const std::string &what) {
  return what + ": " + WindowsErrorText(GetLastError());
}

bool ReadImage(HANDLE file, Image *image, std::string *error) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    *error = WindowsError("cannot read it");
    return false;
  }
  image->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < image->size()) {
    DWORD chunk = static_cast<DWORD>(
        std::min<size_t>(image->size() - done, size_t{1} << 30));
    DWORD got = 0;
    if (!ReadFile(file, image->data() + done, chunk, &got, nullptr) ||
        got == 0) {
      *error = WindowsError("cannot read it");
      return false;
    }
    done += got;
  }
  return true;
}

}  // namespace

// The file stays open, shared for reading alone, from its check until the
// loader has mapped it: while it is open nobody can write, rename or
// delete it. The loader takes the full path and searches only the DLL's
// own folder and the system folder for what it imports, never the working
// folder.
Library OpenLibrary(const std::string &path, std::string *error) {
  std::filesystem::path full(InWorkingFolder(path));
  std::wstring file = full.wstring();
  // LoadLibrary adds ".dll" to a name without an extension, unless the
  // name ends with a dot: the file loaded is then the file checked.
  std::wstring loaded = full.has_extension() ? file : file + L".";
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = WindowsError("cannot open it");
    return {};
  }
  Library library;
  Image image;
  if (ReadImage(handle, &image, error)) {
    *error = CheckLibraryImage(image);
    if (error->empty()) {
      library.handle = reinterpret_cast<void *>(LoadLibraryExW(
          loaded.c_str(), nullptr,
          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
      if (library.handle == nullptr) *error = WindowsError("cannot load it");
    }
  }
  CloseHandle(handle);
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

// dlopen searches its folders for a name without a slash.
std::string InWorkingFolder(const std::string &path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

namespace {

bool ReadImage(int fd, Image *image, std::string *error) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = "cannot read it: " + std::string(std::strerror(errno));
    return false;
  }
  image->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < image->size()) {
    ssize_t got = pread(fd, image->data() + done, image->size() - done,
                        static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got == 0
                   ? "it was cut short while being read"
                   : "cannot read it: " + std::string(std::strerror(errno));
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// glibc has no dlopen of a descriptor; /proc/self/fd/N names the open
// file itself (the file, not a path looked up again), and the loader opens
// that. Messages name `path`, not the descriptor.
void *LoadOpenFile(int fd, const std::string &path, std::string *error) {
#if defined(__EMSCRIPTEN__)
  // Emscripten's dlopen reads a side module by path, from the instance's
  // own file system, and has no /proc: the path checked above is loaded
  // (its bytes are read again by the same process, which nothing else
  // shares in a page; under Node the files are the machine's).
  (void)fd;
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load it";
  }
  return handle;
#else
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (access(self.c_str(), F_OK) != 0) {
    *error = "cannot load it through " + self + " (is /proc mounted?)";
    return nullptr;
  }
  // RTLD_LOCAL: the library's symbols serve only this handle, as in a host
  // that loads several libraries of user functions side by side.
  void *handle = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *reason = dlerror();
    *error = reason != nullptr ? reason : "cannot load it";
    for (size_t at = error->find(self); at != std::string::npos;
         at = error->find(self, at + path.size()))
      error->replace(at, self.size(), path);
  }
  return handle;
#endif
}

}  // namespace

Library OpenLibrary(const std::string &path, std::string *error) {
  std::string file = InWorkingFolder(path);
  int fd = OpenTrustedFile(file, error);
  if (fd < 0) return {};
  Library library;
  Image image;
  if (ReadImage(fd, &image, error)) {
    *error = CheckLibraryImage(image);
    if (error->empty()) library.handle = LoadOpenFile(fd, file, error);
  }
  if (library.handle != nullptr)
    library.file = fd;
  else
    close(fd);
  return library;
}

void *FindExport(const Library &library, const char *name) {
  return dlsym(library.handle, name);
}

void CloseLibrary(Library *library) {
  if (library->handle != nullptr) dlclose(library->handle);
  if (library->file >= 0) close(library->file);
  library->handle = nullptr;
  library->file = -1;
}

const char *DefaultLibraryFileName() {
#if defined(__EMSCRIPTEN__)
  return "libkelvoran.wasm";  // a side module, loaded by Emscripten's dlopen
#else
  return "libkelvoran.so";
#endif
}

#endif

}  // namespace kelvoran::loader
