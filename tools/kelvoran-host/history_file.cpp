// The history file: checked as it is opened, read whole, and replaced whole
// by a new file renamed into place. POSIX only, as line editing is.
#include "history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "file_replace.h"
#include "file_trust.h"

namespace kelvoran::host {
namespace {

// The first line of a history that earlier versions wrote through libedit,
// whose lines escape white space and backslashes as \ooo and \\.
constexpr std::string_view kLibeditMark = "_HiStOrY_V2_";

std::string SystemError(int code) { return std::strerror(code); }

// Why the open file may not be the history: empty when it may.
std::string FileProblem(int file) {
  struct stat status;
  if (fstat(file, &status) != 0) return SystemError(errno);
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  if (status.st_uid != geteuid()) return "it belongs to another user";
  if (status.st_nlink != 1) return "it has another name (a hard link)";
  return std::string();
}

// The whole content of an open file, or false with errno set.
bool ReadAll(int file, std::string *content) {
  char buffer[8192];
  for (;;) {
    ssize_t count = read(file, buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    content->append(buffer, static_cast<size_t>(count));
  }
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// A line of libedit's history format with its \ooo and \\ escapes undone.
std::string Unescape(std::string_view line) {
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 3 < line.size() && IsOctal(line[i + 1]) &&
        IsOctal(line[i + 2]) && IsOctal(line[i + 3])) {
      plain += static_cast<char>((line[i + 1] - '0') * 64 +
                                 (line[i + 2] - '0') * 8 + (line[i + 3] - '0'));
      i += 3;
    } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
      plain += '\\';
      ++i;
    } else {
      plain += line[i];
    }
  }
  return plain;
}

}  // namespace

std::string HomeFolderProblem(const std::filesystem::path &folder) {
  struct stat status;
  if (stat(folder.c_str(), &status) != 0)
    return folder.string() + ": " + SystemError(errno);
  if (status.st_uid != geteuid())
    return "the folder " + folder.string() + " belongs to another user";
  return loader::CheckOwnFolder(std::filesystem::absolute(folder).string());
}

bool HistoryFile::Open(const std::string &path, std::string *problem) {
  problem->clear();
  if (path.empty()) return false;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  *problem = HomeFolderProblem(folder.empty() ? "." : folder);
  if (!problem->empty()) return false;
  int file = open(path.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0 && errno == ENOENT) {
    path_ = path;
    return true;
  }
  if (file < 0) {
    *problem = errno == ELOOP ? "it is a link" : SystemError(errno);
    return false;
  }
  *problem = FileProblem(file);
  std::string content;
  if (problem->empty() && !ReadAll(file, &content))
    *problem = SystemError(errno);
  close(file);
  if (!problem->empty()) return false;
  std::string_view rest = content;
  bool escaped = rest.starts_with(std::string(kLibeditMark) + "\n");
  if (escaped) rest.remove_prefix(kLibeditMark.size() + 1);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    Keep(escaped ? Unescape(line) : std::string(line));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  path_ = path;
  return true;
}

void HistoryFile::Keep(std::string line) {
  lines_.push_back(std::move(line));
  while (lines_.size() > keep_) lines_.pop_front();
}

bool HistoryFile::Add(std::string line, std::string *problem) {
  Keep(std::move(line));
  if (path_.empty()) return true;
  std::string text;
  for (const std::string &kept : lines_) text.append(kept).append("\n");
  auto bytes = reinterpret_cast<const unsigned char *>(text.data());
  if (ReplaceWithNewFile(path_, {bytes, text.size()}, problem)) return true;
  path_.clear();
  return false;
}

}  // namespace kelvoran::host
