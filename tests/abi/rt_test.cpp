// RT through the definition table: every operation and its statistic, the
// blank-name reset, the failures in the order they are tested, and the
// values and texts at their edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "failure_case.h"
#include "test_host.h"
#include "white_space_edges.h"

namespace kelvoran::abi {
namespace {

TestHost &Host() { return TestHost::Get(); }

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::vector<Param> Args(std::string_view name, std::string_view operation,
                        double value, std::string_view who) {
  return {Text(name), Text(operation), Number(value), Text(who)};
}

// True when the job holds a total of that name: RTWho finds it.
bool Exists(uint32_t job, std::string_view name) {
  return Host().RTWho(job, {Text(name), Text("min")}).status == 0;
}

struct Step {
  std::vector<Param> params;
  double result;
  const char *operationAfter;  // the host's operation text after the call
};

// Runs the steps in order on one job; each must succeed with its result.
void RunSteps(uint32_t job, const std::vector<Step> &steps) {
  for (size_t i = 0; i < steps.size(); i++) {
    const Step &step = steps[i];
    Outcome outcome = Host().RT(job, step.params);
    const std::string label =
        "step " + std::to_string(i) + " (" + step.params[1].text + ")";
    ASSERT_EQ(outcome.status, 0) << label << ": " << outcome.message;
    EXPECT_EQ(outcome.Number(), step.result) << label;
    EXPECT_EQ(outcome.texts[1], step.operationAfter) << label;
  }
}

TEST(RT, OperationsGiveTheirStatistic) {
  ScopedJob job;
  RunSteps(job,
           {
               {Args("Sales", "sum", 10, "Ann"), 10.0, "sum"},
               {Args("Sales", "sum", 30, "Bob"), 40.0, "sum"},
               {Args("Sales", "fetchcount", 0, ""), 200.0, "fetchcount"},
               {Args("Sales", "fetchaverage", 0, ""), 20.0, "fetchaverage"},
               {Args("Sales", "fetchmin", 0, ""), 10.0, "fetchmin"},
               {Args("Sales", "fetchmax", 0, ""), 30.0, "fetchmax"},
               // Lower-cased in the host's buffer, then matched: 5 is taken.
               {Args("Sales", "MAX", 5, "Cy"), 30.0, "max"},
               {Args("Sales", "fetchsum", 0, ""), 45.0, "fetchsum"},
               {Args("Sales", "fetchmin", 0, ""), 5.0, "fetchmin"},
               {Args("Sales", "fetchcount", 0, ""), 300.0, "fetchcount"},
               // Prefixes: the rest of the text is not looked at.
               {Args("Sales", "Summary", 1, "x"), 46.0, "summary"},
               {Args("Sales", "countdown", 4, "y"), 500.0, "countdown"},
               {Args("Sales", "minimum", 0.5, "z"), 0.5, "minimum"},
               {Args("Sales", "Average", 9.5, "w"), 60.0 / 7.0, "average"},
               {Args("Sales", "maximal", 31, "v"), 31.0, "maximal"},
               {Args("Sales", "FetchAverageNow", 0, ""), 91.0 / 8.0,
                "fetchaveragenow"},
               // Fetching takes nothing, whatever the value.
               {Args("Sales", "fetchsum", 1000, "no"), 91.0, "fetchsum"},
               // A reset zeroes the total and does not take its value.
               {Args("Sales", "reset", 99, "Dee"), 0.0, "reset"},
               {Args("Sales", "fetchcount", 0, ""), 0.0, "fetchcount"},
               {Args("Sales", "fetchmin", 0, ""), 0.0, "fetchmin"},
               {Args("Sales", "fetchmax", 0, ""), 0.0, "fetchmax"},
               {Args("Sales", "fetchaverage", 0, ""), 0.0, "fetchaverage"},
               {Args("Sales", "fetchsum", 0, ""), 0.0, "fetchsum"},
               // After a reset the next value is the first again.
               {Args("Sales", "max", -2, "X"), -2.0, "max"},
               {Args("Sales", "fetchmin", 0, ""), -2.0, "fetchmin"},
               // Capitals after a whole name are lowered too, in the word
               // that holds the name's end and in the words after it.
               {Args("Sales", "sumUP", 4, "r"), 2.0, "sumup"},
               {Args("Sales", "fetchsumNOW", 0, ""), 2.0, "fetchsumnow"},
               {Args("Sales", "fetchcountXY", 0, ""), 200.0, "fetchcountxy"},
               {Args("Sales", "ResetSum", 7, "q"), 0.0, "resetsum"},
           });
  EXPECT_EQ(Host().Who(job, "Sales", "min"), "");
}

TEST(RT, TakingOperationsWithoutValueOrWhoTakeNothing) {
  ScopedJob job;
  ASSERT_EQ(Host().Take(job, "Sales", "sum", 10, "Ann"), 10.0);
  RunSteps(job, {
                    {{Text("Sales"), Text("sum")}, 10.0, "sum"},
                    {{Text("Sales"), Text("sum"), Number(5)}, 10.0, "sum"},
                    {{Text("Sales"), Text("count"), Number(5)}, 100.0, "count"},
                    {{Text("Sales"), Text("min")}, 10.0, "min"},
                    {{Text("Sales"), Text("average")}, 10.0, "average"},
                });
}

TEST(RT, NewTotalsStartFromTheirFirstValue) {
  struct Case {
    const char *operation;
    double value;
    double result;
    const char *fetch;
    double fetched;
  };
  const Case cases[] = {
      // Fetching makes the total but takes nothing; no division by zero.
      {"fetchsum", 7, 0.0, "fetchcount", 0.0},
      {"fetchmax", 7, 0.0, "fetchaverage", 0.0},
      {"fetchaverage", 7, 0.0, "fetchmin", 0.0},
      {"average", 7, 7.0, "fetchcount", 100.0},
      {"count", 7, 100.0, "fetchsum", 7.0},
      // The stored zeros play no part in the first extremes.
      {"min", -2, -2.0, "fetchmax", -2.0},
      {"max", -2, -2.0, "fetchmin", -2.0},
      {"reset", 7, 0.0, "fetchcount", 0.0},
  };
  for (const Case &c : cases) {
    ScopedJob job;
    EXPECT_EQ(Host().Take(job, "New", c.operation, c.value, "x"), c.result)
        << c.operation;
    EXPECT_EQ(Host().Take(job, "New", c.fetch, 0, ""), c.fetched)
        << c.operation << " then " << c.fetch;
  }
}

TEST(RT, NamesKeepTheirCaseAndWhiteSpaceAndTheirFirst255Characters) {
  ScopedJob job;
  const std::string x255(255, 'x');
  const std::string x300(300, 'x');
  Host().Take(job, "Sales", "sum", 1, "");
  Host().Take(job, "sales", "sum", 2, "");
  Host().Take(job, "Sales ", "sum", 4, "");
  Host().Take(job, x300, "sum", 8, "");
  Host().Take(job, x255, "sum", 16, "");
  Host().Take(job, x255.substr(1), "sum", 32, "");
  struct Case {
    std::string name;
    double sum;
  };
  const Case cases[] = {
      {"Sales", 1}, {"sales", 2}, {"Sales ", 4},
      {x300, 24},   {x255, 24},   {x255.substr(1), 32},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Host().Take(job, c.name, "fetchsum", 0, ""), c.sum)
        << "a name of " << c.name.size() << " characters";
  EXPECT_EQ(Host().Save(job).bytes.size(), 12u + 5 * 796);
}

TEST(RT, OpenJobsKeepSeparateTotals) {
  ScopedJob first;
  ScopedJob second;
  Host().Take(first, "Sales", "sum", 10, "Ann");
  Host().Take(second, "Sales", "sum", 3, "Bob");
  EXPECT_EQ(Host().Take(first, "Sales", "fetchsum", 0, ""), 10.0);
  EXPECT_EQ(Host().Take(second, "Sales", "fetchsum", 0, ""), 3.0);
  EXPECT_EQ(Host().Who(first, "Sales", "max"), "Ann");
  EXPECT_EQ(Host().Who(second, "Sales", "max"), "Bob");
}

TEST(RT, JobNumbersZeroAndAllOnesAreOrdinary) {
  for (uint32_t number : {0u, 0xFFFFFFFFu}) {
    ScopedJob job(number);
    EXPECT_EQ(Host().Take(job, "Sales", "sum", 2, "Ann"), 2.0) << number;
    EXPECT_EQ(Host().Take(job, "Sales", "sum", 3, "Bob"), 5.0) << number;
  }
}

// ---- The blank name --------------------------------------------------

// A blank name resets every total; any other name resets its own alone.
TEST(RT, BlankNameResetZeroesEveryTotalAndMakesItsOwn) {
  struct Case {
    Param name;
    const char *operation;
    const char *operationAfter;
    std::string storedName;
    bool blank;
  };
  std::vector<Case> cases = {
      {Text(""), "reset", "reset", "", true},
      {Text("   "), "Reset all", "reset all", "   ", true},
      {Text("\t\n\v\f\r "), "RESET", "reset", "\t\n\v\f\r ", true},
      {AbsentText(), "resetx", "resetx", "", true},
  };
  for (const EdgeByte &edge : kWhiteSpaceEdges) {
    const std::string name(1, edge.byte);
    cases.push_back({Text(name), "reset", "reset", name, edge.blank});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.storedName) + " " + c.operation);
    ScopedJob job;
    Host().Take(job, "A", "sum", 5, "Ann");
    Host().Take(job, "B", "max", 7, "Bob");
    Outcome outcome =
        Host().RT(job, {c.name, Text(c.operation), Number(3), Text("w")});
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.Number(), 0.0);
    EXPECT_EQ(outcome.texts[1], c.operationAfter);
    struct Kept {
      const char *name;
      double sum;
      const char *who;
    };
    for (const Kept &k : {Kept{"A", 5, "Ann"}, Kept{"B", 7, "Bob"}}) {
      EXPECT_EQ(Host().Take(job, k.name, "fetchcount", 0, ""),
                c.blank ? 0.0 : 100.0)
          << k.name;
      EXPECT_EQ(Host().Take(job, k.name, "fetchsum", 0, ""),
                c.blank ? 0.0 : k.sum)
          << k.name;
      EXPECT_EQ(Host().Who(job, k.name, "max"), c.blank ? "" : k.who) << k.name;
    }
    // The name is itself a total now, zeroed, and saved with the rest.
    EXPECT_EQ(Host().Who(job, c.storedName, "min"), "");
    Saved saved = Host().Save(job);
    ASSERT_EQ(saved.status, 0);
    EXPECT_EQ(LoadU32(&saved.bytes[4]), 3u);
  }
}

