// The host's folder policy. Relative paths of `write` and `read` start in
// the working folder, the folder given with --files, or a folder made for
// the run by the `private folder` statement; that folder, and the folder
// that holds each file they name, is never one where another user could
// put a file under a name that the script is about to read, or rename one
// away.
#pragma once

#include <filesystem>
#include <string>

namespace kelvoran::host {

// Whether a folder can be used: false with *problem, "does not exist", "is
// not a folder" or (when `forWriting`) "is not writable", otherwise.
bool FolderIsUsable(const std::filesystem::path &folder, bool forWriting,
                    std::string *problem);

// Empty when relative paths may start in `folder` (empty: the working
// folder); otherwise why not, and what to do instead. Windows leaves this
// to the folders' access lists.
std::string FilesFolderProblem(const std::filesystem::path &folder);

// The file that the relative path `path` of a write or read names from the
// files folder `folder` (empty: the working folder), in *placed: the
// folder that holds it, every link resolved, joined with the file's name.
// That folder must be one of the user's own by the files folder's rule,
// whether the path stays in the files folder or leads out of it through
// "..", a link or a subfolder. False with *problem when it is not (naming
// the folder and why), or when it cannot be resolved (the system's words,
// as the write or read would give them). Windows leaves this to the access
// lists: *placed is the path from `folder`.
bool PlaceInOwnFolder(const std::filesystem::path &folder,
                      const std::string &path, std::filesystem::path *placed,
                      std::string *problem);

// A folder of the user's own for one run: made in $TMPDIR, or /tmp when
// TMPDIR is not set (on Windows in the user's temporary folder), readable
// and writable by the user alone, and removed with all it holds when the
// run ends, by a signal too (removal_at_signal.h). Made once, however
// often it is asked for.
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
