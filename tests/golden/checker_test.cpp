// The checker's rules: for each script, the first fault it finds, or none;
// and what it resolves for the runner (the function a call makes, the block
// and field of a column, the statement that makes a snapshot).
#include "checker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "script_parser.h"
#include "test_folder.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

// Builds the functions the scripts may call from their signature texts alone; the check is given
// nothing to run. Between them they give both result types, so a String call can stand where a
// Number is wanted and the reverse. RT takes four arguments, yet the cases below also accept calls
// of it with two.
std::vector<Function> LibraryFunctions() {
  std::vector<Function> functions;
  for (const char *definition :
       {"Number RT (String, String, Number, String)",
        "String RTWho (String, String)", "Number ResetTotal (String)"}) {
    Function function;
    std::string reason;
    // A definition that does not parse is counted against the running test: the fixture builds
    // this list anew as a member of each test's object.
    EXPECT_TRUE(ParseSignature(definition, &function.signature, &reason));
    function.definition = definition;
    functions.push_back(std::move(function));
  }
  return functions;
}

// Holds both what a check reads (folder, functions) and what it leaves behind (statements,
// program), so that a test can look into the program after FirstFault has returned.
class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshTestFolder("checker");
    // This folder serves twice: as the files folder that FirstFault gives the checker by default,
    // and as the folder that a block wrongly names as its CSV file.
    std::filesystem::create_directories(folder_ / "folder");
    // Bo's amount is no number, yet {amount} passes the check as a Number argument: the check
    // settles which column is read, and leaves the rows' values to the run.
    Write("rows.csv", "name,amount\nAnn,10\nBo,x\n");
    Write("regions.csv", "region,target\nNorth,5\n");
    Write("empty.csv", "");
    Write("unclosed.csv", "\"name,amount\n");
    Write("twice.csv", "name,amount,name\n");
    // A header of as many columns as a file may have, and one of one more.
    std::string columns = "c1";
    // Counting from 2, after "c1", makes kMaxColumns names in all. The ",more" added for
    // too_wide.csv is then column 16385 of the expected message, one past the limit of 16384.
    for (size_t i = 2; i <= kMaxColumns; ++i)
      columns += ",c" + std::to_string(i);
    Write("widest.csv", columns + "\n");
    Write("too_wide.csv", columns + ",more\n");
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)  // Emscripten makes no FIFO
    // Nothing ever writes to this FIFO, so a plain blocking open of it for reading would hang the
    // test instead of failing it.
    mkfifo((folder_ / "pipe.csv").c_str(), 0600);
#endif
  }

  // Binary mode keeps each "\n" a single byte on every platform. The stream is a temporary, closed
  // at the end of the statement, so the bytes are in the file before a check opens it. A file
  // already there is emptied first.
  void Write(const char *name, const std::string &text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // "line:column: message" of the first fault, or "" when there is none.
  std::string FirstFault(const std::string &script,
                         const std::set<std::string> &madeBefore = {}) {
    std::vector<Statement> statements;
    ScriptError error;
    if (!ParseScript(script, &statements, &error))
      return "parse error " + error.message;
    // Kept in the fixture, not in a local, because the program points into this list: a step's
    // maker is the address of one of its statements. The move comes before the check so that those
    // addresses stay good.
    statements_ = std::move(statements);
    // Made anew at each call, so a test that changes filesFolder_ sees the change at its next
    // FirstFault. CSV names are looked up from the first folder, snapshot files from the second.
    Checker checker(functions_, folder_, folder_ / filesFolder_);
    if (checker.Check(statements_, madeBefore, &program_, &error)) return "";
    return std::to_string(error.at.line) + ":" +
           std::to_string(error.at.column) + ": " + error.message;
  }

  std::filesystem::path folder_;
  // Joined to folder_ at each check. Tests set it to a name that does not exist, or to that of a
  // regular file, to get the faults of the files folder.
  std::string filesFolder_ = "folder";
  std::vector<Function> functions_ = LibraryFunctions();
  std::vector<Statement> statements_;
  Program program_;
};

// An empty `fault` means that the script must pass. Any other is compared as a prefix, so it may
// stop before text that the system words, such as the reason a file cannot be opened.
struct FaultCase {
  const char *script;
  const char *fault;  // where the message begins
};

