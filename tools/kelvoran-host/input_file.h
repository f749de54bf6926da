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

// Whether a folder can be used: false with *problem, "does not exist", "is
// not a folder" or (when `forWriting`) "is not writable", otherwise.
bool FolderIsUsable(const std::filesystem::path &folder, bool forWriting,
                    std::string *problem);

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
  bool Open(const std::filesystem::path &path, const std::string &name,
            std::string *error);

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
