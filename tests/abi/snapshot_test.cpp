// UF5SaveState and UF5RestoreState through the exports: the snapshot read
// and written as raw little-endian bytes, its record order, merging, the
// header checks, and values and texts kept bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "snapshot_records.h"
#include "test_host.h"

namespace kelvoran::abi {
namespace {

TestHost &Host() { return TestHost::Get(); }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Every field, numbers as bit patterns, so that -0 and NaN payloads count.
std::string Describe(const Total &t) {
  char numbers[128];
  std::snprintf(numbers, sizeof numbers,
                " sum %016" PRIx64 " min %016" PRIx64 " max %016" PRIx64
                " count %" PRIu32,
                t.sum.bits, t.min.bits, t.max.bits, t.count);
  return "'" + t.name + "'" + numbers + " minWho '" + t.minWho + "' maxWho '" +
         t.maxWho + "'";
}

// A text field as saved: its text, then NUL in every byte through 255.
std::string TakeText(const uint8_t *field, const char *what) {
  size_t length = 0;
  while (length < kField && field[length] != 0) length++;
  EXPECT_LT(length, kField) << what << " has no NUL";
  for (size_t i = length; i < kField; i++)
    EXPECT_EQ(field[i], 0) << what << ": byte " << i << " after its text";
  return std::string(reinterpret_cast<const char *>(field), length);
}

// Reads a saved snapshot, checking its header and the padding of every
// text field.
std::vector<Total> Decode(const std::vector<uint8_t> &bytes) {
  std::vector<Total> totals;
  if (bytes.size() < kSnapshotHeader) {
    ADD_FAILURE() << "a snapshot of " << bytes.size() << " bytes";
    return totals;
  }
  const uint32_t count = LoadU32(&bytes[4]);
  EXPECT_EQ(LoadU32(&bytes[0]), bytes.size());
  EXPECT_EQ(LoadU32(&bytes[8]), kRecord);
  EXPECT_EQ(bytes.size(), kSnapshotHeader + size_t{count} * kRecord);
  for (uint32_t i = 0;
       i < count && kSnapshotHeader + (i + 1) * kRecord <= bytes.size(); i++) {
    const uint8_t *at = &bytes[kSnapshotHeader + i * kRecord];
    Total t;
    t.name = TakeText(at + kNameAt, "name");
    t.sum = Binary64::Of(LoadU64(at + kSumAt));
    t.min = Binary64::Of(LoadU64(at + kMinAt));
    t.max = Binary64::Of(LoadU64(at + kMaxAt));
    t.count = LoadU32(at + kCountAt);
    t.minWho = TakeText(at + kMinWhoAt, "minWho");
    t.maxWho = TakeText(at + kMaxWhoAt, "maxWho");
    totals.push_back(t);
  }
  return totals;
}

std::vector<Total> SavedTotals(uint32_t job) {
  Saved saved = Host().Save(job);
  EXPECT_EQ(saved.status, 0);
  return Decode(saved.bytes);
}

std::vector<std::string> Names(const std::vector<Total> &totals) {
  std::vector<std::string> names;
  for (const Total &t : totals) names.push_back(t.name);
  return names;
}

std::vector<std::string> Described(const std::vector<Total> &totals) {
  std::vector<std::string> lines;
  for (const Total &t : totals) lines.push_back(Describe(t));
  return lines;
}

// ---- Saving ---------------------------------------------------------------

TEST(Snapshot, EmptyJobSavesTheTwelveByteHeader) {
  ScopedJob job;
  Saved saved = Host().Save(job);
  ASSERT_EQ(saved.status, 0);
  EXPECT_NE(saved.address, nullptr);
  EXPECT_EQ(saved.size, 12u);
  const std::vector<uint8_t> expected = {0x0C, 0, 0,    0,    0, 0,
                                         0,    0, 0x1C, 0x03, 0, 0};
  EXPECT_EQ(saved.bytes, expected);
  // Restoring it changes nothing, in any open job.
  ScopedJob other;
  Host().Take(other, "Kept", "sum", 3, "K");
  EXPECT_EQ(Host().Restore(other, saved.address), 0);
  EXPECT_EQ(Host().Restore(job, saved.address), 0);
  EXPECT_EQ(Names(SavedTotals(other)), std::vector<std::string>{"Kept"});
  EXPECT_TRUE(SavedTotals(job).empty());
}

TEST(Snapshot, RecordsHoldEveryFieldAtItsOffset) {
  ScopedJob job;
  Host().Take(job, "Sales", "sum", 10, "Ann");
  Host().Take(job, "Sales", "max", 30, std::string(200, 'L'));
  Host().Take(job, "Sales", "max", 35, "Bob");  // a shorter text replaces
  Host().Take(job, "Sales", "min", 5, "Cy");
  Saved saved = Host().Save(job);
  ASSERT_EQ(saved.status, 0);
  ASSERT_EQ(saved.size, 12u + 796);
  const uint8_t *header = saved.bytes.data();
  EXPECT_EQ(LoadU32(header + 0), 808u);
  EXPECT_EQ(LoadU32(header + 4), 1u);
  EXPECT_EQ(LoadU32(header + 8), 796u);
  const uint8_t *record = header + 12;
  EXPECT_EQ(TakeText(record + 0, "name"), "Sales");
  EXPECT_EQ(LoadU64(record + 256), Bits(80.0));
  EXPECT_EQ(LoadU64(record + 264), Bits(5.0));
  EXPECT_EQ(LoadU64(record + 272), Bits(35.0));
  EXPECT_EQ(LoadU32(record + 280), 4u);
  EXPECT_EQ(TakeText(record + 284, "minWho"), "Cy");
  EXPECT_EQ(TakeText(record + 540, "maxWho"), "Bob");
}

// Every byte of a saved total, spelled out as the x86-64 build saves it:
// integers and numbers little-endian whatever the machine's own order, so
// that a field stored as the machine keeps it fails here on a big-endian
// build (s390x).
TEST(Snapshot, SavedBytesAreLittleEndianOnEveryMachine) {
  ScopedJob job;
  // 0x3FF123456789ABCD: eight different bytes, so that any order but the
  // little-endian one shows.
  Host().Take(job, "Sales", "sum", FromBits(0x3FF123456789ABCDu), "Ann");
  Saved saved = Host().Save(job);
  ASSERT_EQ(saved.status, 0);
  std::vector<uint8_t> expected(12 + 796, 0);
  auto put = [&expected](size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), expected.begin() + at);
  };
  put(0, {0x28, 0x03, 0, 0});  // totalSize 808
  put(4, {0x01, 0, 0, 0});     // recordCount 1
  put(8, {0x1C, 0x03, 0, 0});  // recordSize 796
  put(12, {'S', 'a', 'l', 'e', 's'});
  for (size_t number : {256, 264, 272})  // sum, min and max
    put(12 + number, {0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0xF1, 0x3F});
  put(12 + 280, {0x01, 0, 0, 0});  // count 1
  put(12 + 284, {'A', 'n', 'n'});
  put(12 + 540, {'A', 'n', 'n'});
  ASSERT_EQ(saved.bytes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++)
    EXPECT_EQ(saved.bytes[i], expected[i]) << "byte " << i;
}

