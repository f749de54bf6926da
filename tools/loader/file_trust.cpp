// The ownership and mode checks of a file and of the folders above it:
// lstat on each folder once links are resolved, fstat on the open file.
#include "file_trust.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quote_text.h"

namespace kelvoran::loader {
namespace {

std::string Mode(const struct stat &info) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o",
                static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

bool OwnedByUserOrRoot(const struct stat &info) {
  return info.st_uid == geteuid() || info.st_uid == 0;
}

bool OthersMayWrite(const struct stat &info) {
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why nobody but its owner (this user or root) can be sure of what `info`
// holds; empty when nobody else can change it. `what` names it.
std::string OwnershipProblem(const struct stat &info, const std::string &what) {
  if (!OwnedByUserOrRoot(info))
    return what + " belongs to user " + std::to_string(info.st_uid) +
           ", neither this user nor root";
  bool rootSticky = S_ISDIR(info.st_mode) && info.st_uid == 0 &&
                    (info.st_mode & S_ISVTX) != 0;
  if (OthersMayWrite(info) && !rootSticky)
    return what + " may be changed by users other than its owner (mode " +
           Mode(info) + ")";
  return "";
}

std::string Quoted(const std::string &path) { return host::QuoteText(path); }

// `path` with every link resolved; empty with *problem set when it cannot
// be resolved.
std::string Resolved(const std::string &path, std::string *problem) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    *problem =
        "cannot open the folder " + Quoted(path) + ": " + std::strerror(errno);
    return "";
  }
  return resolved;
}

// The folder part of a path: "." for a name alone.
std::string FolderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string CheckFolderAndAbove(const std::string &folder) {
  std::string problem;
  std::string resolved = Resolved(folder, &problem);
  if (resolved.empty()) return problem;
  // From the folder itself up to the root.
  for (std::string at = resolved;;) {
    struct stat info;
    if (lstat(at.c_str(), &info) != 0)
      return "cannot check the folder " + Quoted(at) + ": " +
             std::strerror(errno);
    if (!S_ISDIR(info.st_mode)) return Quoted(at) + " is not a folder";
    problem = OwnershipProblem(info, "the folder " + Quoted(at));
    if (!problem.empty()) return problem;
    if (at == "/") return "";
    at = FolderOf(at);
  }
}

std::string CheckOwnFolder(const std::string &folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) == 0 && OthersMayWrite(info))
    return "the folder " + Quoted(folder) +
           " may be changed by users other than its owner (mode " + Mode(info) +
           ")";
  return CheckFolderAndAbove(folder);
}

bool ResolveFolderOf(const std::string &path, std::string *folder,
                     std::string *name, std::string *problem) {
  char resolved[PATH_MAX];
  if (realpath(FolderOf(path).c_str(), resolved) == nullptr) {
    *problem = std::strerror(errno);
    return false;
  }
  size_t slash = path.rfind('/');
  *folder = resolved;
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

std::string OpenFileProblem(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0)
    return "cannot check it: " + std::string(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  return OwnershipProblem(info, "it");
}

int OpenTrustedFile(const std::string &path, std::string *problem) {
  std::string folder, name;
  if (!ResolveFolderOf(path, &folder, &name, problem)) {
    *problem =
        "cannot open the folder " + Quoted(FolderOf(path)) + ": " + *problem;
    return -1;
  }
  *problem = CheckFolderAndAbove(folder);
  if (!problem->empty()) return -1;
  std::string file = (folder == "/" ? "" : folder) + "/" + name;
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *problem = errno == ELOOP
                   ? "it is a symbolic link: name the file itself"
                   : "cannot open it: " + std::string(std::strerror(errno));
    return -1;
  }
  *problem = OpenFileProblem(fd);
  if (problem->empty()) return fd;
  close(fd);
  return -1;
}

}  // namespace kelvoran::loader

#endif
