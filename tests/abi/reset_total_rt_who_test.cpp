// ResetTotal and RTWho through the definition table: zeroing by name and
// by blank name, the who texts as exact 255-byte copies, and the failures
// in the order they are tested.
#include <gtest/gtest.h>

#include "failure_case.h"
#include "test_host.h"
#include "white_space_edges.h"

namespace kelvoran::abi {
namespace {

TestHost &Host() { return TestHost::Get(); }

// How many totals the job holds, read from a fresh snapshot's header.
uint32_t TotalCount(uint32_t job) {
  // Each call takes a new snapshot, so the count reflects the job as it is now. A save that fails
  // is recorded here, and the caller's own comparison still runs.
  Saved saved = Host().Save(job);
  EXPECT_EQ(saved.status, 0);
  // The count is the 32-bit word at byte 4, so 8 bytes must be there before it is read. A shorter
  // snapshot gives 0xFFFFFFFF, which no test here expects as a count.
  return saved.bytes.size() >= 8 ? LoadU32(&saved.bytes[4]) : 0xFFFFFFFFu;
}

// The 255 bytes RTWho writes for a text: its characters, NUL after them.
std::string Padded(const std::string &text) {
  // Cut first, then fill: a text of 300 characters becomes its first 255 with no NUL, while "Ann"
  // becomes 3 characters and 252 NULs.
  std::string bytes = text.substr(0, kResultTextLength);
  bytes.resize(kResultTextLength, '\0');
  return bytes;
}

// ---- ResetTotal ---------------------------------------------------------

TEST(ResetTotal, ZeroesOnlyTheNamedTotal) {
  ScopedJob job;
  Host().Take(job, "Sales", "sum", 10, "Ann");
  Host().Take(job, "Other", "sum", 3, "Oz");
  Outcome outcome = Host().ResetTotal(job, {Text("Sales")});
  ASSERT_EQ(outcome.status, 0);
  // Comparing bits tells +0.0 from -0.0, which compare equal as doubles.
  EXPECT_EQ(Bits(outcome.Number()), Bits(0.0));  // all 8 bytes
  EXPECT_EQ(outcome.texts[0], "Sales");
  EXPECT_EQ(Host().Take(job, "Sales", "fetchcount", 0, ""), 0.0);
  EXPECT_EQ(Host().Take(job, "Sales", "fetchsum", 0, ""), 0.0);
  EXPECT_EQ(Host().Who(job, "Sales", "min"), "");
  EXPECT_EQ(Host().Take(job, "Other", "fetchsum", 0, ""), 3.0);
  EXPECT_EQ(Host().Who(job, "Other", "max"), "Oz");
  // After the reset the next value is the first one again.
  EXPECT_EQ(Host().Take(job, "Sales", "min", -4, "Bo"), -4.0);
  // The negative value is what makes this tell: had the zeroed maximum of 0 taken part in the
  // comparison, fetchmax would give 0 and not -4.
  EXPECT_EQ(Host().Take(job, "Sales", "fetchmax", 0, ""), -4.0);
}

// Enough totals that many lie past the first slot that their name's lookup
// tries, and others still in it: each is found and zeroed where it lies.
TEST(ResetTotal, ZeroesEachOfManyTotalsAndNoOther) {
  ScopedJob job;
  const int kTotals = 200;
  // The value is i + 1 so that no total starts with a sum of 0: T0 holds 1, and its zeroing can be
  // seen.
  for (int i = 0; i < kTotals; i++)
    Host().Take(job, "T" + std::to_string(i), "sum", i + 1, "W");
  for (int i = 0; i < kTotals; i += 2) {
    Outcome outcome = Host().ResetTotal(job, {Text("T" + std::to_string(i))});
    ASSERT_EQ(outcome.status, 0) << i;
  }
  // Counted before the fetches below, because a fetch makes a total that is not there and would
  // hide a lost one.
  EXPECT_EQ(TotalCount(job), uint32_t{kTotals});
  for (int i = 0; i < kTotals; i++) {
    std::string name = "T" + std::to_string(i);
    bool zeroed = i % 2 == 0;
    EXPECT_EQ(Host().Take(job, name, "fetchsum", 0, ""), zeroed ? 0 : i + 1)
        << name;
    // The count statistic is 100 for each value taken, so a total left alone, fed once, gives 100.
    EXPECT_EQ(Host().Take(job, name, "fetchcount", 0, ""), zeroed ? 0 : 100)
        << name;
    EXPECT_EQ(Host().Who(job, name, "max"), zeroed ? "" : "W") << name;
  }
}

TEST(ResetTotal, AnUnknownNameBecomesAZeroedTotal) {
  ScopedJob job;
  Host().Take(job, "Sales", "sum", 10, "Ann");
  Outcome outcome = Host().ResetTotal(job, {Text("Ghost")});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.Number(), 0.0);
  // Read with RTWho, which makes no total: an empty text here shows that the reset itself made
  // "Ghost". A fetch would have made it and proved nothing.
  EXPECT_EQ(Host().Who(job, "Ghost", "max"), "");
  EXPECT_EQ(TotalCount(job), 2u);
  EXPECT_EQ(Host().Take(job, "Sales", "fetchsum", 0, ""), 10.0);
}

TEST(ResetTotal, ReadsNoParameterAfterTheFirst) {
  ScopedJob job;
  Host().Take(job, "Sales", "sum", 10, "Ann");
  Outcome outcome =
      Host().ResetTotal(job, {Text("Sales"), Text("Other"), Number(1)});
  ASSERT_EQ(outcome.status, 0);
  // Since an unknown name becomes a total, reading "Other" as a second name would have raised the
  // count to 2.
  EXPECT_EQ(TotalCount(job), 1u);
}

// A blank name zeroes every total; any other name zeroes its own alone.
TEST(ResetTotal, BlankNameZeroesEveryTotalAndMakesItsOwn) {
  struct Case {
    Param name;
    // The name under which the total is found afterwards. An absent text is stored as the empty
    // name, and white space is kept as it was given, not trimmed.
    std::string storedName;
    bool blank;
  };
  std::vector<Case> cases = {{Text(""), "", true},
                             {Text(" "), " ", true},
                             {Text("\t \r"), "\t \r", true},
                             {AbsentText(), "", true},
                             {Text(" x\t"), " x\t", false}};
  // Each edge byte becomes a name of one character, and the table's own flag says whether that
  // name counts as blank.
  for (const EdgeByte &edge : kWhiteSpaceEdges) {
    const std::string name(1, edge.byte);
    cases.push_back({Text(name), name, edge.blank});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.storedName));
    // A new job for each case, since the final count of 3 holds only if no earlier case has left
    // its name behind.
    ScopedJob job;
    Host().Take(job, "A", "sum", 5, "Ann");
    Host().Take(job, "B", "sum", 7, "Bob");
    // A name that is not blank has its own total already, which the reset
    // zeroes too.
    if (!c.blank) Host().Take(job, c.storedName, "sum", 9, "Cy");
    Outcome outcome = Host().ResetTotal(job, {c.name});
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.Number(), 0.0);
    for (auto [name, who] : {std::pair{"A", "Ann"}, std::pair{"B", "Bob"}}) {
      // A and B took one value each, so a count of 100 means untouched and 0 means zeroed.
      EXPECT_EQ(Host().Take(job, name, "fetchcount", 0, ""),
                c.blank ? 0.0 : 100.0)
          << name;
      EXPECT_EQ(Host().Who(job, name, "min"), c.blank ? "" : who) << name;
    }
    // An empty text also proves that the total exists, because RTWho on a missing name fails with
    // code 3 instead.
    EXPECT_EQ(Host().Who(job, c.storedName, "min"), "");
    // The count is 3 on both paths: a blank name is added to A and B by the reset, and a name that
    // is not blank was added by its own sum before it.
    EXPECT_EQ(TotalCount(job), 3u);
  }
}

