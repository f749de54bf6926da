// Where relative paths of `write` and `read` start: the working folder, the
// folder given with --files, or a folder made for the run by the `private
// folder` statement. Never a folder where another user could put a file
// under a name that the script is about to read, or rename one away.
#pragma once

#include <filesystem>
#include <string>

namespace kelvoran::host {

// Empty when relative paths may start in `folder` (empty: the working
// folder); otherwise why not, and what to do instead. Windows leaves this
// to the folders' access lists.
std::string FilesFolderProblem(const std::filesystem::path &folder);

// A folder of the user's own for one run: made in $TMPDIR, or /tmp when
// TMPDIR is not set (on Windows in the user's temporary folder), readable
// and writable by the user alone, and removed with all it holds when the
// run ends. Made once,
// however often it is asked for.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder &) = delete;
  PrivateFolder &operator=(const PrivateFolder &) = delete;
  ~PrivateFolder();  // removes the folder and everything in it

  // Makes the folder unless it is made already. False, with *problem
  // saying why, when TMPDIR names no folder (it is then an error, never a
  // reason to write elsewhere), when other users could change the folder
  // it would be made in, or when it cannot be made.
  bool Make(std::string *problem);

  const std::filesystem::path &Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvoran::host