TEST(Snapshot, SizeFollowsTheNumberOfTotals) {
  for (size_t count : {1u, 3u, 11u, 40u}) {
    ScopedJob job;
    for (size_t i = 0; i < count; i++)
      Host().Take(job, "t" + std::to_string(i), "sum", double(i), "w");
    Saved saved = Host().Save(job);
    ASSERT_EQ(saved.status, 0);
    EXPECT_EQ(saved.size, 12 + count * 796);
    EXPECT_EQ(LoadU32(&saved.bytes[4]), count);
    EXPECT_EQ(Decode(saved.bytes).size(), count);
  }
}

TEST(Snapshot, EqualTotalsInEqualOrderGiveIdenticalBytes) {
  auto feed = [](uint32_t job, const std::string &stale) {
    Host().Take(job, "a", "max", 1, stale);  // both who texts
    Host().Take(job, "a", "min", 0, "u");
    Host().Take(job, "a", "max", 2, "w");
    Host().Take(job, "b", "sum", -1, "v");
    Host().ResetTotal(job, {Text("c")});
  };
  ScopedJob first;
  ScopedJob second;
  feed(first, std::string(100, 'p'));
  feed(second, std::string(250, 'q'));
  EXPECT_EQ(Host().Save(first).bytes, Host().Save(second).bytes);
}