// ---- Failures, in the order they are tested -----------------------------

struct RTFailure {
  FailureCase call;
  const char *madeTotal;    // a name that exists afterwards, or nullptr
  const char *absentTotal;  // a name that must not exist afterwards
};

TEST(RT, FailuresComeInTheirOrderAndLeaveOnlyWhatTheySay) {
  // clang-format off
  const RTFailure cases[] = {
      {{"no parameters", true, {}, 6, 0, "", nullptr}, nullptr, nullptr},
      {{"only a name", true, {Text("Sales")}, 6, 0, "", nullptr},
       nullptr, "Sales"},
      {{"missing beats an unknown job", false, {Text("Sales")},
        6, 0, "", nullptr}, nullptr, nullptr},
      {{"unknown job", false, Args("Sales", "SUM", 1, "x"),
        -1, 1, "Job Not Found.", "SUM"}, nullptr, nullptr},
      {{"unknown job beats a blank name", false, {Text(""), Text("SUM")},
        -1, 1, "Job Not Found.", "SUM"}, nullptr, nullptr},
      {{"blank name, no operation text", true,
        {Text(""), AbsentText(), Number(1), Text("x")},
        -1, 4, "Invalid Name", nullptr}, nullptr, ""},
      {{"blank name, not a reset", true, Args(" ", "SUM", 5, "x"),
        -1, 4, "Invalid Name", "sum"}, nullptr, " "},
      {{"absent name, not a reset", true, {AbsentText(), Text("FetchSum")},
        -1, 4, "Invalid Name", "fetchsum"}, nullptr, ""},
      {{"blank name, 'rese' is short of a reset", true,
        {Text("\t"), Text("rese")}, -1, 4, "Invalid Name", "rese"},
       nullptr, "\t"},
      {{"no operation text", true,
        {Text("Fresh"), AbsentText(), Number(1), Text("x")},
        -1, 4, "Invalid Name", nullptr}, "Fresh", nullptr},
      {{"unknown operation", true, Args("Fresh", "BOGUS", 1, "x"),
        -1, 6, "Invalid Operation Code.", "bogus"}, "Fresh", nullptr},
      {{"empty operation", true, {Text("Fresh"), Text("")},
        -1, 6, "Invalid Operation Code.", ""}, "Fresh", nullptr},
      {{"'fetch' alone", true, {Text("Fresh"), Text("Fetch")},
        -1, 6, "Invalid Operation Code.", "fetch"}, "Fresh", nullptr},
      {{"'avg'", true, {Text("Fresh"), Text("avg")},
        -1, 6, "Invalid Operation Code.", "avg"}, "Fresh", nullptr},
      {{"'su'", true, {Text("Fresh"), Text("SU")},
        -1, 6, "Invalid Operation Code.", "su"}, "Fresh", nullptr},
      {{"'Xum': 'sum' but for its first character", true,
        Args("Kept", "Xum", 7, "Bob"),
        -1, 6, "Invalid Operation Code.", "xum"}, "Kept", nullptr},
      {{"bytes above 0x7F are not letters", true,
        {Text("Fresh"), Text("\xC4SUM")},
        -1, 6, "Invalid Operation Code.", "\xC4sum"}, "Fresh", nullptr},
  };
  // clang-format on
  for (const RTFailure &c : cases) {
    ScopedJob job;
    Host().Take(job, "Kept", "sum", 5, "Ann");
    ExpectFailure(CallFailure(Host(), Host().Find("RT"), job, c.call), c.call);
    if (c.madeTotal != nullptr) {
      EXPECT_TRUE(Exists(job, c.madeTotal)) << c.call.label;
    }
    if (c.absentTotal != nullptr) {
      EXPECT_FALSE(Exists(job, c.absentTotal)) << c.call.label;
    }
    // No failure changes a total.
    EXPECT_EQ(Host().Take(job, "Kept", "fetchsum", 0, ""), 5.0) << c.call.label;
    EXPECT_EQ(Host().Who(job, "Kept", "max"), "Ann") << c.call.label;
  }
}

