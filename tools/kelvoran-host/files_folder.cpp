// The folder checks through the loader's ownership checks (file_trust.h).
// Private folders: mkdtemp on POSIX systems (a new name, mode 0700); on
// Windows a folder of a new name in the user's temporary folder, whose
// access list already keeps it to the user.
#include "files_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "input_file.h"
#include "removal_at_signal.h"

#if defined(_WIN32)
#include <windows.h>

#include "library_loader.h"
#else
#include <unistd.h>

#include "file_trust.h"
#endif

namespace kelvoran::host {
namespace {

// The folder to make it in: on POSIX systems TMPDIR when set, which must
// then be a folder, else /tmp; on Windows the user's temporary folder, as
// the system gives it (from TMP or TEMP).
bool TemporaryFolder(std::filesystem::path *folder, std::string *problem) {
  std::error_code failure;
#if defined(_WIN32)
  *folder = std::filesystem::temp_directory_path(failure);
  if (failure) {
    *problem =
        "the system's temporary folder cannot be found: " + failure.message();
    return false;
  }
#else
  const char *given = std::getenv("TMPDIR");
  if (given == nullptr || *given == '\0') {
    *folder = "/tmp";
    return true;
  }
  if (!std::filesystem::is_directory(given, failure)) {
    *problem =
        "TMPDIR names \"" + std::string(given) + "\", which is not a folder";
    return false;
  }
  *folder = given;
#endif
  return true;
}

#if defined(_WIN32)
bool MakeFolderIn(const std::filesystem::path &parent,
                  std::filesystem::path *made, std::string *problem) {
  // A name no other folder has: the process and a counter, tried until
  // CreateDirectory makes a new one.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path name =
        parent /
        ("kelvoran-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
    if (CreateDirectoryW(name.wstring().c_str(), nullptr)) {
      *made = name;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *problem = "cannot make a private folder in \"" + parent.string() +
             "\": " + loader::WindowsErrorText(GetLastError());
  return false;
}
#else
bool MakeFolderIn(const std::filesystem::path &parent,
                  std::filesystem::path *made, std::string *problem) {
  std::string unsafe = loader::CheckFolderAndAbove(parent.string());
  if (!unsafe.empty()) {
    *problem = "cannot make a private folder in \"" + parent.string() +
               "\": " + unsafe;
    return false;
  }
  std::string name = (parent / "kelvoran-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) {
    *problem = "cannot make a private folder in \"" + parent.string() +
               "\": " + std::strerror(errno);
    return false;
  }
  *made = name;
  return true;
}
#endif

}  // namespace

bool FolderIsUsable(const std::filesystem::path &folder, bool forWriting,
                    std::string *problem) {
  std::error_code failure;
  std::filesystem::file_status status =
      std::filesystem::status(folder, failure);
  if (!std::filesystem::exists(status))
    *problem = "does not exist";
  else if (!std::filesystem::is_directory(status))
    *problem = "is not a folder";
#if !defined(_WIN32)  // Windows grants writing by access lists
  else if (forWriting && access(folder.c_str(), W_OK) != 0)
    *problem = "is not writable";
#endif
  else
    return true;
  (void)forWriting;
  return false;
}

std::string FilesFolderProblem(const std::filesystem::path &folder) {
#if defined(_WIN32)
  (void)folder;
  return "";
#else
  std::error_code failure;
  std::filesystem::path checked =
      folder.empty() ? std::filesystem::current_path(failure) : folder;
  std::string unsafe = loader::CheckOwnFolder(checked.string());
  if (unsafe.empty()) return "";
  return "relative paths of write and read cannot start here: " + unsafe +
         "; give --files a folder of your own, or use \"private folder\"";
#endif
}

bool PlaceInOwnFolder(const std::filesystem::path &folder,
                      const std::string &path, std::filesystem::path *placed,
                      std::string *problem) {
  std::filesystem::path given = ResolvePath(folder, path);
#if defined(_WIN32)
  (void)problem;
  *placed = given;
  return true;
#else
  std::string holder, name;
  if (!loader::ResolveFolderOf(given.string(), &holder, &name, problem))
    return false;
  // A name that is a folder's ("x/..", "x/"): no file goes there.
  if (name.empty() || name == "." || name == "..") {
    *problem = std::strerror(EISDIR);
    return false;
  }
  std::string unsafe = loader::CheckOwnFolder(holder);
  if (!unsafe.empty()) {
    *problem =
        unsafe + "; snapshots are written and read only in folders of your own";
    return false;
  }
  *placed = std::filesystem::path(holder) / name;
  return true;
#endif
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  RemoveAtSignal("");
  std::error_code failure;
  std::filesystem::remove_all(path_, failure);
}

bool PrivateFolder::Make(std::string *problem) {
  if (!path_.empty()) return true;
  std::filesystem::path parent;
  if (!TemporaryFolder(&parent, problem)) return false;
  // No signal can end the run between the folder's making and its being
  // handed over for removal at a signal.
  EndingSignalsHeld held;
  if (!MakeFolderIn(parent, &path_, problem)) return false;
  RemoveAtSignal(std::filesystem::absolute(path_).string());
  return true;
}

}  // namespace kelvoran::host