// The number of parameters is tested before the job, so an empty call returns 6 even when the job
// is unknown. The job is tested before the name, so a blank name sent to an unknown job zeroes
// nothing in the open one.
TEST(ResetTotal, FailuresComeInTheirOrder) {
  const FailureCase cases[] = {
      {"no parameter", true, {}, 6, 0, "", nullptr},
      {"no parameter, unknown job", false, {}, 6, 0, "", nullptr},
      {"unknown job", false, {Text("Sales")}, -1, 1, "Job Not Found.", nullptr},
      {"unknown job, blank name",
       false,
       {Text("")},
       -1,
       1,
       "Job Not Found.",
       nullptr},
  };
  for (const FailureCase &c : cases) {
    ScopedJob job;
    Host().Take(job, "Sales", "sum", 10, "Ann");
    ExpectFailure(CallFailure(Host(), Host().Find("ResetTotal"), job, c), c);
    EXPECT_EQ(Host().Take(job, "Sales", "fetchsum", 0, ""), 10.0) << c.label;
    EXPECT_EQ(TotalCount(job), 1u) << c.label;
  }
}

// ---- RTWho --------------------------------------------------------------

TEST(RTWho, GivesTheWhoTextOfTheMinimumOrMaximum) {
  ScopedJob job;
  Host().Take(job, "Sales", "sum", 10, "Ann");
  Host().Take(job, "Sales", "sum", 30, "Bob");
  struct Case {
    const char *which;
    const char *who;
    const char *whichAfter;
  };
  // The which-text is lowered in the host's buffer, then matched by its beginning alone: "mInImAx"
  // becomes "minimax" and gives the minimum's text, although it ends in "max".
  const Case cases[] = {
      {"min", "Ann", "min"},         {"MAX", "Bob", "max"},
      {"Minimum", "Ann", "minimum"}, {"maxima", "Bob", "maxima"},
      {"MaxWho", "Bob", "maxwho"},   {"mInImAx", "Ann", "minimax"},
  };
  for (const Case &c : cases) {
    Outcome outcome = Host().RTWho(job, {Text("Sales"), Text(c.which)});
    ASSERT_EQ(outcome.status, 0) << c.which << ": " << outcome.message;
    EXPECT_EQ(outcome.written, Padded(c.who)) << c.which;
    EXPECT_EQ(outcome.texts[1], c.whichAfter);
    EXPECT_EQ(outcome.texts[0], "Sales");  // the name is never lowered
  }
}