// An operation text matches only when it holds the whole of a name: each
// name short of its last character is unknown, whichever operation the
// shorter text still begins.
TEST(RT, EveryOperationNameCutShortIsUnknown) {
  const char *const kNames[] = {"reset",    "sum",         "count",
                                "min",      "max",         "average",
                                "fetchsum", "fetchcount",  "fetchmin",
                                "fetchmax", "fetchaverage"};
  ScopedJob job;
  for (std::string_view name : kNames) {
    std::string cut(name.substr(0, name.size() - 1));
    Outcome outcome = Host().RT(job, Args("Sales", cut, 1, "x"));
    EXPECT_EQ(outcome.status, -1) << cut;
    EXPECT_EQ(outcome.ErrorCode(), 6u) << cut;
  }
}

// What a call on an existing total leaves: its own outcome, the host's
// operation text after it, and the total's statistics and who texts.
struct Leftovers {
  int32_t status;
  uint64_t resultBits;
  std::string operationAfter;
  std::vector<double> fetched;
  std::string minWho, maxWho;
  bool operator==(const Leftovers &) const = default;
};

Leftovers CallOnAnExistingTotal(const Param &operation) {
  ScopedJob job;
  Host().Take(job, "Sales", "sum", 10, "Ann");
  Host().Take(job, "Sales", "sum", 30, "Bob");
  Outcome outcome =
      Host().RT(job, {Text("Sales"), operation, Number(5), Text("Cy")});
  Leftovers left{outcome.status,
                 outcome.NumberBits(),
                 outcome.texts[1],
                 {},
                 Host().Who(job, "Sales", "min"),
                 Host().Who(job, "Sales", "max")};
  for (const char *fetch : {"fetchsum", "fetchcount", "fetchmin", "fetchmax"})
    left.fetched.push_back(Host().Take(job, "Sales", fetch, 0, ""));
  return left;
}