TEST(Snapshot, RecordsFollowTheWalkOrderAndRestoreReversesSharedBuckets) {
  ScopedJob job;
  for (const char *name : {"a", "ab", "r", "sales"})
    Host().Take(job, name, "sum", 1, name);
  Saved saved = Host().Save(job);
  const std::vector<std::string> walk = {"ab", "sales", "r", "a"};
  EXPECT_EQ(Names(Decode(saved.bytes)), walk);
  // 'r' and 'a' share a bucket: restored in order, 'a' ends up first.
  ScopedJob empty;
  ASSERT_EQ(Host().Restore(empty, saved.address), 0);
  const std::vector<std::string> again = {"ab", "sales", "a", "r"};
  EXPECT_EQ(Names(SavedTotals(empty)), again);
}

// The bucket of a name: h = h * 33 + c over its first 255 bytes, each taken
// as a signed 8-bit number, modulo 2^32, then modulo 17.
uint32_t Bucket(const std::string &name) {
  uint32_t h = 0;
  for (size_t i = 0; i < name.size() && i < 255; i++)
    h = h * 33 + static_cast<uint32_t>(static_cast<int8_t>(name[i]));
  return h % 17;
}

// The order in which a job that took the names in this order saves them:
// buckets ascending, the name inserted last first within its bucket.
std::vector<std::string> WalkOrder(const std::vector<std::string> &inserted) {
  std::vector<std::vector<std::string>> buckets(17);
  for (const std::string &name : inserted) {
    auto &chain = buckets[Bucket(name)];
    chain.insert(chain.begin(), name);
  }
  std::vector<std::string> order;
  for (const auto &chain : buckets)
    order.insert(order.end(), chain.begin(), chain.end());
  return order;
}

TEST(Snapshot, ManyTotalsKeepTheirValuesAndTheirOrder) {
  ASSERT_EQ(Bucket("sales"), 4u);  // the model agrees with known buckets
  ASSERT_EQ(Bucket("caf\xE9"), 9u);
  ASSERT_EQ(Bucket(std::string(300, 'x')), 2u);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; i++) names.push_back("n" + std::to_string(i));
  // Bytes above 0x7F count as negative: 'caf\xE9' lies in bucket 9, not 10.
  for (const char *name : {"caf\xE9", "\xFF", "\x80z", "\xC4SUM"})
    names.push_back(name);
  // 'Ab' and 'BA' hash alike, and so does every string of such pairs.
  for (int bits = 0; bits < 64; bits++) {
    std::string name;
    for (int k = 0; k < 6; k++) name += (bits >> k & 1) ? "Ab" : "BA";
    names.push_back(name);
  }
  ScopedJob job;
  for (size_t i = 0; i < names.size(); i++)
    ASSERT_EQ(Host().Take(job, names[i], "sum", double(i), names[i]), i);
  for (size_t i = 0; i < names.size(); i++)
    ASSERT_EQ(Host().Take(job, names[i], "fetchsum", 0, ""), i) << names[i];
  Saved saved = Host().Save(job);
  const std::vector<Total> totals = Decode(saved.bytes);
  const std::vector<std::string> walk = WalkOrder(names);
  EXPECT_EQ(Names(totals), walk);
  for (const Total &t : totals) EXPECT_EQ(t.name, t.maxWho);

  ScopedJob restored;
  ASSERT_EQ(Host().Restore(restored, saved.address), 0);
  EXPECT_EQ(Names(SavedTotals(restored)), WalkOrder(walk));
}

