// Reading snapshot files: a file whose size no snapshot has, or whose
// header gives another size, is refused; so is anything but a regular file,
// without waiting on a pipe.
#include "snapshot_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "test_folder.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

class SnapshotFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshTestFolder("snapshot_file");
    std::filesystem::create_directories(folder_ / "folder");
  }

  void Write(const char *name, const SnapshotBytes &bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // What reading the file says: "" when it is read, else the error.
  std::string Read(const char *name, SnapshotBytes *bytes) {
    std::string error;
    return ReadSnapshotFile(folder_ / name, (folder_ / name).string(),
                            Opening::kAsNamed, bytes, &error)
               ? ""
               : error;
  }

  std::string Quoted(const char *name) {
    return QuoteText((folder_ / name).string());
  }

  std::filesystem::path folder_;
};

// 12 bytes of header: total size, record count, record size.
SnapshotBytes Header(uint32_t total, uint32_t count) {
  SnapshotBytes bytes;
  for (uint32_t field : {total, count, uint32_t{796}})
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<unsigned char>(field >> shift));
  return bytes;
}

TEST_F(SnapshotFileTest, ReadsAWholeSnapshot) {
  SnapshotBytes written = Header(12, 0);
  Write("empty.snapshot", written);
  SnapshotBytes read;
  EXPECT_EQ(Read("empty.snapshot", &read), "");
  EXPECT_EQ(read, written);
}

TEST_F(SnapshotFileTest, RefusesWhatIsNotOne) {
  SnapshotBytes bytes;
  Write("short.snapshot", SnapshotBytes(11, 0));
  SnapshotBytes claims = Header(808, 1);
  Write("claims.snapshot", claims);
  EXPECT_EQ(Read("absent.snapshot", &bytes)
                .rfind("cannot open " + Quoted("absent.snapshot") + ": ", 0),
            0u);
  EXPECT_EQ(Read("folder", &bytes),
            "cannot read " + Quoted("folder") + ": it is a folder");
  EXPECT_EQ(Read("short.snapshot", &bytes),
            Quoted("short.snapshot") +
                " cannot be a snapshot: it holds 11 bytes, not 12 + a "
                "multiple of 796");
  EXPECT_EQ(Read("claims.snapshot", &bytes),
            Quoted("claims.snapshot") +
                " is not a whole snapshot: its header claims 808 bytes, but "
                "the file holds 12");
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // Emscripten makes no FIFO
  mkfifo((folder_ / "pipe").c_str(), 0600);
  EXPECT_EQ(Read("pipe", &bytes),
            "cannot read " + Quoted("pipe") + ": it is not a regular file");
#endif
}

}  // namespace
}  // namespace kelvoran::host