// An operation text as it lies, at each offset from an aligned word, does
// what the same text does when its first character is a capital (which
// every call lowers before it matches): whole names, names with more
// characters, names cut short and unknown texts, and their leftovers.
TEST(RT, OperationTextsAtEveryOffsetActAsWhenLowered) {
  std::vector<std::string> texts{"", "xum", "fetch", "fetchsumx", "su"};
  for (const char *row :
       {"reset", "sum", "count", "min", "max", "average", "fetchsum",
        "fetchcount", "fetchmin", "fetchmax", "fetchaverage"}) {
    std::string name = row;
    texts.insert(texts.end(), {name, name + "x", name + "X", name + "ab",
                               name.substr(0, name.size() - 1)});
  }
  for (const std::string &text : texts) {
    std::string capital = text;
    if (!capital.empty()) capital[0] = static_cast<char>(capital[0] - 32);
    const Leftovers lowered = CallOnAnExistingTotal(Text(capital));
    for (size_t lead = 0; lead < 8; lead++) {
      const Leftovers placed = CallOnAnExistingTotal(TextAt(text, lead));
      EXPECT_TRUE(placed == lowered) << '"' << text << "\" at lead " << lead;
      EXPECT_EQ(placed.operationAfter, lowered.operationAfter);
    }
  }
}