TEST(Snapshot, UnknownJobLeavesBothOutLocationsAsSet) {
  int marker;
  Saved saved = Host().Save(ScopedJob::Unused(), &marker, 0x12345678u);
  EXPECT_EQ(saved.status, 1);
  EXPECT_EQ(saved.address, &marker);
  EXPECT_EQ(saved.size, 0x12345678u);
}

TEST(Snapshot, EverySaveIsANewBufferValidUntilTheJobEnds) {
  ScopedJob job;
  std::vector<Saved> saves;
  for (int i = 0; i < 3; i++) {
    Host().Take(job, "n" + std::to_string(i), "sum", i, "w");
    saves.push_back(Host().Save(job));
    ASSERT_EQ(saves.back().status, 0);
  }
  EXPECT_NE(saves[0].address, saves[1].address);
  EXPECT_NE(saves[1].address, saves[2].address);
  EXPECT_NE(saves[0].address, saves[2].address);
  // Later saves and calls leave the earlier buffers as they were.
  Host().Take(job, "n0", "sum", 100, "late");
  for (const Saved &saved : saves) {
    const auto *bytes = static_cast<const uint8_t *>(saved.address);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + saved.size), saved.bytes);
  }
  // The job frees all three when it ends; the sanitizer leg sees a leak
  // otherwise.
}

// ---- Restoring ------------------------------------------------------------

TEST(Snapshot, RestoreMergesIntoTheJobsTotals) {
  ScopedJob source;
  Host().Take(source, "b", "sum", 20, "B1");
  Host().Take(source, "b", "sum", 2, "B2");
  Host().Take(source, "c", "max", 30, "C1");
  Saved saved = Host().Save(source);
  ASSERT_EQ(saved.status, 0);

  ScopedJob job;
  Host().Take(job, "a", "sum", 1, "A1");
  Host().Take(job, "b", "sum", 7, "old");
  ASSERT_EQ(Host().Restore(job, saved.address), 0);
  EXPECT_EQ(Host().Take(job, "a", "fetchsum", 0, ""), 1.0);
  EXPECT_EQ(Host().Who(job, "a", "max"), "A1");
  EXPECT_EQ(Host().Take(job, "b", "fetchsum", 0, ""), 22.0);
  EXPECT_EQ(Host().Take(job, "b", "fetchcount", 0, ""), 200.0);
  EXPECT_EQ(Host().Take(job, "b", "fetchmin", 0, ""), 2.0);
  EXPECT_EQ(Host().Who(job, "b", "min"), "B2");
  EXPECT_EQ(Host().Who(job, "b", "max"), "B1");
  EXPECT_EQ(Host().Take(job, "c", "fetchmax", 0, ""), 30.0);
  EXPECT_EQ(Host().Who(job, "c", "max"), "C1");
  EXPECT_EQ(SavedTotals(job).size(), 3u);
}

TEST(Snapshot, RestoreIntoItsOwnJobChangesNothing) {
  ScopedJob job;
  Host().Take(job, "a", "sum", 1.5, "x");
  Host().Take(job, "ab", "min", -3, "y");
  Saved saved = Host().Save(job);
  ASSERT_EQ(Host().Restore(job, saved.address), 0);
  EXPECT_EQ(Host().Save(job).bytes, saved.bytes);
}