// Lines and columns count from 1, and a fault stands at the start of the term it is about. In
// RT("A", "sum", "1", "x") the third argument's opening quote is the 16th character, hence 1:16.
// Several cases hold two faults, to fix which is reported first. A snapshot file that is read need
// not exist for the check to pass.
TEST_F(CheckerTest, FindsTheFirstFault) {
  const FaultCase cases[] = {
    {"RT(\"A\", \"sum\", 1, \"x\")\nprint RTWho(\"A\", \"minwho\")", ""},
    {"Nope(1)", "1:1: unknown function \"Nope\""},
    {"print 1 & Nope()", "1:11: unknown function \"Nope\""},
    {"ResetTotal(\"a\", \"b\")", "1:17: ResetTotal takes at most 1 argument"},
    {"RT(5, \"sum\", 1, \"x\")",
     "1:4: argument 1 of RT is a String, not a number"},
    {"RT(\"A\", \"sum\", \"1\", \"x\")",
     "1:16: argument 3 of RT is a Number, not a text"},
    {"RT(\"A\", \"sum\", null, \"x\")",
     "1:16: argument 3 of RT is a Number, not null"},
    {"RT(\"A\", \"sum\", 1 & 2, \"x\")",
     "1:20: argument 3 of RT is a Number: \"&\" joins texts"},
    {"RT(\"A\" & null, \"sum\", 1, \"x\")",
     "1:10: argument 1 of RT is a String: null cannot be joined"},
    {"RT(\"A\", \"sum\", RTWho(\"A\", \"maxwho\"), \"x\")",
     "1:16: argument 3 of RT is a Number, but RTWho gives a String"},
    {"RT(RT(\"A\", \"fetchsum\"), \"sum\", 1, \"x\")",
     "1:4: argument 1 of RT is a String, but RT gives a Number"},
    // Within a call, every argument's type before any column.
    {"for each row in \"rows.csv\"\nRT({nmae}, \"sum\", \"x\", \"y\")\nend for",
     "2:19: argument 3 of RT is a Number, not a text"},
    // Arithmetic is on numbers: each operand where it stands, calls
    // within it checked as any call.
    {"RT(\"A\", \"sum\", -(2 * RT(\"B\", \"fetchsum\")) / 4 + 1, \"x\")", ""},
    {"print 1 + \"2\"", "1:11: arithmetic takes numbers, not a text"},
    {"print 2 * -null", "1:12: arithmetic takes numbers, not null"},
    {"print 1 - (2 * RTWho(\"A\", \"max\"))",
     "1:16: arithmetic takes numbers, but RTWho gives a String"},
    {"print 1 / Nope()", "1:11: unknown function \"Nope\""},
    {"RT(\"A\" & 1 + 2, \"sum\")",
     "1:10: argument 1 of RT is a String, not a number"},
    {"RT(\"A\", \"sum\", 1 + 2 & 3, \"x\")",
     "1:24: argument 3 of RT is a Number: \"&\" joins texts"},
    {"for each row in \"rows.csv\" where name = 1 + 2\nend for",
     "1:41: the where value must be text"},
    {"for each row in \"rows.csv\"\nprint {amount} * 2 + {nmae}\nend for",
     "2:22: \"rows.csv\" has no column"},
    // A precision lays out numbers; a width anything.
    {"print \"x\":8 & 1:.2 & (2 * 3):.1 & RT(\"A\", \"fetchsum\"):.0", ""},
    {"print \"total\":.2",
     "1:7: a precision (:.P) lays out a number, not a text"},
    {"print 1 & RTWho(\"A\", \"max\"):10.2",
     "1:11: a precision (:.P) lays out a number, but RTWho gives a String"},
    {"print \"whole\":.0",
     "1:7: a precision (:.P) lays out a number, not a text"},
    {"print \"a\" & null", "1:13: null has no text to print"},
    {"print null & Nope()", "1:7: null has no text to print"},
    // The first statement's fault, not a later one's.
    {"print null\nNope()", "1:7: null has no text to print"},
    // A number written bare gets the hint that a bare word gets.
    {"for each row in \"rows.csv\" where name = 5\nend for",
     "1:41: texts are written in double quotes: \"5\""},
    {"for each row in \"rows.csv\" where name = -2.50e1\nend for",
     "1:41: texts are written in double quotes: \"-2.50e1\""},
    {"for each row in \"rows.csv\" where name = \"a\" & inf\nend for",
     "1:47: texts are written in double quotes: \"inf\""},
    {"for each row in \"rows.csv\" where name = RT(\"A\", \"fetchsum\", 0, "
     "\"\")\nend for",
     "1:41: the where value must be text, but RT gives a Number"},
    {"for each row in \"rows.csv\" where name = \"Ann\" & RTWho(\"A\", "
     "\"minwho\")\nprint {amount}\nend for",
     ""},
    {"for each row in \"missing.csv\"\nend for",
     "1:17: cannot open \"missing.csv\": "},
    {"for each row in \"folder\"\nend for",
     "1:17: cannot read \"folder\": it is a folder"},
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    {"for each row in \"pipe.csv\"\nend for",
     "1:17: cannot read \"pipe.csv\": it is not a regular file"},
#endif
    {"for each row in \"empty.csv\"\nend for",
     "1:17: \"empty.csv\" has no header row"},
    {"for each row in \"widest.csv\"\nend for", ""},
    {"for each row in \"too_wide.csv\"\nend for",
     "1:17: \"too_wide.csv\": the header has 16385 columns, more than 16384"},
    {"for each row in \"unclosed.csv\"\nend for",
     "1:17: \"unclosed.csv\": line 2: quoted field opened on line 1 is not "
     "closed"},
    // The where value before the block's own file.
    {"for each row in \"missing.csv\" where name = 5\nend for",
     "1:44: texts are written in double quotes: \"5\""},
    {"for each row in \"rows.csv\" where nmae = \"Ann\"\nend for",
     "1:34: \"rows.csv\" has no column \"nmae\"; its columns are \"name\", "
     "\"amount\""},
    {"for each row in \"rows.csv\"\nprint {nmae}\nend for",
     "2:7: \"rows.csv\" has no column \"nmae\"; its columns are \"name\", "
     "\"amount\""},
    {"for each row in \"rows.csv\"\nfor each row in \"regions.csv\"\n"
     "RT({region}, \"sum\", {amount}, {nmae})\nend for\nend for",
     "3:31: \"regions.csv\" has no column \"nmae\"; its columns are "
     "\"region\", \"target\"; the outer \"rows.csv\" has \"name\", "
     "\"amount\""},
    // A where value reads the blocks around its block, not its own.
    {"for each row in \"regions.csv\"\nfor each row in \"rows.csv\" where "
     "name = {name}\nend for\nend for",
     "2:41: \"regions.csv\" has no column \"name\"; its columns are "
     "\"region\", \"target\""},
    {"restore from t",
     "1:14: no snapshot named \"t\": no statement before this one makes it "
     "(\"save as\" or \"read ... as\")"},
    {"dump t\nsave as t", "1:6: no snapshot named \"t\""},
    {"write t to \"t.snapshot\"", "1:7: no snapshot named \"t\""},
    {"save as t\nrestore from t\nwrite t to \"t.snapshot\"\ndump t", ""},
    {"read \"absent.snapshot\" as t\nrestore from t", ""},
    {"for each row in \"rows.csv\"\nsave as t\nend for\nrestore from t", ""},
  };
  for (const FaultCase &c : cases) {
    std::string fault = FirstFault(c.script);
    // The empty case needs its own comparison: cut to a prefix of length 0, any fault at all would
    // equal "".
    if (*c.fault == '\0')
      EXPECT_EQ(fault, "") << c.script;
    else
      EXPECT_EQ(fault.substr(0, std::string(c.fault).size()), c.fault)
          << c.script << "\n  gives " << fault;
  }
}