TEST(RT, FailureOnAnExistingTotalLeavesItsValues) {
  ScopedJob job;
  Host().Take(job, "Sales", "sum", 10, "Ann");
  Outcome outcome = Host().RT(job, Args("Sales", "bogus", 99, "Bob"));
  EXPECT_EQ(outcome.ErrorCode(), 6u);
  EXPECT_EQ(Host().Take(job, "Sales", "fetchcount", 0, ""), 100.0);
  EXPECT_EQ(Host().Take(job, "Sales", "fetchsum", 0, ""), 10.0);
}

// ---- Values and who texts at their edges ------------------------------

struct Feed {
  double value;
  Param who;
};

struct Expected {
  const char *operation;
  uint64_t bits;  // of the statistic
};

struct ValueCase {
  const char *label;
  std::vector<Feed> feeds;
  std::vector<Expected> statistics;
  const char *minWho;
  const char *maxWho;
};

TEST(RT, ExtremesFollowTheirComparisons) {
  const double nan = std::nan("");
  const ValueCase cases[] = {
      {"ties keep the first text",
       {{5, Text("A")}, {5, Text("B")}},
       {{"fetchsum", Bits(10)}, {"fetchmin", Bits(5)}, {"fetchmax", Bits(5)}},
       "A",
       "A"},
      {"strictly beyond replaces, ties do not",
       {{5, Text("A")},
        {5, Text("B")},
        {7, Text("C")},
        {3, Text("D")},
        {3, Text("E")},
        {7, Text("F")}},
       {{"fetchsum", Bits(30)},
        {"fetchcount", Bits(600)},
        {"fetchmin", Bits(3)},
        {"fetchmax", Bits(7)}},
       "D",
       "C"},
      {"an absent who text is stored empty",
       {{4, Text("P")}, {9, AbsentText()}},
       {{"fetchmax", Bits(9)}, {"fetchmin", Bits(4)}},
       "P",
       ""},
      {"a NaN replaces the maximum, never the minimum",
       {{4, Text("P")}, {nan, Text("N")}},
       {{"fetchmin", Bits(4)}, {"fetchmax", Bits(nan)}},
       "P",
       "N"},
      {"after a NaN maximum, any value replaces it",
       {{4, Text("P")}, {nan, Text("N")}, {1, Text("Q")}},
       {{"fetchmin", Bits(1)}, {"fetchmax", Bits(1)}},
       "Q",
       "Q"},
      {"a NaN first value stays the minimum",
       {{nan, Text("N")}, {3, Text("T")}},
       {{"fetchmin", Bits(nan)}, {"fetchmax", Bits(3)}},
       "N",
       "T"},
      {"negative zero first, then zero: ties",
       {{-0.0, Text("Z")}, {0.0, Text("P")}},
       {{"fetchmin", Bits(-0.0)},
        {"fetchmax", Bits(-0.0)},
        {"fetchsum", Bits(0.0)}},
       "Z",
       "Z"},
      {"infinities",
       {{kInfinity, Text("I")}, {-kInfinity, Text("J")}},
       {{"fetchmax", Bits(kInfinity)},
        {"fetchmin", Bits(-kInfinity)},
        {"fetchcount", Bits(200)}},
       "J",
       "I"},
  };
  for (const ValueCase &c : cases) {
    ScopedJob job;
    for (const Feed &feed : c.feeds) {
      Outcome outcome = Host().RT(
          job, {Text("T"), Text("max"), Number(feed.value), feed.who});
      ASSERT_EQ(outcome.status, 0) << c.label;
    }
    for (const Expected &e : c.statistics) {
      Outcome outcome = Host().RT(job, {Text("T"), Text(e.operation)});
      EXPECT_EQ(outcome.NumberBits(), e.bits) << c.label << ": " << e.operation;
    }
    EXPECT_EQ(Host().Who(job, "T", "min"), c.minWho) << c.label;
    EXPECT_EQ(Host().Who(job, "T", "max"), c.maxWho) << c.label;
  }
}