TEST(Snapshot, ACopyRestoresLikeTheOriginal) {
  ScopedJob source;
  Host().Take(source, "a", "sum", 4, "x");
  Host().Take(source, "r", "max", 9, "y");
  Saved saved = Host().Save(source);
  const std::vector<uint8_t> copy = saved.bytes;
  // A copy at an odd address: the 8-byte values lie unaligned anyway.
  std::vector<uint8_t> shifted(copy.size() + 1);
  std::copy(copy.begin(), copy.end(), shifted.begin() + 1);
  ScopedJob fromOriginal;
  ScopedJob fromCopy;
  ScopedJob fromShifted;
  ASSERT_EQ(Host().Restore(fromOriginal, saved.address), 0);
  ASSERT_EQ(Host().Restore(fromCopy, copy.data()), 0);
  ASSERT_EQ(Host().Restore(fromShifted, shifted.data() + 1), 0);
  const std::vector<uint8_t> expected = Host().Save(fromOriginal).bytes;
  EXPECT_EQ(Host().Save(fromCopy).bytes, expected);
  EXPECT_EQ(Host().Save(fromShifted).bytes, expected);
  // Restoring only reads: the job's buffer and both copies are as they were.
  const auto *original = static_cast<const uint8_t *>(saved.address);
  EXPECT_EQ(std::vector<uint8_t>(original, original + saved.size), saved.bytes);
  EXPECT_EQ(copy, saved.bytes);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), shifted.begin() + 1));
}

TEST(Snapshot, ALaterRecordOfTheSameNameWins) {
  ScopedJob job;
  std::vector<uint8_t> bytes = Encode({{"d", 1, 1, 1, 1, "first", "first"},
                                       {"e", 5, 5, 5, 1, "e", "e"},
                                       {"d", 2, -2, 3, 4, "later", "last"}});
  ASSERT_EQ(Host().Restore(job, bytes.data()), 0);
  EXPECT_EQ(Described(SavedTotals(job)),
            Described({{"d", 2, -2, 3, 4, "later", "last"},
                       {"e", 5, 5, 5, 1, "e", "e"}}));
}

TEST(Snapshot, InvalidHeadersChangeNothing) {
  const std::vector<uint8_t> valid =
      Encode({{"x", 1, 1, 1, 1, "x", "x"}, {"y", 2, 2, 2, 1, "y", "y"}});
  struct Case {
    const char *label;
    uint32_t totalSize;
    uint32_t recordCount;
    uint32_t recordSize;
  };
  const uint32_t size = 12 + 2 * 796;
  // Counts whose 12 + n * 796 wraps around 2^32 to a small size: a check
  // computed in 32 bits would take them.
  const uint32_t wrapsTo12 = 0x40000000u;  // n * 796 is 199 * 2^32
  const uint32_t wrapsTo808 = 0x40000001u;
  const Case cases[] = {
      {"recordSize 795", size, 2, 795},
      {"recordSize 797", size, 2, 797},
      {"recordSize 0", size, 2, 0},
      {"totalSize one more", size + 1, 2, 796},
      {"totalSize one less", size - 1, 2, 796},
      {"totalSize of one record", 12 + 796, 2, 796},
      {"totalSize 0", 0, 2, 796},
      {"totalSize short of the header", 11, 0, 796},
      {"totalSize of its own field alone", 4, 0, 796},
      {"count wraps to 12", 12, wrapsTo12, 796},
      {"count wraps to one record", 808, wrapsTo808, 796},
      {"count all ones, wrapped size", uint32_t(12u + 0xFFFFFFFFu * 796u),
       0xFFFFFFFFu, 796},
      {"count all ones, largest size", 0xFFFFFFFFu, 0xFFFFFFFFu, 796},
      {"huge count, its own size", size, wrapsTo12 + 2, 796},
  };
  for (const Case &c : cases) {
    ScopedJob job;
    Host().Take(job, "x", "sum", 100, "kept");
    const std::vector<uint8_t> before = Host().Save(job).bytes;
    std::vector<uint8_t> header = valid;
    StoreU32(&header[0], c.totalSize);
    StoreU32(&header[4], c.recordCount);
    StoreU32(&header[8], c.recordSize);
    // The memory holds no more than totalSize bytes where that is less (but
    // always the size field itself): the sanitizer leg sees any read past.
    size_t held = std::clamp<size_t>(c.totalSize, 4, header.size());
    std::vector<uint8_t> bytes(header.begin(), header.begin() + held);
    EXPECT_EQ(Host().Restore(job, bytes.data()), 1) << c.label;
    EXPECT_EQ(Host().Save(job).bytes, before) << c.label;
  }
}

