// Opening and reading files through the system's descriptors: open, then a
// check of what was opened (not of the path, which may change in between),
// then reads that report their failure.
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "text_format.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>

#include "file_trust.h"
#endif

namespace kelvoran::host {
namespace {

#if defined(_WIN32)
using FileStatus = struct _stat64;
int OpenForReading(const std::filesystem::path &path, Opening) {
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}
// The empty answer lets InputFile::Open run the same chain of checks on both kinds of system.
std::string OwnedProblem(int, Opening) { return ""; }
int StatusOf(int descriptor, FileStatus *status) {
  return _fstat64(descriptor, status);
}
bool IsRegular(const FileStatus &status) {
  return (status.st_mode & _S_IFMT) == _S_IFREG;
}
bool IsFolder(const FileStatus &status) {
  return (status.st_mode & _S_IFMT) == _S_IFDIR;
}
long long ReadFrom(int descriptor, char *bytes, unsigned count) {
  return _read(descriptor, bytes, count);
}
bool SeekToStart(int descriptor) {
  return _lseeki64(descriptor, 0, SEEK_SET) == 0;
}
void CloseFile(int descriptor) { _close(descriptor); }
int OpenToTheEnd(const std::filesystem::path &path) {
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}
#else
using FileStatus = struct stat;
// Without blocking: opening a pipe would otherwise wait for its writer.
int OpenForReading(const std::filesystem::path &path, Opening opening) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  // The open then fails with ELOOP when the last step of the path is a link, and InputFile::Open
  // turns that into words of its own.
  if (opening == Opening::kOwnedOnly) flags |= O_NOFOLLOW;
  int descriptor;
  // A signal may interrupt the open before it is done; that is no failure of the file, so it is
  // tried again.
  do {
    descriptor = open(path.c_str(), flags);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}
// Why the open file may not be read as one of the user's own; empty when
// it may.
std::string OwnedProblem(int descriptor, Opening opening) {
  if (opening == Opening::kAsNamed) return "";
  return loader::OpenFileProblem(descriptor);
}
int StatusOf(int descriptor, FileStatus *status) {
  return fstat(descriptor, status);
}
bool IsRegular(const FileStatus &status) { return S_ISREG(status.st_mode); }
bool IsFolder(const FileStatus &status) { return S_ISDIR(status.st_mode); }
long long ReadFrom(int descriptor, char *bytes, unsigned count) {
  return read(descriptor, bytes, count);
}
bool SeekToStart(int descriptor) { return lseek(descriptor, 0, SEEK_SET) == 0; }
void CloseFile(int descriptor) { close(descriptor); }
// Waiting for a pipe's writer, as a file to be read to its end may be one.
int OpenToTheEnd(const std::filesystem::path &path) {
  int descriptor;
  do {
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}
#endif

}  // namespace

std::filesystem::path ResolvePath(const std::filesystem::path &base,
                                  const std::string &path) {
  std::filesystem::path given(path);
  return given.is_absolute() || base.empty() ? given : base / given;
}

bool ReadWholeFile(const std::filesystem::path &path, const std::string &name,
                   std::string *content, std::string *error) {
  const std::string cannotRead = "cannot read " + QuoteText(name) + ": ";
  std::error_code failure;
  // When the path cannot be examined, is_directory gives false and the failure is dropped here;
  // the open that follows then meets the problem and reports the system's words.
  if (std::filesystem::is_directory(path, failure)) {
    *error = cannotRead + "it is a folder";
    return false;
  }
  int descriptor = OpenToTheEnd(path);
  if (descriptor < 0) {
    *error = cannotRead + std::strerror(errno);
    return false;
  }
  FileBuffer buffer;
  // The buffer borrows the descriptor and never closes it, so this function has to close it once
  // the reading is over.
  buffer.Attach(descriptor);
  std::istream stream(&buffer);
  std::ostringstream whole;
  char chunk[4096];
  // sgetn gives 0 both at the end and after a failed read; ReadError() tells the two apart below.
  // What came before a failure is never handed out, since *content is set only on success.
  while (std::streamsize got = stream.rdbuf()->sgetn(chunk, sizeof chunk))
    whole.write(chunk, got);
  CloseFile(descriptor);
  if (!buffer.ReadError().empty()) {
    *error = cannotRead + buffer.ReadError();
    return false;
  }
  *content = whole.str();
  return true;
}

// Setting all three pointers to the start marks the buffer as empty, so the next read fetches from
// the descriptor instead of giving bytes left from the old position. Clearing the error matters as
// much, because ReadSome reads nothing while one is set.
bool FileBuffer::Rewind(std::string *reason) {
  setg(buffer_, buffer_, buffer_);
  readError_.clear();
  if (SeekToStart(descriptor_)) return true;
  *reason = std::strerror(errno);
  return false;
}

// Gives the next byte without taking it, as the stream library expects of underflow, and refills
// the buffer only when it is used up.
FileBuffer::int_type FileBuffer::underflow() {
  if (gptr() == egptr()) {
    std::streamsize read = ReadSome(buffer_, sizeof buffer_);
    if (read == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + read);
  }
  return traits_type::to_int_type(*gptr());
}

// What is buffered first, then straight into the caller's bytes.
std::streamsize FileBuffer::xsgetn(char *bytes, std::streamsize count) {
  std::streamsize given = std::min<std::streamsize>(count, egptr() - gptr());
  if (given > 0) {  // nothing is buffered before the first read
    std::memcpy(bytes, gptr(), static_cast<size_t>(given));
    gbump(static_cast<int>(given));
  }
  // With 10 bytes buffered and 100 asked for, 10 are copied above and the other 90 are read
  // straight into the caller's bytes. The buffer is empty by then, so no byte is skipped or given
  // out of order. The loop goes on after a short read and stops at the end or a failure.
  while (given < count) {
    std::streamsize read = ReadSome(bytes + given, count - given);
    if (read == 0) break;
    given += read;
  }
  return given;
}

std::streamsize FileBuffer::ReadSome(char *bytes, std::streamsize count) {
  // A failure lasts until Rewind: further reads give 0, so the reason first recorded is not
  // replaced by a later one.
  if (!readError_.empty()) return 0;
  // Keeps the count within what `unsigned` can hold, whatever the caller asks for; xsgetn asks
  // again for the rest.
  constexpr std::streamsize kMostAtOnce = 1 << 30;
  for (;;) {
    long long read =
        ReadFrom(descriptor_, bytes,
                 static_cast<unsigned>(std::min(count, kMostAtOnce)));
    if (read >= 0) return static_cast<std::streamsize>(read);
    if (errno == EINTR) continue;
    readError_ = std::strerror(errno);
    return 0;
  }
}

InputFile::~InputFile() {
  if (descriptor_ >= 0) CloseFile(descriptor_);
}

bool InputFile::Open(const std::filesystem::path &path, const std::string &name,
                     std::string *error, Opening opening) {
  const std::string cannotRead = "cannot read " + QuoteText(name) + ": ";
  // A folder is named as one even where the system refuses to open it.
  std::error_code failure;
  if (std::filesystem::is_directory(path, failure)) {
    *error = cannotRead + "it is a folder";
    return false;
  }
  descriptor_ = OpenForReading(path, opening);
  if (descriptor_ < 0 && errno == ELOOP && opening == Opening::kOwnedOnly) {
    *error = cannotRead + "it is a symbolic link";
    return false;
  }
  if (descriptor_ < 0) {
    *error = "cannot open " + QuoteText(name) + ": " + std::strerror(errno);
    return false;
  }
  FileStatus status;
  std::string owned;
  // What was opened is examined through the descriptor, so a path that is exchanged after the
  // is_directory test above cannot get a folder or a pipe past these checks.
  if (StatusOf(descriptor_, &status) != 0) {
    *error = cannotRead + std::strerror(errno);
  } else if (IsFolder(status)) {
    *error = cannotRead + "it is a folder";
  } else if (!IsRegular(status)) {
    *error = cannotRead + "it is not a regular file";
  } else if (!(owned = OwnedProblem(descriptor_, opening)).empty()) {
    *error = cannotRead + owned;
  } else {
    // A regular file reads the same without O_NONBLOCK as with it.
    buffer_.Attach(descriptor_);
    // The stream starts without a buffer and therefore in a failed state; giving it one also
    // clears that state.
    stream_.rdbuf(&buffer_);
    return true;
  }
  CloseFile(descriptor_);
  // Marks the file as closed, so that the destructor does not close the same descriptor number
  // again.
  descriptor_ = -1;
  return false;
}

bool InputFile::Size(uintmax_t *size, std::string *reason) const {
  FileStatus status;
  if (StatusOf(descriptor_, &status) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  *size = static_cast<uintmax_t>(status.st_size);
  return true;
}

bool InputFile::Rewind(std::string *reason) {
  // The stream keeps its end-of-file and failure marks apart from the buffer; without clearing
  // them, reads after the rewind would fail at once.
  stream_.clear();
  return buffer_.Rewind(reason);
}

}  // namespace kelvoran::host
