// Files the host reads while a script runs: opened once, refused unless
// they are regular files (a folder or a pipe cannot be read again from its
// start), and read without exceptions, so that a failed read is a reason
// the host can report rather than an exception from the C++ library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <string>

namespace kelvoran::host {

// `path` as a script writes it, from `base` unless it is absolute or there
// is no base.
std::filesystem::path ResolvePath(const std::filesystem::path &base,
                                  const std::string &path);

// How a file is opened: as its path names it, links followed; or, for a
// file in a folder of the user's own, without following a link at its
// last step, and used only when it belongs to the user or root and nobody
// else may write to it (POSIX systems; Windows leaves this to the access
// lists).
enum class Opening { kAsNamed, kOwnedOnly };

// The whole content of the file at `path`, a regular file or a pipe (a
// script may come from either, as `kelvoran-host <(make-script)`), read to
// its end. False with *error naming the file as `name`: "cannot read
// \"x.kvr\": " and why ("it is a folder", the system's words).
bool ReadWholeFile(const std::filesystem::path &path, const std::string &name,
                   std::string *content, std::string *error);

// The bytes of an open file, for a std::istream. A read that fails ends
// the input, and ReadError() says why.
class FileBuffer : public std::streambuf {
 public:
  void Attach(int descriptor) { descriptor_ = descriptor; }
  const std::string &ReadError() const { return readError_; }
  // Back to the first byte, the read error forgotten. False with *reason
  // when the system cannot seek.
  bool Rewind(std::string *reason);

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char *bytes, std::streamsize count) override;

 private:
  // Reads up to `count` bytes; 0 at the end of the file or on a failure.
  std::streamsize ReadSome(char *bytes, std::streamsize count);

  int descriptor_ = -1;
  std::string readError_;
  char buffer_[4096];
};

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;
  ~InputFile();

  // Opens a regular file for reading. False otherwise, with *error naming
  // the file as `name`: "cannot open \"rows.csv\": " and the system's
  // words, or "cannot read \"/tmp\": it is a folder" (or "it is not a
  // regular file"). A pipe is refused without waiting for its writer.
  // kOwnedOnly refuses a link ("cannot read \"s.snapshot\": it is a
  // symbolic link") and a file of another user's or that others may write
  // to, saying so.
  bool Open(const std::filesystem::path &path, const std::string &name,
            std::string *error, Opening opening = Opening::kAsNamed);

  // The size of the open file, in bytes. False with *reason when the system
  // cannot tell.
  bool Size(uintmax_t *size, std::string *reason) const;

  std::istream &Stream() { return stream_; }
  const std::string &ReadError() const { return buffer_.ReadError(); }
  bool Rewind(std::string *reason);

 private:
  int descriptor_ = -1;
  FileBuffer buffer_;
  std::istream stream_{nullptr};
};

}  // namespace kelvoran::host
