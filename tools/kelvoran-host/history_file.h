// The lines typed at a terminal, kept across sessions in a file of the
// user's home folder that only the user controls.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>

namespace kelvoran::host {

// Why the folder `folder` may not hold the user's own files of the host,
// the history and the line editor's start-up file: empty when it may. It
// must belong to the user and be writable by nobody else (not even with
// the sticky bit), in folders that nobody else can change
// (loader::CheckOwnFolder).
std::string HomeFolderProblem(const std::filesystem::path &folder);

class HistoryFile {
 public:
  // Keeps at most `keep` lines, the newest.
  explicit HistoryFile(size_t keep) : keep_(keep) {}

  // Reads the history at `path` (none for an empty path, with *problem
  // empty), whose folder must pass HomeFolderProblem. The
  // file is opened without following a link and without waiting on a FIFO,
  // and used only when it is a regular file of the user's with no other
  // name (a hard link); a missing one starts empty. Returns false, with
  // *problem saying why, when the history is not to be used: Add then
  // writes nothing and the file stays as it was. Throws std::bad_alloc
  // when its lines do not fit in memory.
  bool Open(const std::string &path, std::string *problem);

  // The lines read and added, oldest first.
  const std::deque<std::string> &Lines() const { return lines_; }

  // Adds a line and, for a history that Open accepted, writes the file
  // anew with ReplaceWithNewFile: the whole history into a new file beside
  // it (mode 0600), renamed over the old one once complete, so that a
  // failed write leaves the old one whole. Returns false, with *problem
  // saying why, when that fails; the file is then written no more.
  bool Add(std::string line, std::string *problem);

 private:
  void Keep(std::string line);

  size_t keep_;
  std::string path_;  // empty while the history is not written
  std::deque<std::string> lines_;
};

}  // namespace kelvoran::host
