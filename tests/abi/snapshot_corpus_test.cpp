// The frozen snapshot format. Each file <case>.snapshot in the corpus
// directory is what a short script of calls below saves, byte for byte, on
// every build; restoring it into a fresh job and saving again gives its
// committed expectation.
//
// That expectation is the file itself unless a bucket of the job holds two
// names or more. Restoring takes the records in file order and puts each
// new name at the head of its bucket's chain, so the names of one bucket
// come back in reverse order. For those cases the expectation is committed
// as <case>.resaved: the same records, each bucket's run reversed, every
// record's bytes unchanged. Restoring that file gives <case>.snapshot back.
//
// With KELVORAN_WRITE_SNAPSHOT_CORPUS=DIR in the environment the tests
// write every file into DIR instead of comparing: the one way to make the
// corpus, and the one way to change it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "snapshot_records.h"
#include "test_host.h"

namespace kelvoran::abi {
namespace {

TestHost &Host() { return TestHost::Get(); }

// RT taking a value given as bits; the call must succeed.
void TakeBits(uint32_t job, const std::string &name, const char *operation,
              uint64_t bits, const std::string &who) {
  Outcome outcome = Host().RT(
      job, {Text(name), Text(operation), NumberBits(bits), Text(who)});
  EXPECT_EQ(outcome.status, 0) << name << " " << operation;
}

void Restore(uint32_t job, const std::vector<Total> &records) {
  const std::vector<uint8_t> bytes = Encode(records);
  EXPECT_EQ(Host().Restore(job, bytes.data()), 0);
}

// ---- The scripts ----------------------------------------------------------

void EmptyJob(uint32_t) {}

void OneTotal(uint32_t job) {
  Host().Take(job, "Sales", "sum", 125.5, "Ann");
  Host().Take(job, "Sales", "sum", -20.25, "Bob");
  Host().Take(job, "Sales", "max", 300, "Cy");
}

// 250 totals over the 17 buckets, then 64 names that all hash alike
// ('Ab' and 'BA' do), so that the walk order of long chains is fixed.
void CollidingBuckets(uint32_t job) {
  for (int i = 0; i < 250; i++) {
    const std::string name = "total " + std::to_string(i);
    Host().Take(job, name, "sum", i * 1.25, "w" + std::to_string(i % 7));
    if (i % 3 == 0) Host().Take(job, name, "min", -i, "low");
  }
  for (int bits = 0; bits < 64; bits++) {
    std::string name;
    for (int k = 0; k < 6; k++) name += (bits >> k & 1) ? "Ab" : "BA";
    Host().Take(job, name, "max", bits, name);
  }
}

// Every byte from 0x80 to 0xFF in names and who texts.
void HighBytes(uint32_t job) {
  std::string all;
  for (int b = 0x80; b <= 0xFF; b++) {
    const char c = static_cast<char>(b);
    all += c;
    Host().Take(job, std::string("byte ") + c, "sum", b, std::string(3, c));
  }
  Host().Take(job, all, "max", 1, std::string(all.rbegin(), all.rend()));
  Host().Take(job, "caf\xE9", "min", -1, "\xC3\xA9t\xC3\xA9");
}

// Names and who texts of 255 characters, and longer ones cut to 255.
void LongTexts(uint32_t job) {
  std::string name255, who255;
  for (int i = 0; i < 255; i++) {
    name255 += static_cast<char>('a' + i % 26);
    who255 += static_cast<char>('0' + i % 10);
  }
  Host().Take(job, name255, "sum", 1, who255);
  Host().Take(job, name255 + " and more", "max", 2, who255 + " and more");
  Host().Take(job, std::string(300, 'N'), "min", 3, std::string(400, 'W'));
  // A shorter text replaces a long one: the rest of its field is NUL.
  Host().Take(job, std::string(300, 'N'), "min", -3, "short");
}

// Each value first taken by its own total: its minimum and maximum keep
// its bits, its sum is 0 + value as IEEE arithmetic gives it.
void TakenNumbers(uint32_t job) {
  const std::pair<const char *, uint64_t> values[] = {
      {"signalling NaN", 0x7FF4000000000001u},
      {"negative signalling NaN", 0xFFF0000000000BADu},
      {"quiet NaN", 0x7FF8000000000000u},
      {"quiet NaN with payload", 0x7FF8DEADBEEF0001u},
      {"negative quiet NaN", 0xFFFFFFFFFFFFFFFFu},
      {"infinity", 0x7FF0000000000000u},
      {"negative infinity", 0xFFF0000000000000u},
      {"negative zero", 0x8000000000000000u},
      {"smallest subnormal", 0x0000000000000001u},
      {"largest negative subnormal", 0x800FFFFFFFFFFFFFu},
      {"smallest normal", 0x0010000000000000u},
      {"largest finite", 0x7FEFFFFFFFFFFFFFu},
      {"most negative finite", 0xFFEFFFFFFFFFFFFFu},
  };
  for (const auto &[name, bits] : values)
    TakeBits(job, name, "max", bits, name);
  // A NaN replaces a maximum; a sum rounds once: 1 + (2^-53 + 2^-105).
  Host().Take(job, "then NaN", "max", 4, "four");
  TakeBits(job, "then NaN", "max", 0xFFF4000000000007u, "nan");
  Host().Take(job, "rounded", "sum", 1, "one");
  TakeBits(job, "rounded", "sum", 0x3CA0000000000001u, "tiny");
}

// Numbers that only a snapshot can bring: signalling NaNs as sums.
void RestoredNumbers(uint32_t job) {
  Restore(job, {{"restored signalling", Binary64::Of(0x7FF0000000000001u),
                 Binary64::Of(0xFFF4000000000BADu),
                 Binary64::Of(0x7FF7FFFFFFFFFFFFu), 3, "lo", "hi"},
                {"restored quiet", Binary64::Of(0xFFF8000000000001u),
                 Binary64::Of(0x8000000000000001u),
                 Binary64::Of(0x7FFFFFFFFFFFFFFFu), 2, "a", "b"}});
}

// Counts near 2^32 come from a snapshot; RT counts on from them and wraps.
void CountNear2To32(uint32_t job) {
  Restore(job, {{"one short", 10, 1, 5, 0xFFFFFFFEu, "lo", "hi"},
                {"all ones", 20, 2, 6, 0xFFFFFFFFu, "low", "high"},
                {"half way", 30, 3, 7, 0x80000000u, "l", "h"}});
  Host().Take(job, "one short", "sum", 1, "last");   // 0xFFFFFFFF
  Host().Take(job, "all ones", "sum", 100, "wrap");  // 0, compared
  Host().Take(job, "half way", "min", -1, "min");    // 0x80000001
}

// Resets of one total and of all, and a merge of another job's snapshot.
void ResetsAndMerges(uint32_t job) {
  for (const char *name : {"a", "b", "c", "d"})
    Host().Take(job, name, "sum", 7, name);
  Host().ResetTotal(job, {Text("b")});
  Host().Take(job, "c", "reset", 0, "");
  Host().Take(job, " ", "reset", 0, "");  // a blank name: all of them
  Host().Take(job, "a", "sum", 2, "again");
  Restore(job, {{"d", 9, 9, 9, 1, "merged", "merged"},
                {"e", 1, 1, 1, 1, "new", "new"}});
}

struct CorpusCase {
  const char *file;  // <file>.snapshot
  void (*script)(uint32_t job);
  bool resavedDiffers;  // a bucket holds two names: <file>.resaved exists
};

const CorpusCase kCases[] = {
    {"empty-job", EmptyJob, false},
    {"one-total", OneTotal, false},
    {"colliding-buckets", CollidingBuckets, true},
    {"high-bytes", HighBytes, true},
    {"long-texts", LongTexts, false},
    {"taken-numbers", TakenNumbers, true},
    {"restored-numbers", RestoredNumbers, false},
    {"count-near-2-to-32", CountNear2To32, false},
    {"resets-and-merges", ResetsAndMerges, true},
};

void PrintTo(const CorpusCase &c, std::ostream *out) { *out << c.file; }

// ---- Files ----------------------------------------------------------------

std::string CorpusPath(const std::string &file) {
  return std::string(KELVORAN_SNAPSHOT_CORPUS) + "/" + file;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

// "" when equal; else where they first differ: the record, its name and
// the offset inside it.
std::string FirstDifference(const std::vector<uint8_t> &expected,
                            const std::vector<uint8_t> &found) {
  size_t i = 0;
  while (i < expected.size() && i < found.size() && expected[i] == found[i])
    i++;
  if (i == expected.size() && i == found.size()) return "";
  char text[160];
  if (i == expected.size() || i == found.size()) {
    std::snprintf(text, sizeof text, "%zu bytes expected, %zu found",
                  expected.size(), found.size());
  } else if (i < kSnapshotHeader) {
    std::snprintf(text, sizeof text,
                  "header byte %zu: 0x%02X expected, 0x%02X found", i,
                  expected[i], found[i]);
  } else {
    const size_t record = (i - kSnapshotHeader) / kRecord;
    const char *name = reinterpret_cast<const char *>(
        &expected[kSnapshotHeader + record * kRecord]);
    std::snprintf(
        text, sizeof text,
        "record %zu ('%.40s') byte %zu: 0x%02X expected, 0x%02X found", record,
        name, (i - kSnapshotHeader) % kRecord, expected[i], found[i]);
  }
  return text;
}

// What the script saves, from a fresh job.
std::vector<uint8_t> RunScript(const CorpusCase &c) {
  ScopedJob job;
  c.script(job);
  Saved saved = Host().Save(job);
  EXPECT_EQ(saved.status, 0) << c.file;
  return saved.bytes;
}

std::vector<uint8_t> RestoreAndSave(const std::vector<uint8_t> &snapshot) {
  ScopedJob job;
  EXPECT_EQ(Host().Restore(job, snapshot.data()), 0);
  Saved saved = Host().Save(job);
  EXPECT_EQ(saved.status, 0);
  return saved.bytes;
}

const char *WriteDirectory() {
  const char *directory = std::getenv("KELVORAN_WRITE_SNAPSHOT_CORPUS");
  return directory != nullptr && *directory != '\0' ? directory : nullptr;
}

class SnapshotCorpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(SnapshotCorpus, ScriptSavesItsFileAndARestoreSavesItsExpectation) {
  const CorpusCase &c = GetParam();
  const std::string stem = c.file;
  const std::vector<uint8_t> made = RunScript(c);
  const std::vector<uint8_t> resaved = RestoreAndSave(made);
  EXPECT_EQ(resaved != made, c.resavedDiffers)
      << stem << ": whether a restore reorders its names";
  if (const char *directory = WriteDirectory()) {
    WriteFile(std::string(directory) + "/" + stem + ".snapshot", made);
    if (c.resavedDiffers)
      WriteFile(std::string(directory) + "/" + stem + ".resaved", resaved);
    GTEST_SKIP() << "written into " << directory;
  }

  const std::vector<uint8_t> file = ReadFile(CorpusPath(stem + ".snapshot"));
  EXPECT_EQ(FirstDifference(file, made), "") << stem << ": the script";
  const std::vector<uint8_t> expectation =
      c.resavedDiffers ? ReadFile(CorpusPath(stem + ".resaved")) : file;
  EXPECT_EQ(FirstDifference(expectation, RestoreAndSave(file)), "")
      << stem << ": restored and saved again";
  if (c.resavedDiffers) {
    EXPECT_NE(expectation, file) << stem << ": its .resaved is the same file";
    // Reversing each bucket twice gives the first order back.
    EXPECT_EQ(FirstDifference(file, RestoreAndSave(expectation)), "")
        << stem << ".resaved restored and saved again";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SnapshotCorpus, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CorpusCase> &info) {
                           std::string name = info.param.file;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The directory holds the files of the cases and nothing else, so that a
// file without its script cannot lie there untested.
TEST(SnapshotCorpusFiles, EveryFileBelongsToACase) {
  std::set<std::string> expected;
  for (const CorpusCase &c : kCases) {
    expected.insert(std::string(c.file) + ".snapshot");
    if (c.resavedDiffers) expected.insert(std::string(c.file) + ".resaved");
  }
  std::set<std::string> found;
  for (const auto &entry :
       std::filesystem::directory_iterator(KELVORAN_SNAPSHOT_CORPUS)) {
    const std::string name = entry.path().filename().string();
    if (name != "README.md") found.insert(name);
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace kelvoran::abi