TEST(Snapshot, RestoreOfAnUnknownJobOrNullFails) {
  const std::vector<uint8_t> bytes = Encode({{"x", 1, 1, 1, 1, "x", "x"}});
  EXPECT_EQ(Host().Restore(ScopedJob::Unused(), bytes.data()), 1);
  ScopedJob job;
  EXPECT_EQ(Host().Restore(job, nullptr), 1);
  EXPECT_TRUE(SavedTotals(job).empty());
}

TEST(Snapshot, ANameWithoutItsNulStopsTheRestoreAtThatRecord) {
  struct Case {
    const char *label;
    size_t badRecord;
    std::vector<std::string> merged;
  };
  const Case cases[] = {
      {"third record", 2, {"x", "y"}},
      {"first record", 0, {}},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = Encode({{"x", 1, 1, 1, 1, "x", "x"},
                                         {"y", 2, 2, 2, 1, "y", "y"},
                                         {"z", 3, 3, 3, 1, "z", "z"}});
    bytes[12 + c.badRecord * 796 + 255] = 'Q';
    ScopedJob job;
    EXPECT_EQ(Host().Restore(job, bytes.data()), 1) << c.label;
    std::vector<std::string> names = Names(SavedTotals(job));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.merged) << c.label;
  }
}

TEST(Snapshot, NamesOfEveryLengthAreAccepted) {
  const std::string name255(255, 'n');
  ScopedJob job;
  std::vector<uint8_t> bytes =
      Encode({{"", 1, 1, 1, 1, "e", "e"}, {name255, 2, 2, 2, 1, "f", "f"}});
  ASSERT_EQ(Host().Restore(job, bytes.data()), 0);
  EXPECT_EQ(Host().Who(job, "", "max"), "e");
  EXPECT_EQ(Host().Take(job, name255, "fetchsum", 0, ""), 2.0);
  // A 300-character name finds the same total as its first 255.
  EXPECT_EQ(Host().Take(job, name255 + "tail", "fetchsum", 0, ""), 2.0);
  EXPECT_EQ(Names(SavedTotals(job)).size(), 2u);
}

TEST(Snapshot, TextsEndAtTheirFirstNul) {
  std::vector<uint8_t> bytes = Encode({{"ab", 1, 1, 1, 1, "m", "x"}});
  const std::string junk = "junk";
  for (size_t field : {kNameAt + 3, kMinWhoAt + 2, kMaxWhoAt + 200})
    std::copy(junk.begin(), junk.end(), bytes.begin() + 12 + field);
  ScopedJob job;
  ASSERT_EQ(Host().Restore(job, bytes.data()), 0);
  // Saved again, every field is its text and NUL padding alone.
  EXPECT_EQ(Described(SavedTotals(job)),
            Described({{"ab", 1, 1, 1, 1, "m", "x"}}));
  EXPECT_EQ(Host().RTWho(job, {Text("ab"), Text("min")}).written,
            "m" + std::string(254, '\0'));
}