// The set passed in stands for snapshots that exist before the script starts. Without it, "restore
// from t" on its own is a fault, as the table above shows.
TEST_F(CheckerTest, TakesTheSnapshotsOfEarlierRuns) {
  EXPECT_EQ(FirstFault("restore from t", {"t"}), "");
  // Another name still faults, so the set is matched by name and does not simply turn the rule
  // off.
  EXPECT_NE(FirstFault("restore from u", {"t"}), "");
}

// The script nests rows.csv within regions.csv, so that each column reference has to say which of
// two open rows it reads. The ASSERTs stop the test before a missing step, argument or where
// column would be indexed or dereferenced.
TEST_F(CheckerTest, ResolvesCallsColumnsAndMakers) {
  ASSERT_EQ(FirstFault("save as t\n"
                       "for each row in \"regions.csv\"\n"
                       "for each row in \"rows.csv\" where name = {region}\n"
                       "RT({region}, \"sum\", {amount}, RTWho(\"A\", {name}))\n"
                       "end for\nend for\n"
                       "restore from t"),
            "");
  ASSERT_EQ(program_.steps.size(), 3u);
  const BoundBlock &outer = *program_.steps[1].block;
  EXPECT_EQ(outer.rows.Header(),
            (std::vector<std::string>{"region", "target"}));
  EXPECT_FALSE(outer.whereColumn.has_value());
  const BoundBlock &inner = *outer.body[0].block;
  ASSERT_TRUE(inner.whereColumn.has_value());
  // The where column belongs to the inner block's own file, "name,amount", while the value it is
  // compared with is resolved in the blocks around it.
  EXPECT_EQ(*inner.whereColumn, 0u);  // name
  const BoundTerm &where = inner.whereValue.terms[0];
  // Depth counts from the outermost block inwards, so {region} is at depth 0 here and also inside
  // the inner body below. Counted from the inside, the two would differ.
  EXPECT_EQ(where.column.depth, 0u);  // {region} of the outer block
  EXPECT_EQ(where.column.index, 0u);

  const BoundCall &call = inner.body[0].call;
  ASSERT_NE(call.function, nullptr);
  EXPECT_EQ(call.function->signature.name, "RT");
  ASSERT_EQ(call.arguments.size(), 4u);
  const BoundTerm &region = call.arguments[0].terms[0];
  EXPECT_EQ(region.column.depth, 0u);
  EXPECT_EQ(region.column.index, 0u);
  const BoundTerm &amount = call.arguments[2].terms[0];
  // {amount} is in the inner block, depth 1, and is the second name of "name,amount", index 1.
  EXPECT_EQ(amount.column.depth, 1u);
  EXPECT_EQ(amount.column.index, 1u);
  // A call used as an argument is bound like a statement's call, and its columns see the same
  // blocks: {name} within RTWho is again depth 1.
  const BoundCall &who = *call.arguments[3].terms[0].call;
  EXPECT_EQ(who.function->signature.name, "RTWho");
  const BoundTerm &name = who.arguments[1].terms[0];
  EXPECT_EQ(name.column.depth, 1u);
  EXPECT_EQ(name.column.index, 0u);

  // The maker is the parsed statement itself, compared by address: the "save as t" that begins the
  // script.
  EXPECT_EQ(program_.steps[2].maker, &statements_[0]);
}

