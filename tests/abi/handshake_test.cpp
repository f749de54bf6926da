// The version handshake, termination, the error messages and the three
// registration tables, read as raw bytes through the exports.
#include <gtest/gtest.h>

#include <cstring>

#include "test_host.h"

namespace kelvoran::abi {
namespace {

// Gives the tests their way to the library: they call its exports through the TestHost returned
// here and compare statuses, numbers and texts with fixed expectations. The handshake and job
// tests watch which totals outlive a refused version, a termination or the end of a job. The
// message test lays a code into a result area and asks for its text. The registration tests follow
// each header to its table and copy the texts up to the closing entry, so that a later walk can be
// compared with an earlier one.
TestHost &Host() { return TestHost::Get(); }

TEST(Handshake, VersionIsTheSameWhateverInitializeAnswered) {
  EXPECT_EQ(Host().GetVersion(), 0x0500);
  struct Case {
    uint32_t offered;
    int32_t answer;
  };
  // The answer turns from -1 to 0 between 0x04FF and 0x0500. That 0xFFFFFFFF is accepted shows an
  // unsigned comparison: read as signed it would be -1, lie below 0x0500 and be refused.
  const Case cases[] = {
      {0x04FF, -1}, {0x0500, 0}, {0x0501, 0}, {0xFFFFFFFF, 0}, {0, -1}};
  for (const Case &c : cases) {
    EXPECT_EQ(Host().Initialize(c.offered), c.answer) << std::hex << c.offered;
    EXPECT_EQ(Host().GetVersion(), 0x0500) << "after offering " << c.offered;
  }
}

TEST(Handshake, RefusedInitializeLeavesEverythingWorking) {
  ASSERT_EQ(Host().Initialize(0x04FF), -1);
  ScopedJob job;
  EXPECT_EQ(Host().Take(job, "Sales", "sum", 4, "Ann"), 4.0);
}

TEST(Handshake, TerminateEndsNoJob) {
  ScopedJob job;
  ASSERT_EQ(Host().Take(job, "Sales", "sum", 10, "Ann"), 10.0);
  EXPECT_EQ(Host().Terminate(), 0);
  // 10 from before Terminate plus 5 gives 15.0, so both the job and its total must still be there.
  EXPECT_EQ(Host().Take(job, "Sales", "sum", 5, "Bob"), 15.0);
  EXPECT_EQ(Host().Terminate(), 0);
}

TEST(Jobs, StartEndAndRestartFollowTheJobNumber) {
  const uint32_t number = ScopedJob::Unused();
  Host().StartJob(number);
  Host().Take(number, "Sales", "sum", 10, "Ann");
  Host().StartJob(number);  // already open: changes nothing
  EXPECT_EQ(Host().Take(number, "Sales", "fetchsum", 0, ""), 10.0);
  Host().EndJob(number);
  // Two texts are enough to pass RT's check for missing parameters, so the failure seen is that of
  // the job lookup, which comes before the name is looked at.
  EXPECT_EQ(Host().RT(number, {Text("Sales"), Text("fetchsum")}).ErrorCode(),
            1u);
  Host().EndJob(number);    // no longer open: ignored
  Host().StartJob(number);  // a new job with no totals
  Saved saved = Host().Save(number);
  EXPECT_EQ(saved.size, 12u);
  Host().EndJob(number);
  EXPECT_EQ(Host().Save(number).status, 1);
}

// Each report function called right after the end of the job that the
// call before it named, while this thread's copy of the job it found last
// still names it: the job is not found. Started again, the number is a new
// job without the totals of the old one.
TEST(Jobs, EachFunctionRightAfterAnEndFindsNoJob) {
  struct Case {
    const char *function;
    std::vector<Param> params;
    int32_t afterRestart;  // the status once the job is started again
  };
  // In the restarted job "Sales" is absent. RT and ResetTotal make it, zeroed, and succeed with
  // 0.0; RTWho only looks names up, so it fails.
  const Case cases[] = {
      {"RT", {Text("Sales"), Text("fetchsum")}, 0},
      {"RTWho", {Text("Sales"), Text("max")}, -1},  // "Name Not Found."
      {"ResetTotal", {Text("Sales")}, 0},
  };
  for (const Case &c : cases) {
    const uint32_t number = ScopedJob::Unused();
    Host().StartJob(number);
    Host().Take(number, "Sales", "sum", 10, "Ann");
    Host().EndJob(number);
    Outcome ended = Host().Call(Host().Find(c.function), number, c.params);
    EXPECT_EQ(ended.status, -1) << c.function;
    EXPECT_EQ(ended.ErrorCode(), 1u) << c.function;
    Host().StartJob(number);
    // The number's second life holds "Other" but not "Sales", and again ends right after a call
    // that named it. The third life must show nothing of either.
    Host().Take(number, "Other", "sum", 1, "Bob");
    Host().EndJob(number);
    Host().StartJob(number);
    Outcome restarted = Host().Call(Host().Find(c.function), number, c.params);
    EXPECT_EQ(restarted.status, c.afterRestart) << c.function;
    if (c.afterRestart == 0) {
      EXPECT_EQ(restarted.Number(), 0.0) << c.function;
    } else {
      EXPECT_EQ(restarted.ErrorCode(), 3u) << c.function;
    }
    // A lookup that still reached the second life's totals would answer "Bob" here. The call above
    // cannot tell the two apart, since "Sales" is missing from that life as well.
    EXPECT_EQ(Host().Who(number, "Other", "max"), "<status -1, code 3>")
        << c.function;
    Host().EndJob(number);
  }
}

std::array<uint8_t, kBlockResultWidth> AreaHolding(uint32_t low,
                                                   uint32_t high) {
  // The area begins at byte 2 of the block: low fills bytes 2 to 5 and high bytes 6 to 9, in
  // native byte order, and whatever follows stays zero.
  std::array<uint8_t, kBlockResultWidth> area{};
  StoreNativeU32(area.data(), low);
  StoreNativeU32(area.data() + 4, high);
  return area;
}

TEST(ErrorRecovery, GivesTheMessageOfTheLowHalfOfTheCode) {
  struct Case {
    uint32_t bytes2to5;
    uint32_t bytes6to9;
    const char *message;
  };
  // The code is 16 bits wide: 0x00010004 counts as 4, while 0x00000100 stays 256 and is unknown.
  // If just the lowest byte counted, that row would give "No Error." instead.
  const Case cases[] = {
      {0, 0, "No Error."},
      {1, 0, "Job Not Found."},
      {2, 0, "Invalid Job."},
      {3, 0, "Name Not Found."},
      {4, 0, "Invalid Name"},
      {5, 0, "Duplicate Name."},
      {6, 0, "Invalid Operation Code."},
      {7, 0, "Illegal Operation."},
      // Only the code's low half is read: its high half is not the code.
      {0x00010004, 0, "Invalid Name"},
      {0xFFFF0003, 0xFFFFFFFF, "Name Not Found."},
      {7, 0x12345678, "Illegal Operation."},
      // Codes no function stores get the library's own fixed text.
      {8, 0, "Unknown Error."},
      {0xFFFF, 0, "Unknown Error."},
      {0x00000100, 0, "Unknown Error."},
  };
  // Each row runs with three values of the second argument, and the message must not depend on it.
  for (const Case &c : cases)
    for (uint32_t second : {0u, 1u, 0xFFFFFFFFu})
      EXPECT_EQ(
          Host().ErrorMessage(AreaHolding(c.bytes2to5, c.bytes6to9), second),
          c.message)
          << std::hex << "bytes 2-5 " << c.bytes2to5 << ", second " << second;
}

// ---- Registration tables ------------------------------------------------

struct Table {
  const char *name;
  // A pointer to the member function rather than a stored address, so that a test can ask for the
  // same header twice and compare the answers.
  const uint8_t *(TestHost::*header)() const;
};
const Table kTables[] = {
    {"definitions", &TestHost::DefinitionHeader},
    {"templates", &TestHost::TemplateHeader},
    {"examples", &TestHost::ExampleHeader},
};

std::vector<std::string> TextTable(const uint8_t *header) {
  std::vector<std::string> texts;
  // The table's address follows the header's 2-byte size, at an offset that is no multiple of an
  // address's width, so it is loaded from a byte pointer.
  const auto *at =
      static_cast<const uint8_t *>(LoadAddress(header + kHeaderTable));
  // The table carries no count: a null address closes it.
  for (; LoadAddress(at) != nullptr; at += kAddressWidth)
    texts.push_back(static_cast<const char *>(LoadAddress(at)));
  return texts;
}

struct DefinitionEntry {
  std::string text;
  // Kept as a bare address, to be compared with null and with the other entries.
  const void *entry;
  uint32_t host0;
  uint16_t host1;
  uint16_t host2;
};

// The check of the closing entry runs on each walk. It uses EXPECT because gtest's ASSERT needs a
// function that returns void; the entries are returned even when it fails.
std::vector<DefinitionEntry> DefinitionTable() {
  std::vector<DefinitionEntry> entries;
  const uint8_t *header = Host().DefinitionHeader();
  // Declared outside the loop because it must still point at the closing entry when the bytes are
  // checked.
  const auto *at =
      static_cast<const uint8_t *>(LoadAddress(header + kHeaderTable));
  for (; LoadAddress(at) != nullptr; at += kDefinitionSize)
    entries.push_back({static_cast<const char *>(LoadAddress(at)),
                       LoadAddress(at + kDefinitionEntry),
                       LoadNativeU32(at + kDefinitionHost0),
                       LoadNativeU16(at + kDefinitionHost0 + 4),
                       LoadNativeU16(at + kDefinitionHost0 + 6)});
  // The closing entry is zero in every byte.
  for (size_t i = 0; i < kDefinitionSize; i++)
    EXPECT_EQ(at[i], 0) << "byte " << i << " of the closing entry";
  return entries;
}

TEST(Registration, HeadersGiveTheirOwnSizeAndTheSameAddressAlways) {
  for (const Table &table : kTables) {
    const uint8_t *header = (Host().*table.header)();
    // Fatal, since the lines below read through the pointer.
    ASSERT_NE(header, nullptr) << table.name;
    // 6 with 32-bit addresses, 10 with 64-bit ones.
    EXPECT_EQ(LoadNativeU16(header), kHeaderSize) << table.name;
    // Ties the size to the pointer width of this build: 2 + 8 = 10, or 2 + 4 = 6.
    EXPECT_EQ(LoadNativeU16(header), 2 + sizeof(void *)) << table.name;
    EXPECT_NE(LoadAddress(header + kHeaderTable), nullptr) << table.name;
    EXPECT_EQ((Host().*table.header)(), header) << table.name;
  }
}

TEST(Registration, DefinitionTableListsTheThreeFunctionsInOrder) {
  const std::vector<DefinitionEntry> entries = DefinitionTable();
  const char *expected[] = {
      "Number ResetTotal (String)",
      "Number RT (String, String, Number, String)",
      "String RTWho (String, String)",
  };
  // Fatal, since the code below indexes entries 0 to 2.
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(entries[i].text, expected[i]);
    EXPECT_NE(entries[i].entry, nullptr) << expected[i];
    EXPECT_EQ(entries[i].host0, 0u) << expected[i];
    EXPECT_EQ(entries[i].host1, 1u) << expected[i];
    EXPECT_EQ(entries[i].host2, 1u) << expected[i];
  }
  // Three comparisons cover each pair, so no two texts can share an entry point.
  EXPECT_NE(entries[0].entry, entries[1].entry);
  EXPECT_NE(entries[1].entry, entries[2].entry);
  EXPECT_NE(entries[0].entry, entries[2].entry);
}

TEST(Registration, TemplatesAndExamplesFollowTheSameOrder) {
  // A template has one comma fewer than the function has parameters: three for RT's four, none for
  // ResetTotal's one.
  const std::vector<std::string> templates = {"ResetTotal (!)", "RT (!,,,)",
                                              "RTWho (!,)"};
  const std::vector<std::string> examples = {
      "\tResetTotal (String)", "\tRT (String, String, Number, String)",
      "\tRTWho (String, String)"};
  EXPECT_EQ(TextTable(Host().TemplateHeader()), templates);
  EXPECT_EQ(TextTable(Host().ExampleHeader()), examples);
}

TEST(Registration, EntryPointsAreTheFunctionsTheirTextsName) {
  ScopedJob job;
  // Entry 2 behaves as RT: a sum of 10 gives 10.
  Outcome rt = Host().RT(job, {Text("T"), Text("sum"), Number(10), Text("A")});
  EXPECT_EQ(rt.status, 0);
  EXPECT_EQ(rt.Number(), 10.0);
  // Entry 3 behaves as RTWho: the who text of that total.
  EXPECT_EQ(Host().Who(job, "T", "max"), "A");
  // Entry 1 behaves as ResetTotal: one text parameter zeroes the total.
  Outcome reset = Host().ResetTotal(job, {Text("T")});
  EXPECT_EQ(reset.status, 0);
  // The total held 10 before the reset, so 0.0 shows that entry 1 really acted on it.
  EXPECT_EQ(Host().Take(job, "T", "fetchsum", 0, ""), 0.0);
}

TEST(Registration, TablesAreUnchangedByCalls) {
  // Returns copies of the texts, not their addresses: a change in the tables' memory could not
  // alter the earlier snapshot too and so go unnoticed.
  auto snapshotOfTables = [] {
    std::vector<std::string> all;
    for (const DefinitionEntry &entry : DefinitionTable())
      all.push_back(entry.text);
    for (const std::string &text : TextTable(Host().TemplateHeader()))
      all.push_back(text);
    for (const std::string &text : TextTable(Host().ExampleHeader()))
      all.push_back(text);
    return all;
  };
  const std::vector<std::string> before = snapshotOfTables();
  {
    ScopedJob job;
    // The capitals in "SUM" and in "MIN" below take these calls through the lowering, which writes
    // into the text it is given.
    Host().Take(job, "Sales", "SUM", 1, "Ann");
    Host().Who(job, "Sales", "MIN");
    Host().ResetTotal(job, {Text("")});
    Host().Save(job);
  }
  EXPECT_EQ(snapshotOfTables(), before);
}

}  // namespace
}  // namespace kelvoran::abi
