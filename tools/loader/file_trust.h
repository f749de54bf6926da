// Who can change a file or a folder: the checks that keep a host from
// loading or reading what another user of the machine put in its way. A
// file is trusted when it belongs to this process's user or to root and
// nobody else may write to it, and the same holds for every folder above
// it; a folder that all may write to is trusted only when root owns it and
// its sticky bit keeps each user's names to that user (as /tmp). POSIX
// systems only: on Windows the folders' access lists decide, and these
// checks are not made.
#pragma once

#include <string>

namespace kelvoran::loader {

#if !defined(_WIN32)

// Empty when `folder` (an absolute path) and every folder above it, each
// taken as it is on disk once links are resolved, are trusted; otherwise
// which one is not, and why.
std::string CheckFolderAndAbove(const std::string &folder);

// As CheckFolderAndAbove, and `folder` itself writable by nobody but its
// owner, not even with the sticky bit: a folder where nobody else can put
// a file under a name this user is about to read.
std::string CheckOwnFolder(const std::string &folder);

// The folder that holds the file at `path` (absolute, or from the working
// folder), with every link resolved, in *folder, and the file's name in
// *name. False with *problem (the system's words) when that folder cannot
// be resolved: it is missing, or is no folder.
bool ResolveFolderOf(const std::string &path, std::string *folder,
                     std::string *name, std::string *problem);

// Empty when the open file `fd` is a regular file that belongs to this
// user or root and that nobody else may write to; otherwise why not ("it
// is not a regular file", "it belongs to user 1001, neither this user nor
// root", "it may be changed by users other than its owner (mode 0666)").
std::string OpenFileProblem(int fd);

// Opens the file at `path` (absolute, or from the working folder) for
// reading, without following a link at its last step and without waiting
// on a FIFO, once every folder above it is trusted; then checks, on the
// open file itself, that it is a regular file that is trusted. Returns the
// descriptor (closed on exec), or -1 with *problem saying why. What is
// checked is what the caller then reads through the descriptor: nobody
// can swap the file in between.
int OpenTrustedFile(const std::string &path, std::string *problem);

#endif

}  // namespace kelvoran::loader