// A value that RT takes as a total's first is its minimum and maximum bit
// for bit: returned, fetched and saved. The sum is 0 + value, which IEEE
// arithmetic decides: it quiets a signalling NaN and makes -0 into +0. On
// 32-bit x86 the values never pass through the x87 stack, which would set
// the quiet bit of the extremes too.
TEST(RT, TakenValuesKeepEveryBit) {
  struct Case {
    const char *label;
    uint64_t value;
    uint64_t sum;
  };
  const Case cases[] = {
      {"signalling NaN", 0x7FF4000000000001u, 0x7FFC000000000001u},
      {"negative signalling NaN", 0xFFF0000000000BADu, 0xFFF8000000000BADu},
      {"quiet NaN with payload", 0x7FF8DEADBEEF0001u, 0x7FF8DEADBEEF0001u},
      {"negative quiet NaN", 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu},
      {"negative zero", 0x8000000000000000u, 0x0000000000000000u},
      {"smallest subnormal", 0x0000000000000001u, 0x0000000000000001u},
      {"largest negative subnormal", 0x800FFFFFFFFFFFFFu, 0x800FFFFFFFFFFFFFu},
      {"largest finite", 0x7FEFFFFFFFFFFFFFu, 0x7FEFFFFFFFFFFFFFu},
      {"negative infinity", 0xFFF0000000000000u, 0xFFF0000000000000u},
  };
  for (const Case &c : cases) {
    ScopedJob job;
    Outcome taken = Host().RT(
        job, {Text("T"), Text("max"), NumberBits(c.value), Text("w")});
    ASSERT_EQ(taken.status, 0) << c.label;
    EXPECT_EQ(Hex(taken.NumberBits()), Hex(c.value)) << c.label;
    const std::pair<const char *, uint64_t> fetches[] = {
        {"fetchmin", c.value}, {"fetchmax", c.value}, {"fetchsum", c.sum}};
    for (const auto &[operation, bits] : fetches)
      EXPECT_EQ(Hex(Host().RT(job, {Text("T"), Text(operation)}).NumberBits()),
                Hex(bits))
          << c.label << ": " << operation;
    Saved saved = Host().Save(job);
    ASSERT_EQ(saved.bytes.size(), 12u + 796u) << c.label;
    EXPECT_EQ(Hex(LoadU64(&saved.bytes[12 + 256])), Hex(c.sum))
        << c.label << ": sum";
    EXPECT_EQ(Hex(LoadU64(&saved.bytes[12 + 264])), Hex(c.value))
        << c.label << ": min";
    EXPECT_EQ(Hex(LoadU64(&saved.bytes[12 + 272])), Hex(c.value))
        << c.label << ": max";
  }
}

// A sum is rounded to binary64 once, on every build: 1 + (2^-53 + 2^-105)
// lies just above the midpoint between 1 and the next binary64, so it
// rounds up. Rounded first to the x87's 64-bit significand, it would land
// on the midpoint and round to even, down to 1.
TEST(RT, SumsRoundOnce) {
  ScopedJob job;
  Host().Take(job, "T", "sum", 1.0, "a");
  Outcome sum = Host().RT(job, {Text("T"), Text("sum"),
                                NumberBits(0x3CA0000000000001u), Text("b")});
  EXPECT_EQ(Hex(sum.NumberBits()), Hex(0x3FF0000000000001u));
}

TEST(RT, SumsOfInfinitiesGiveNaNAverages) {
  ScopedJob job;
  Host().Take(job, "T", "sum", kInfinity, "I");
  Host().Take(job, "T", "sum", -kInfinity, "J");
  EXPECT_TRUE(std::isnan(Host().Take(job, "T", "fetchsum", 0, "")));
  EXPECT_TRUE(std::isnan(Host().Take(job, "T", "fetchaverage", 0, "")));
}

}  // namespace
}  // namespace kelvoran::abi