TEST(RTWho, WritesExactly255BytesWithNulPadding) {
  struct Case {
    std::string who;
    std::string written;
  };
  const std::string x300(300, 'x');
  // Every byte lies above 0x7F, so the copy must treat such bytes as ordinary characters and
  // neither stop at them nor change them.
  std::string high(255, '\xFF');
  high[0] = '\x80';
  // The two parts of each expected text add up to 255 bytes. The lengths 238, 239 and 240 leave
  // 17, 16 and 15 NULs, so the padding too is tried on both sides of 16.
  const Case cases[] = {
      {"", std::string(255, '\0')},
      {"A", "A" + std::string(254, '\0')},
      // Texts that end at, before and after a multiple of 16 bytes.
      {x300.substr(0, 15), x300.substr(0, 15) + std::string(240, '\0')},
      {x300.substr(0, 16), x300.substr(0, 16) + std::string(239, '\0')},
      {x300.substr(0, 17), x300.substr(0, 17) + std::string(238, '\0')},
      {x300.substr(0, 31), x300.substr(0, 31) + std::string(224, '\0')},
      {x300.substr(0, 32), x300.substr(0, 32) + std::string(223, '\0')},
      {x300.substr(0, 224), x300.substr(0, 224) + std::string(31, '\0')},
      {x300.substr(0, 238), x300.substr(0, 238) + std::string(17, '\0')},
      {x300.substr(0, 239), x300.substr(0, 239) + std::string(16, '\0')},
      {x300.substr(0, 240), x300.substr(0, 240) + std::string(15, '\0')},
      // 254 characters and exactly one NUL; 255 fill the buffer, no NUL.
      {x300.substr(0, 254), x300.substr(0, 254) + std::string(1, '\0')},
      {x300.substr(0, 255), x300.substr(0, 255)},
      {x300.substr(0, 256), x300.substr(0, 255)},
      {x300, x300.substr(0, 255)},
      {high, high},
  };
  for (const Case &c : cases) {
    ScopedJob job;
    // A total's first value is both its minimum and its maximum, so this one call sets both texts
    // and the two reads below must agree.
    Host().Take(job, "T", "sum", 1, c.who);
    for (const char *which : {"min", "max"}) {
      Outcome outcome = Host().RTWho(job, {Text("T"), Text(which)});
      ASSERT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.written, c.written)
          << which << " for a who text of " << c.who.size() << " bytes";
    }
  }
}