TEST_F(CheckerTest, FindsAFilesFolderThatCannotBeUsed) {
  const char *script =
      "save as t\nwrite t to \"t.snapshot\"\nread \"t.snapshot\" as u";
  EXPECT_EQ(FirstFault(script), "");
  // An absolute path does not start from the folder.
  filesFolder_ = "absent";
  const std::filesystem::path rows =
      std::filesystem::absolute(folder_ / "rows.csv");
  // Passes although rows.csv is no snapshot: the check does not judge what the file holds.
  EXPECT_EQ(FirstFault("read " + QuoteText(rows.string()) + " as u"), "");
  const std::string absent = QuoteText((folder_ / "absent").string());
  EXPECT_EQ(FirstFault(script),
            "2:12: the files folder " + absent + " (--files) does not exist");
  EXPECT_EQ(FirstFault("read \"t.snapshot\" as u"),
            "1:6: the files folder " + absent + " (--files) does not exist");
  // This name exists but is a regular file, which gets a message of its own.
  filesFolder_ = "rows.csv";
  EXPECT_EQ(FirstFault(script), "2:12: the files folder " +
                                    QuoteText((folder_ / "rows.csv").string()) +
                                    " (--files) is not a folder");
}

// `value` counts only where `taken` is true; the refused forms carry a 0 that is not compared.
struct NumberCase {
  const char *form;
  bool taken;
  double value;
};

