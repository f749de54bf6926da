// Reading a block's rows: the header once before the run, the rows at each
// run of the block, every fault reported at the place of the file's name.
#include "row_scope.h"

#include <algorithm>

#include "text_format.h"

namespace kelvoran::host {
namespace {

// "\"rows.csv\": line 4: ...", a fault found in a block's file.
std::string InFile(const std::string &name, const std::string &problem) {
  return QuoteText(name) + ": " + problem;
}

// Each name is quoted, so even an empty column name leaves the list non-empty and the next one
// still gets its comma: the columns id and name give "id", "name".
std::string ColumnList(const std::vector<std::string> &header) {
  std::string list;
  for (const std::string &column : header)
    list += (list.empty() ? "" : ", ") + QuoteText(column);
  return list;
}

}  // namespace

// Number comes here only while the cell has no number kept. A field that is not a number keeps
// nothing, so asking for it again fails again with the same message.
bool Row::ReadNumberOnce(uint32_t index, const std::string &column, Location at,
                         double *value, ScriptError *error) {
  NumberForm form = ReadNumber(Field(index), value);
  if (form == NumberForm::kNumber) {
    cells_[index].number = *value;
    // Set only together with the number, since Number hands out the kept value on this flag alone.
    cells_[index].numberRead = true;
    return true;
  }
  *error = {at, "column " + QuoteText(column) + " is " + NumberProblem(form) +
                    " on line " + std::to_string(line_) + " of " +
                    QuoteText(*file_) + ": " + QuoteText(Field(index))};
  return false;
}

// Text calls this only after finding a NUL, so the search below cannot miss; adding 1 makes the
// place count from 1: in "A\0east" the NUL is at byte 2.
bool Row::RefuseNul(uint32_t index, const std::string &column, Location at,
                    ScriptError *error) const {
  const std::string_view text = Field(index);
  *error = {at, "column " + QuoteText(column) + " holds a NUL byte on line " +
                    std::to_string(line_) + " of " + QuoteText(*file_) +
                    ", at byte " + std::to_string(text.find('\0') + 1) +
                    " of " + QuoteText(text) +
                    ": a text ends at its first NUL"};
  return false;
}

// The result is false on every path, so that callers can report a fault and leave in one
// statement.
bool RowSource::Fail(ScriptError *error, std::string message) const {
  *error = {at_, std::move(message)};
  return false;
}

// The file ended early because a read failed: that, not the end, is the
// fault.
bool RowSource::ReadFailed(ScriptError *error) const {
  return Fail(error,
              "cannot read " + QuoteText(name_) + ": " + file_.ReadError());
}

bool RowSource::Open(const std::string &name, const std::filesystem::path &path,
                     Location at, ScriptError *error) {
  // Name and place are set before anything can fail, because the fault messages are built from
  // them.
  name_ = name;
  at_ = at;
  std::string reason;
  if (!file_.Open(path, name, &reason)) return Fail(error, reason);
  reader_.emplace(file_.Stream());
  return ReadHeader(error);
}

// The header: read whole, its columns counted and each kept as a text.
bool RowSource::ReadHeader(ScriptError *error) {
  // Fields past the limit are counted but not kept: a header of 16385 columns is refused by its
  // count before the loop below could ask for a field that was not kept.
  CsvReader::Result header = reader_->Next(kMaxColumns);
  // Asked before the result is looked at: a failed read can look like an end, and would be
  // reported as a missing header row.
  if (!file_.ReadError().empty()) return ReadFailed(error);
  if (header == CsvReader::Result::kError)
    return Fail(error, InFile(name_, reader_->Error()));
  if (header == CsvReader::Result::kEnd)
    return Fail(error, QuoteText(name_) + " has no header row");
  const size_t columns = reader_->FieldCount();
  if (columns > kMaxColumns)
    return Fail(error,
                InFile(name_, "the header has " + std::to_string(columns) +
                                  " columns, more than " +
                                  std::to_string(kMaxColumns)));
  header_.clear();
  for (size_t i = 0; i < columns; ++i) header_.emplace_back(reader_->Field(i));
  // Find gives the first match only, so a second column of the same name could never be reached.
  if (const std::string *twice = FirstRepeatedField(header_))
    return Fail(error, InFile(name_, "the header names the column " +
                                         QuoteText(*twice) + " twice"));
  return true;
}

std::optional<uint32_t> RowSource::Find(const std::string &column) const {
  auto found = std::find(header_.begin(), header_.end(), column);
  if (found == header_.end()) return std::nullopt;
  return static_cast<uint32_t>(found - header_.begin());
}

// The next record, which must have a field for each column: it keeps no
// more, and only counts the others.
inline bool RowSource::ReadRecord(bool *ended, ScriptError *error) {
  CsvReader::Result result = reader_->Next(header_.size());
  // As for the header, a read failure comes before the end; otherwise a file cut short by one
  // would pass for a complete run of rows.
  if (!file_.ReadError().empty()) return ReadFailed(error);
  *ended = result == CsvReader::Result::kEnd;
  if (*ended) return true;
  if (result == CsvReader::Result::kError)
    return Fail(error, InFile(name_, reader_->Error()));
  return reader_->FieldCount() == header_.size() || WrongFieldCount(error);
}

// "\"rows.csv\": line 3 has 3 fields, the header 2".
bool RowSource::WrongFieldCount(ScriptError *error) const {
  const size_t columnCount = header_.size();
  const size_t fieldCount = reader_->FieldCount();
  return Fail(error,
              InFile(name_, "line " + std::to_string(reader_->RecordLine()) +
                                " has " + std::to_string(fieldCount) +
                                (fieldCount == 1 ? " field" : " fields") +
                                ", the header " + std::to_string(columnCount)));
}

// The file goes back first, then the reader, and the header is read past, so that the next NextRow
// gives the first data row.
bool RowSource::Restart(ScriptError *error) {
  std::string reason;
  if (!file_.Rewind(&reason))
    return Fail(error, "cannot read " + QuoteText(name_) + ": " + reason);
  reader_->Restart();
  bool ended;
  return ReadRecord(&ended, error);  // the header, read past
}

// At the end it returns true with the row left as it was, so the caller must look at *ended before
// using the row.
bool RowSource::NextRow(Row *row, bool *ended, ScriptError *error) {
  if (!ReadRecord(ended, error)) return false;
  if (*ended) return true;
  row->cells_.resize(header_.size());
  for (size_t i = 0; i < row->cells_.size(); ++i) {
    row->cells_[i].text = reader_->Field(i);
    // The cells are reused from row to row: with 10 read in one row and 20 in the next, a flag
    // left set would give 10 again.
    row->cells_[i].numberRead = false;
  }
  row->hasNul_ = reader_->HasNul();
  row->line_ = reader_->RecordLine();
  // The row only points at the name, so it must not be used after this source is gone.
  row->file_ = &name_;
  return true;
}

// With an outer file of id, name and an inner one of id, the column id gives depth 1, index 0, and
// name gives depth 0, index 1.
std::optional<ColumnPlace> FindColumn(std::span<const RowSource *const> blocks,
                                      const std::string &column) {
  for (size_t depth = blocks.size(); depth-- > 0;)
    if (std::optional<uint32_t> index = blocks[depth]->Find(column))
      return ColumnPlace{static_cast<uint32_t>(depth), *index};
  return std::nullopt;
}

// There must be at least one block, as the innermost is taken without a check.
std::string NoColumnMessage(std::span<const RowSource *const> blocks,
                            const std::string &column) {
  const RowSource &inner = *blocks.back();
  std::string message = QuoteText(inner.Name()) + " has no column " +
                        QuoteText(column) + "; its columns are " +
                        ColumnList(inner.Header());
  // Starts one outside the innermost, already listed above; with a single block the loop does not
  // run.
  for (size_t i = blocks.size() - 1; i-- > 0;)
    message += "; the outer " + QuoteText(blocks[i]->Name()) + " has " +
               ColumnList(blocks[i]->Header());
  return message;
}

}  // namespace kelvoran::host
