// The host's file reading: the buffer that a reader may take bytes from one
// at a time or in runs, a file read again from its start, the files that
// kOwnedOnly refuses, a block's rows whose file fails to read part-way, and
// no descriptor left open on any path.
#include "input_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "row_scope.h"
#include "test_folder.h"

namespace kelvoran::host {
namespace {

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = FreshTestFolder("input_file"); }

  std::filesystem::path Write(const char *name, const std::string &bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return folder_ / name;
  }

  std::filesystem::path folder_;
};

// Bytes that tell every position from its neighbours, longer than the
// buffer so that reads cross its refills.
std::string Numbered(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

TEST_F(InputFileTest, BytesTakenOneAtATimeAndInRunsComeInTheirOrder) {
  const std::string bytes = Numbered(10000);
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(Write("mixed", bytes), "mixed", &error)) << error;
  std::streambuf *buffer = file.Stream().rdbuf();
  std::string read;
  // A byte looked at, then taken, then a run that starts in what the
  // buffer holds and goes on past it, over and over.
  char run[777];
  for (;;) {
    int peeked = buffer->sgetc();
    if (peeked == std::char_traits<char>::eof()) break;
    ASSERT_EQ(buffer->sbumpc(), peeked);
    read += static_cast<char>(peeked);
    read.append(run, static_cast<size_t>(buffer->sgetn(run, sizeof run)));
  }
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(file.ReadError(), "");
}

TEST_F(InputFileTest, ReadsTheSameAgainAfterRewind) {
  const std::string bytes = "line one\nline two\n";
  InputFile file;
  std::string error;
  ASSERT_TRUE(file.Open(Write("again", bytes), "again", &error)) << error;
  for (int pass = 0; pass < 2; ++pass) {
    std::string line, lines;
    while (std::getline(file.Stream(), line)) lines += line + "\n";
    EXPECT_EQ(lines, bytes) << "pass " << pass;
    std::string reason;
    ASSERT_TRUE(file.Rewind(&reason)) << reason;
  }
}

#if !defined(_WIN32)
// The descriptors this process has open.
size_t OpenDescriptors() {
  size_t count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

TEST_F(InputFileTest, RefusesWhatKOwnedOnlyRefusesAndKeepsNoDescriptor) {
  Write("own", "a,b\n");
  Write("others_write", "a,b\n");
  chmod((folder_ / "others_write").c_str(), 0666);
  ASSERT_EQ(symlink((folder_ / "own").c_str(), (folder_ / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  Write("nobodys", "a,b\n");
  const bool root = geteuid() == 0;
  // Only root can give a file to another user; for others it stays theirs.
  if (root) {
    ASSERT_EQ(chown((folder_ / "nobodys").c_str(), 65534, 65534), 0);
  }
  struct Case {
    const char *name;
    Opening opening;
    bool opens;
    const char *error;  // how the refusal ends, if it is checked
  };
  const Case cases[] = {
    {"own", Opening::kOwnedOnly, true, ""},
    {"link", Opening::kAsNamed, true, ""},
    {"link", Opening::kOwnedOnly, false, ": it is a symbolic link"},
    {"others_write", Opening::kAsNamed, true, ""},
    {"others_write", Opening::kOwnedOnly, false, "(mode 0666)"},
#if !defined(__EMSCRIPTEN__)
    // Under Node the WebAssembly runtime's file system opens a FIFO as
    // it opens a file, so only native builds see it refused.
    {"pipe", Opening::kAsNamed, false, ": it is not a regular file"},
#endif
    {"missing", Opening::kAsNamed, false, ": No such file or directory"},
    {"nobodys", Opening::kOwnedOnly, !root, ""},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    const size_t before = OpenDescriptors();
    {
      InputFile file;
      std::string error;
      EXPECT_EQ(file.Open(folder_ / test.name, test.name, &error, test.opening),
                test.opens)
          << error;
      EXPECT_TRUE(error.ends_with(test.error)) << error;
      EXPECT_EQ(OpenDescriptors(), before + test.opens);
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST_F(InputFileTest, ReadsAWholeFileAndKeepsNoDescriptor) {
  const std::string bytes = Numbered(9000);
  const size_t before = OpenDescriptors();
  std::string content, error;
  EXPECT_TRUE(ReadWholeFile(Write("whole", bytes), "whole", &content, &error))
      << error;
  EXPECT_EQ(content, bytes);
  EXPECT_FALSE(ReadWholeFile(folder_ / "missing", "missing", &content, &error));
  EXPECT_EQ(error, "cannot read \"missing\": No such file or directory");
  EXPECT_EQ(OpenDescriptors(), before);
}

#if !defined(__EMSCRIPTEN__)
// The descriptor this process has open on the file at `path`, or -1.
int DescriptorOn(const std::filesystem::path &path) {
  struct stat file;
  if (stat(path.c_str(), &file) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat open;
    if (fstat(fd, &open) == 0 && open.st_dev == file.st_dev &&
        open.st_ino == file.st_ino)
      return fd;
  }
  return -1;
}

// A block's file whose reads fail once its rows have begun: the descriptor
// it was opened on is made to name a folder, so that the next read fails
// as reading a folder does (EISDIR). The rows that the reader had read
// before come in their order, each whole; then the rows end in an error,
// never at an end of the file, and stay at it. (Under Node the WebAssembly
// runtime's descriptors are its own, and dup2 does not reach the reader's.)
TEST_F(InputFileTest,
       RowsWhoseReadFailsPartWayEndInTheErrorAndKeepNoDescriptor) {
  std::string rows = "n\n";
  for (int n = 1; n <= 30000; ++n) rows += std::to_string(n) + "\n";
  const std::filesystem::path path = Write("rows.csv", rows);
  const size_t before = OpenDescriptors();
  {
    RowSource source;
    ScriptError error;
    ASSERT_TRUE(source.Open("rows.csv", path, Location{2, 17}, &error))
        << error.message;
    const int fd = DescriptorOn(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(source.Restart(&error)) << error.message;
    Row row;
    bool ended = false;
    int next = 1;
    // Some rows, then the file's reads fail.
    for (; next <= 100; ++next) {
      ASSERT_TRUE(source.NextRow(&row, &ended, &error)) << error.message;
      ASSERT_FALSE(ended);
      ASSERT_EQ(row.Field(0), std::to_string(next));
    }
    const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(dup2(folder, fd), fd);
    close(folder);
    while (source.NextRow(&row, &ended, &error)) {
      ASSERT_FALSE(ended) << "the failed read ended the rows as the end of "
                             "the file, after row "
                          << next - 1;
      ASSERT_EQ(row.Field(0), std::to_string(next));
      ++next;
    }
    EXPECT_LT(next, 30000);
    EXPECT_EQ(error.at.line, 2);
    EXPECT_EQ(error.message, "cannot read \"rows.csv\": " +
                                 std::string(std::strerror(EISDIR)));
    ScriptError again;
    EXPECT_FALSE(source.NextRow(&row, &ended, &again));
    EXPECT_EQ(again.message, error.message);
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}
#endif
#endif

}  // namespace
}  // namespace kelvoran::host
