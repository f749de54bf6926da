// The operation names that RT understands, and the text rules the report
// functions share: blank names, lower-casing in place, prefix matching.
// Bytes are classified as in the POSIX locale, by hand, so that nothing
// depends on the process's locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvoran {

// The code of each row of the operation table. The codes are the rows'
// numbers; what RT does with a row is given by the row's own fields, not
// by the order of the codes.
enum class OperationCode : int32_t {
  kReset = 1,
  kSum = 2,
  kCount = 3,
  kMin = 4,
  kMax = 5,
  kAverage = 6,
  kFetchSum = 7,
  kFetchCount = 8,
  kFetchMin = 9,
  kFetchMax = 10,
  kFetchAverage = 11,
};

// What an operation does to its total before RT gives the statistic.
enum class OperationAction : uint8_t {
  kZeroes,   // zero the total; parameters 3 and 4 are not read
  kTakes,    // take parameters 3 and 4, when both are there
  kFetches,  // nothing; parameters 3 and 4 are not read
};

// The statistic of the total that RT gives.
enum class OperationStatistic : uint8_t {
  kSum,
  kCount,  // the count times 100
  kMin,
  kMax,
  kAverage,  // the sum over the count, 0 when the count is 0
};

struct OperationRow {
  const char *name;  // lower case, not empty
  OperationCode code;
  OperationAction action;
  OperationStatistic statistic;
};

// Row names that other checks compare with: the which-text of RTWho.
inline constexpr char kMinName[] = "min";
inline constexpr char kMaxName[] = "max";

// The operation table, a row for each name. Constant data: complete
// before any export can run. No row's name begins another's, so at most
// one row matches any text and the order of the rows decides nothing.
inline constexpr OperationRow kOperationTable[] = {
    {"reset", OperationCode::kReset, OperationAction::kZeroes,
     OperationStatistic::kSum},
    {"sum", OperationCode::kSum, OperationAction::kTakes,
     OperationStatistic::kSum},
    {"count", OperationCode::kCount, OperationAction::kTakes,
     OperationStatistic::kCount},
    {kMinName, OperationCode::kMin, OperationAction::kTakes,
     OperationStatistic::kMin},
    {kMaxName, OperationCode::kMax, OperationAction::kTakes,
     OperationStatistic::kMax},
    {"average", OperationCode::kAverage, OperationAction::kTakes,
     OperationStatistic::kAverage},
    {"fetchsum", OperationCode::kFetchSum, OperationAction::kFetches,
     OperationStatistic::kSum},
    {"fetchcount", OperationCode::kFetchCount, OperationAction::kFetches,
     OperationStatistic::kCount},
    {"fetchmin", OperationCode::kFetchMin, OperationAction::kFetches,
     OperationStatistic::kMin},
    {"fetchmax", OperationCode::kFetchMax, OperationAction::kFetches,
     OperationStatistic::kMax},
    {"fetchaverage", OperationCode::kFetchAverage, OperationAction::kFetches,
     OperationStatistic::kAverage},
};
inline constexpr size_t kOperationCount =
    sizeof kOperationTable / sizeof kOperationTable[0];

// IsBlankName of a name that is there and whose first byte is at most 0x20.
bool IsBlankFromFirstByte(const char *name);

// True for an absent or empty name, or one of white space only (the bytes
// 0x09 to 0x0D and 0x20). Inline to its first byte: every byte above 0x20
// is not white space, and most names end the check there.
inline bool IsBlankName(const char *name) {
  if (name == nullptr) return true;
  if (static_cast<unsigned char>(name[0]) > 0x20) return false;
  return IsBlankFromFirstByte(name);
}

// Lower-cases 'A' to 'Z' where the text lies, in the host's buffer, up to
// its NUL (every other byte is left as it is, and only the bytes that
// change are written), and gives the row whose name begins the lowered
// text, or null when none does. An absent text is left alone and matches
// nothing. Reads the text in aligned words where it may (see
// support/text_words.h), byte by byte elsewhere.
const OperationRow *LowerAndMatchOperation(char *text);

// The row whose name is the whole of the text (not null) as it lies:
// nothing to lower, nothing after the name. Reads only the aligned words
// that hold the name and its NUL and writes nothing. Null where this does
// not show such a row: a text that is no row's whole name, or whose name
// and NUL do not lie within the first aligned word (the first two for a
// name of eight characters or more, which must then begin a word), and
// every text where texts are read byte by byte. The caller then takes
// MatchWithoutLowering's or LowerAndMatchOperation's way, which give the
// same row for every text that this matches.
const OperationRow *MatchWholeName(const char *text);

// True when the text (not null) is "sum" as it lies, the most common
// operation text, told by the low four bytes of MatchWholeName's first
// word, which then hold its three characters and NUL: a quicker test, for
// texts that MatchWholeName matches to the row of "sum". Always false
// where texts are read byte by byte.
bool IsWholeSum(const char *text);

// LowerAndMatchOperation of a text (not null) that needs no lowering,
// which writes nothing: the row, or null when none matches; but where the
// text may hold a capital, or where texts are read byte by byte, only
// mayHaveCapitals set, and the caller takes LowerAndMatchOperation's way.
struct UnloweredMatch {
  const OperationRow *row;
  bool mayHaveCapitals;
};
UnloweredMatch MatchWithoutLowering(const char *text);

// Lower-cases the text in place as LowerAndMatchOperation does, byte by
// byte, and matches nothing (not null).
void LowerBytesInPlace(char *text);

// Which of a total's two who texts RTWho's which-text asks for.
enum class WhichWho : uint8_t {
  kNeither,  // the text begins with neither name
  kMin,      // the text begins with kMinName
  kMax,      // the text begins with kMaxName
};

// LowerAndMatchWhich of a text that is not "min" or "max" as written: the
// first three bytes are lowered and kept in one word as they are read, so
// that the match is one comparison with each name, and the rest of the
// text is lowered byte by byte.
WhichWho LowerAndMatchOtherWhich(char *text);

// True when the text is `name`, a row name of three characters, exactly
// as the table writes it and with nothing after it. The bytes are read in
// order and the first that differs stops the test, so nothing past the
// text's NUL is read.
inline bool IsWrittenName(const char *text, const char *name) {
  return text[0] == name[0] && text[1] == name[1] && text[2] == name[2] &&
         text[3] == '\0';
}

// Lower-cases RTWho's which-text in place as LowerBytesInPlace does (not
// null), and tells which row name of three characters begins it. The
// common texts, "min" and "max" as they are written, have nothing to
// lower and are told by their four bytes, inline; any other takes
// LowerAndMatchOtherWhich.
inline WhichWho LowerAndMatchWhich(char *text) {
  static_assert(sizeof kMinName == 4 && sizeof kMaxName == 4);
  if (IsWrittenName(text, kMaxName)) return WhichWho::kMax;
  if (IsWrittenName(text, kMinName)) return WhichWho::kMin;
  return LowerAndMatchOtherWhich(text);
}

// True when a text matched, and matched the row of `code`.
inline bool IsOperation(const OperationRow *row, OperationCode code) {
  return row != nullptr && row->code == code;
}

}  // namespace kelvoran