// Restored, saved again and fetched by RT, every number keeps its 64 bits:
// on 32-bit x86 too, where a pass through the x87 stack would set the
// quiet bit of the signalling NaNs.
TEST(Snapshot, ValuesSurviveBitForBit) {
  const double negativeZero = -0.0;
  const std::vector<Total> totals = {
      {"zero", negativeZero, negativeZero, 0.0, 3, "m", "M"},
      {"inf", kInfinity, -kInfinity, kInfinity, 0xFFFFFFFFu, "", ""},
      {"nan", Binary64::Of(0x7FF8000000000001u),
       Binary64::Of(0xFFF8DEADBEEF0000u), Binary64::Of(0x7FFFFFFFFFFFFFFFu), 0,
       "a", "b"},
      {"signalling", Binary64::Of(0x7FF0000000000001u),
       Binary64::Of(0xFFF4000000000BADu), Binary64::Of(0x7FF4000000000001u), 1,
       "c", "d"},
      {"tiny", Binary64::Of(0x0000000000000001u),
       Binary64::Of(0x800FFFFFFFFFFFFFu), Binary64::Of(0x7FEFFFFFFFFFFFFFu), 2,
       "e", "f"},
  };
  std::vector<uint8_t> bytes = Encode(totals);
  ScopedJob job;
  ASSERT_EQ(Host().Restore(job, bytes.data()), 0);
  std::vector<Total> saved = SavedTotals(job);
  std::vector<std::string> expected = Described(totals);
  std::vector<std::string> found = Described(saved);
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  // RT hands every stored number out as it is.
  for (const Total &t : totals) {
    for (const auto &[operation, number] : {std::pair{"fetchsum", t.sum},
                                            {"fetchmin", t.min},
                                            {"fetchmax", t.max}}) {
      Outcome outcome = Host().RT(job, {Text(t.name), Text(operation)});
      EXPECT_EQ(outcome.status, 0) << t.name << " " << operation;
      EXPECT_EQ(Hex(outcome.NumberBits()), Hex(number.bits))
          << t.name << " " << operation;
    }
  }
  EXPECT_EQ(Host().Take(job, "inf", "fetchcount", 0, ""), 429496729500.0);
}

TEST(Snapshot, ARestoredCountWrapsToAFreshStart) {
  ScopedJob job;
  std::vector<uint8_t> bytes =
      Encode({{"w", 10, 1, 5, 0xFFFFFFFFu, "lo", "hi"}});
  ASSERT_EQ(Host().Restore(job, bytes.data()), 0);
  EXPECT_EQ(Host().Take(job, "w", "fetchaverage", 0, ""), 10.0 / 4294967295.0);
  // The count wraps to 0: this value is compared, not taken as the first.
  EXPECT_EQ(Host().Take(job, "w", "max", 100, "W"), 100.0);
  EXPECT_EQ(Host().Take(job, "w", "fetchcount", 0, ""), 0.0);
  EXPECT_EQ(Host().Take(job, "w", "fetchaverage", 0, ""), 0.0);
  EXPECT_EQ(Host().Who(job, "w", "min"), "lo");
  // The next value is the first of a count of 1: both extremes take it.
  EXPECT_EQ(Host().Take(job, "w", "max", -3, "V"), -3.0);
  EXPECT_EQ(Host().Take(job, "w", "fetchmin", 0, ""), -3.0);
  EXPECT_EQ(Host().Who(job, "w", "max"), "V");
}

TEST(Snapshot, WhoTextsAreBoundedTo255Characters) {
  const std::string who255(255, 'm');
  const std::string who256(256, 'M');  // no NUL in the whole field
  ScopedJob job;
  std::vector<uint8_t> bytes = Encode({{"t", 1, 1, 1, 1, who255, who256}});
  ASSERT_EQ(Host().Restore(job, bytes.data()), 0);
  EXPECT_EQ(Host().RTWho(job, {Text("t"), Text("min")}).written, who255);
  EXPECT_EQ(Host().RTWho(job, {Text("t"), Text("max")}).written,
            who256.substr(0, 255));
  std::vector<Total> saved = SavedTotals(job);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].minWho, who255);
  EXPECT_EQ(saved[0].maxWho, who256.substr(0, 255));

  // A 255-character who text taken by RT survives a save and a restore.
  ScopedJob fed;
  Host().Take(fed, "t", "sum", 1, who255 + "cut");
  ScopedJob restored;
  ASSERT_EQ(Host().Restore(restored, Host().Save(fed).address), 0);
  EXPECT_EQ(Host().Who(restored, "t", "max"), who255);
}

}  // namespace
}  // namespace kelvoran::abi