// A number reads alike as a script's value and as a CSV field: the same
// forms taken, with the same value, and the same refused.
TEST_F(CheckerTest, NumbersReadAlikeInScriptsAndFields) {
  const double inf = HUGE_VAL;
  const NumberCase cases[] = {
      {"5", true, 5},       {"+5", true, 5},
      {".5", true, 0.5},    {"5.", true, 5},
      {"-0", true, -0.0},   {"1e3", true, 1000},
      {"1E+3", true, 1000}, {"+.5e-1", true, 0.05},
      {"inf", true, inf},   {"-Infinity", true, -inf},
      {"NaN", true, NAN},   {"1 000", false, 0},
      {"0x10", false, 0},   {"--5", false, 0},
      {"5e", false, 0},     {".", false, 0},
      {"1e999", false, 0},  {"five", false, 0},
  };
  std::string csv = "n\n";
  // One row for each case, in the table's order, which the loop below relies on. The forms hold no
  // comma, quote or line break, so they can be written unquoted.
  for (const NumberCase &c : cases) csv += std::string(c.form) + "\n";
  // Blanks around a field's number, as blanks around a script's.
  csv += " 7 \n\t8\t\n";
  Write("numbers.csv", csv);
  ASSERT_EQ(FirstFault("for each row in \"numbers.csv\"\nend for"), "");
  // Refers into program_, so the scripts below go straight to ParseScript: FirstFault would hand
  // program_ to a new check while its rows are still being read.
  RowSource &rows = program_.steps[0].block->rows;
  ScriptError error;
  ASSERT_TRUE(rows.Restart(&error)) << error.message;
  // Each call takes the next row and gives whether its field reads as a number. `ended` starts
  // true so that a NextRow that fails without setting it does not lead to reading a row that was
  // never filled.
  auto field = [&](double *value) {
    Row row;
    bool ended = true;
    EXPECT_TRUE(rows.NextRow(&row, &ended, &error) && !ended) << error.message;
    return !ended && row.Number(0, "n", {}, value, &error);
  };
  for (const NumberCase &c : cases) {
    std::vector<Statement> statements;
    // Parsing is not enough for a form to count as taken: it must give exactly one term, a number.
    // A form such as "--5" is thus refused whether the parser rejects it or makes something else
    // of it. The terms are looked at only once the parse has succeeded.
    bool script =
        ParseScript(std::string("print ") + c.form, &statements, &error) &&
        statements[0].items.terms.size() == 1 &&
        statements[0].items.terms[0].kind == TermKind::kNumber;
    double fromField = 0;
    EXPECT_EQ(script, c.taken) << c.form;
    // Must come before the `continue`: a refused form has a row too, and leaving it unread would
    // give every later case the row of the one before.
    EXPECT_EQ(field(&fromField), c.taken) << c.form;
    if (!c.taken) continue;
    double fromScript = statements[0].items.terms[0].number;
    // NaN equals nothing, itself included, so it needs a test of its own.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(fromScript) && std::isnan(fromField)) << c.form;
    } else {
      EXPECT_EQ(fromScript, c.value) << c.form;
      EXPECT_EQ(fromField, c.value) << c.form;
      // -0.0 == 0.0 holds, so the comparison above cannot tell whether the field "-0" kept its
      // sign.
      EXPECT_EQ(std::signbit(fromField), std::signbit(c.value)) << c.form;
    }
  }
  // The two rows left after the table's, " 7 " and a tab-wrapped 8, read in that order.
  for (double blanked : {7.0, 8.0}) {
    double value = 0;
    EXPECT_TRUE(field(&value)) << error.message;
    EXPECT_EQ(value, blanked);
  }
}

#if !defined(_WIN32)  // where a file that is open can be replaced
// A block's rows come from the file that the check opened and read the
// header of, at each run of the block, even when another file has since
// taken its name (as a write that replaces a file does).
TEST_F(CheckerTest, RowsComeFromTheFileThatWasChecked) {
  ASSERT_EQ(FirstFault("for each row in \"rows.csv\"\nprint {amount}\nend for"),
            "");
  // Removed first so that Write makes a new file. Writing over the old one would empty the very
  // file the block holds open, and its rows would be lost. A removed file keeps its bytes for as
  // long as it is open.
  std::filesystem::remove(folder_ / "rows.csv");
  Write("rows.csv", "other\nvalue\n");
  RowSource &rows = program_.steps[0].block->rows;
  // The second run shows that Restart goes back to the start of the same open file and does not
  // look its name up again.
  for (int run = 1; run <= 2; ++run) {
    ScriptError error;
    ASSERT_TRUE(rows.Restart(&error)) << error.message;
    std::vector<std::string> names;
    Row row;
    bool ended = false;
    while (rows.NextRow(&row, &ended, &error) && !ended)
      names.push_back(std::string(row.Field(0)) + "=" +
                      std::string(row.Field(1)));
    // The loop also stops when NextRow fails; only `ended` tells a full read from one cut short.
    EXPECT_TRUE(ended) << error.message;
    EXPECT_EQ(names, (std::vector<std::string>{"Ann=10", "Bo=x"}))
        << "run " << run;
  }
}
#endif

}  // namespace
}  // namespace kelvoran::host
