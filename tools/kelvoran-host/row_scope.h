// The rows of the `for each` blocks: a block's CSV file, opened and its
// header read before anything runs, then read row by row, from its start
// again, each time the block runs; and the row that the block's body reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "csv_reader.h"
#include "input_file.h"
#include "script.h"

namespace kelvoran::host {

// The most columns a block's file may have: its header is refused beyond
// them, and a row keeps no more fields than its header has.
constexpr size_t kMaxColumns = 16384;

// Where a {column} stands among the blocks open around it: block `depth`,
// counted from the outermost (0), field `index` of its rows.
struct ColumnPlace {
  uint32_t depth = 0;
  uint32_t index = 0;
};

// One row of a block's file as its body reads it: a view of each field of
// the record that its file's reader read last, and the fields read as
// numbers, so that a field that several calls take as a Number is read
// once.
class Row {
 public:
  std::string_view Field(uint32_t index) const { return cells_[index].text; }

  // The field as a number. False, with *error at `at` naming the column,
  // the line and the file, when it is not one.
  bool Number(uint32_t index, const std::string &column, Location at,
              double *value, ScriptError *error) {
    const Cell &cell = cells_[index];
    if (!cell.numberRead)
      return ReadNumberOnce(index, column, at, value, error);
    *value = cell.number;
    return true;
  }
  // The field as it goes into a text. False, with *error at `at` naming
  // the column, the line, the file and the byte, when it holds a NUL: the
  // library reads a text up to its first NUL, so that "A\0east" and
  // "A\0west" would name one total.
  bool Text(uint32_t index, const std::string &column, Location at,
            std::string_view *text, ScriptError *error) const {
    *text = cells_[index].text;
    if (!hasNul_ || text->find('\0') == std::string_view::npos) return true;
    return RefuseNul(index, column, at, error);
  }

 private:
  struct Cell {
    std::string_view text;
    double number = 0;  // when numberRead
    bool numberRead = false;
  };

  bool ReadNumberOnce(uint32_t index, const std::string &column, Location at,
                      double *value, ScriptError *error);
  bool RefuseNul(uint32_t index, const std::string &column, Location at,
                 ScriptError *error) const;

  friend class RowSource;
  std::vector<Cell> cells_;  // one for each column
  bool hasNul_ = false;      // whether any field holds a NUL
  long line_ = 0;
  const std::string *file_ = nullptr;
};

// A block's CSV file: its name as the script writes it, its header and the
// open file. The rows run from the file that was opened when the header was
// read, so that what the header promised holds for them.
class RowSource {
 public:
  // Opens the file and reads its header. False, with *error at the path's
  // place `at`, when the file cannot be opened or read, or has no header.
  bool Open(const std::string &name, const std::filesystem::path &path,
            Location at, ScriptError *error);

  const std::string &Name() const { return name_; }
  const std::vector<std::string> &Header() const { return header_; }
  // The index of a column in the header, when it has it.
  std::optional<uint32_t> Find(const std::string &column) const;

  // Starts the rows again after the header. False with *error when the
  // file cannot be read again.
  bool Restart(ScriptError *error);

  // Reads the next row into *row; *ended at the end of the file. False,
  // with *error, for a row that is malformed, has another number of fields
  // than the header, or cannot be read. The row's fields are valid until
  // the next row is read or the rows start again.
  bool NextRow(Row *row, bool *ended, ScriptError *error);

 private:
  bool Fail(ScriptError *error, std::string message) const;
  bool ReadFailed(ScriptError *error) const;
  bool ReadHeader(ScriptError *error);
  bool ReadRecord(bool *ended, ScriptError *error);
  bool WrongFieldCount(ScriptError *error) const;

  std::string name_;
  Location at_;
  std::vector<std::string> header_;
  InputFile file_;
  std::optional<CsvReader> reader_;  // from Open on
};

// The innermost of the blocks (outermost first) that has the column, and
// where; nullopt when none has it.
std::optional<ColumnPlace> FindColumn(std::span<const RowSource *const> blocks,
                                      const std::string &column);

// "\"rows.csv\" has no column \"nmae\"; its columns are ...", then the
// columns of the outer blocks' files, innermost first.
std::string NoColumnMessage(std::span<const RowSource *const> blocks,
                            const std::string &column);

}  // namespace kelvoran::host