TEST(RTWho, AShorterTextLeavesNothingOfALongerOneBehind) {
  ScopedJob job;
  const std::string longWho(200, 'L');
  // As the first value, 1 puts the long text in both fields. Then 2 lies above it and replaces
  // only the maximum's text, and 0 lies below it and replaces only the minimum's.
  Host().Take(job, "T", "max", 1, longWho);
  Host().Take(job, "T", "max", 2, "Ab");  // replaces maxWho
  Host().Take(job, "T", "min", 0, "C");   // replaces minWho
  // The comparison covers all 255 bytes written, so an 'L' left over after the first NUL would be
  // seen.
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("max")}).written, Padded("Ab"));
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("min")}).written, Padded("C"));
  // Zeroing empties both texts whole.
  Host().ResetTotal(job, {Text("T")});
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("max")}).written, Padded(""));
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("min")}).written, Padded(""));
  // Zeroing empties texts that fill the field's first 16 bytes and more,
  // and the zeroed total's first value gives both texts, shorter than
  // those, then a value gives one.
  const std::string shorter(20, 'S');
  Host().Take(job, "T", "sum", 5, longWho);
  Host().ResetTotal(job, {Text("T")});
  for (const char *which : {"max", "min"})
    EXPECT_EQ(Host().RTWho(job, {Text("T"), Text(which)}).written, Padded(""))
        << which;
  Host().Take(job, "T", "sum", 5, shorter);
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("max")}).written,
            Padded(shorter));
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("min")}).written,
            Padded(shorter));
  // 9 is above the maximum of 5 but not below the minimum, so only the maximum's text changes and
  // the minimum keeps its 20 characters.
  Host().Take(job, "T", "sum", 9, "D");
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("max")}).written, Padded("D"));
  EXPECT_EQ(Host().RTWho(job, {Text("T"), Text("min")}).written,
            Padded(shorter));
}

TEST(RTWho, FindsTheBlankNamedTotalOnlyOnceMade) {
  ScopedJob job;
  EXPECT_EQ(Host().Who(job, "", "min"), "<status -1, code 3>");
  // Reset is the operation that RT accepts with a blank name, and it makes the total called "" as
  // it zeroes the rest.
  ASSERT_EQ(Host().RT(job, {Text(""), Text("reset")}).status, 0);
  EXPECT_EQ(Host().Who(job, "", "min"), "");
  // One space is blank as well, yet it is a different name: RTWho looks for the exact characters
  // and does not treat blank names as one.
  EXPECT_EQ(Host().Who(job, " ", "min"), "<status -1, code 3>");
}

// The order is: number of parameters, job, absent name, lookup of the total, absent which-text,
// then its match. The which-text is lowered only once the total is found, so "MIN" stays in
// capitals after an unknown job or name, while "AVERAGE" comes back as "average".
TEST(RTWho, FailuresComeInTheirOrderAndTouchNothing) {
  // clang-format off
  const FailureCase cases[] = {
      {"no parameters", true, {}, 6, 0, "", nullptr},
      {"only a name", true, {Text("Sales")}, 6, 0, "", nullptr},
      {"only a name, unknown job", false, {Text("Sales")}, 6, 0, "", nullptr},
      {"unknown job", false, {Text("Sales"), Text("MIN")},
       -1, 1, "Job Not Found.", "MIN"},
      {"no name text", true, {AbsentText(), Text("MIN")},
       -1, 4, "Invalid Name", "MIN"},
      {"no name text, no which-text", true, {AbsentText(), AbsentText()},
       -1, 4, "Invalid Name", nullptr},
      {"no such total", true, {Text("Nobody"), Text("MIN")},
       -1, 3, "Name Not Found.", "MIN"},
      {"no such total beats a bad which-text", true,
       {Text("Nobody"), Text("BOGUS")}, -1, 3, "Name Not Found.", "BOGUS"},
      {"no such total beats no which-text", true,
       {Text("Nobody"), AbsentText()}, -1, 3, "Name Not Found.", nullptr},
      {"names keep their case", true, {Text("sales"), Text("min")},
       -1, 3, "Name Not Found.", "min"},
      {"no blank rule", true, {Text(" "), Text("min")},
       -1, 3, "Name Not Found.", "min"},
      {"no which-text", true, {Text("Sales"), AbsentText()},
       -1, 4, "Invalid Name", nullptr},
      {"neither min nor max", true, {Text("Sales"), Text("AVERAGE")},
       -1, 6, "Invalid Operation Code.", "average"},
      {"'mi' is short of min", true, {Text("Sales"), Text("Mi")},
       -1, 6, "Invalid Operation Code.", "mi"},
      {"empty which-text", true, {Text("Sales"), Text("")},
       -1, 6, "Invalid Operation Code.", ""},
      {"'ma x'", true, {Text("Sales"), Text("MA X")},
       -1, 6, "Invalid Operation Code.", "ma x"},
  };
  // clang-format on
  for (const FailureCase &c : cases) {
    ScopedJob job;
    Host().Take(job, "Sales", "sum", 10, "Ann");
    ExpectFailure(CallFailure(Host(), Host().Find("RTWho"), job, c), c);
    // RTWho never makes a total, and a failure changes none.
    EXPECT_EQ(TotalCount(job), 1u) << c.label;
    EXPECT_EQ(Host().Who(job, "Sales", "max"), "Ann") << c.label;
  }
}

}  // namespace
}  // namespace kelvoran::abi
