// Snapshots as the host keeps them: their headers checked as a restore
// checks them, their records listed as a table, and whole snapshots
// written to files and read back. Fields are read through the little-endian
// loads, whatever the machine's order and the fields' alignment.
#include "snapshot_file.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "file_replace.h"
#include "input_file.h"
#include "kelvoran.h"
#include "little_endian.h"
#include "text_format.h"
#include "text_width.h"

namespace kelvoran::host {
namespace {

// A binary64 field of a record.
double LoadNumber(const unsigned char *at) {
  double value;
  LoadLittleEndianBinary64(at, &value);
  return value;
}

// A 256-byte text field: its text up to the first NUL, at most 255 bytes.
std::string LoadText(const unsigned char *at) {
  // The bound is tested before the byte, so a field with no NUL among its first
  // KELVORAN_TEXT_LENGTH bytes gives exactly those bytes and the scan stays inside the field.
  const unsigned char *end = at;
  while (end < at + KELVORAN_TEXT_LENGTH && *end != 0) ++end;
  return std::string(at, end);
}

// Looks only at the field's last byte, the one after those LoadText may take: when it is zero, the
// name is ended whatever comes before it.
bool NameIsEnded(const unsigned char *record) {
  return record[KELVORAN_RECORD_NAME_OFFSET + KELVORAN_TEXT_LENGTH] == 0;
}

// The index counts from 0. The size of a snapshot of `index` records is also the offset of the
// next one: record 0 starts at 12, record 2 at 12 + 2 x 796 = 1604. Nothing is checked here;
// callers keep the index below the number of records the bytes hold.
const unsigned char *Record(const SnapshotBytes &bytes, uint32_t index) {
  return bytes.data() + SnapshotSize(index);
}

using Row = std::array<std::string, 8>;

// Here `index` is the number to show, counted from 1, and not the record's place in the bytes. The
// cells must keep the order of the heading row in DumpSnapshot.
Row RecordRow(const unsigned char *record, uint32_t index) {
  std::string name = QuoteText(LoadText(record + KELVORAN_RECORD_NAME_OFFSET));
  if (!NameIsEnded(record)) name += " (not ended by NUL: a restore stops here)";
  return {
      std::to_string(index),
      name,
      FormatNumber(LoadNumber(record + KELVORAN_RECORD_SUM_OFFSET)),
      FormatNumber(LoadNumber(record + KELVORAN_RECORD_MIN_OFFSET)),
      FormatNumber(LoadNumber(record + KELVORAN_RECORD_MAX_OFFSET)),
      std::to_string(LoadLittleEndian32(record + KELVORAN_RECORD_COUNT_OFFSET)),
      QuoteText(LoadText(record + KELVORAN_RECORD_MIN_WHO_OFFSET)),
      QuoteText(LoadText(record + KELVORAN_RECORD_MAX_WHO_OFFSET))};
}

// Columns as wide as their widest cell in terminal columns; the last one
// unpadded.
void WriteTable(const std::vector<Row> &rows, std::ostream &out) {
  // Two passes, since no line can be padded before every row, the heading included, has been
  // measured. Both passes measure with TerminalColumns, so the padding's subtraction cannot wrap
  // below zero.
  std::array<size_t, 8> width{};
  for (const Row &row : rows)
    for (size_t i = 0; i < row.size(); ++i)
      width[i] = std::max(width[i], TerminalColumns(row[i]));
  for (const Row &row : rows) {
    std::string line = " ";
    for (size_t i = 0; i < row.size(); ++i) {
      line += ' ';
      line += row[i];
      if (i + 1 < row.size())
        line += std::string(width[i] - TerminalColumns(row[i]), ' ');
    }
    out << line << '\n';
  }
}

}  // namespace

// Worked in 64 bits: the largest 32-bit count takes about 3.4e12 bytes, which would wrap in 32
// bits and could then equal a total size it does not match.
uint64_t SnapshotSize(uint64_t records) {
  return KELVORAN_SNAPSHOT_HEADER_SIZE +
         records * KELVORAN_SNAPSHOT_RECORD_SIZE;
}

// The first test keeps the unsigned subtraction from wrapping. The division drops a partial
// record: 1000 bytes hold (1000 - 12) / 796 = 1.
uint64_t RecordsHeldIn(uint64_t byteCount) {
  return byteCount < KELVORAN_SNAPSHOT_HEADER_SIZE
             ? 0
             : (byteCount - KELVORAN_SNAPSHOT_HEADER_SIZE) /
                   KELVORAN_SNAPSHOT_RECORD_SIZE;
}

// Dividing and multiplying back exposes leftover bytes: 808 gives 1 record and 808 again, while
// 1000 gives 1 record and 808, so it is refused. A bare header of 12 bytes passes, with no
// records. The upper limit is what the header's 32-bit total size can express.
bool IsPossibleSnapshotSize(uintmax_t size) {
  return size >= KELVORAN_SNAPSHOT_HEADER_SIZE && size <= UINT32_MAX &&
         SnapshotSize(RecordsHeldIn(size)) == size;
}

bool ParseSnapshotHeader(const SnapshotBytes &bytes, SnapshotHeader *header,
                         std::string *problem) {
  *header = {};
  if (bytes.size() < KELVORAN_SNAPSHOT_HEADER_SIZE) {
    *problem = "it holds " + std::to_string(bytes.size()) +
               " bytes, fewer than a header's " +
               std::to_string(KELVORAN_SNAPSHOT_HEADER_SIZE);
    return false;
  }
  const unsigned char *at = bytes.data();
  // Set before the checks below, so HeldIn can be true of a header that this function goes on to
  // reject; a restore asks HeldIn, not the result.
  header->read = true;
  header->totalSize =
      LoadLittleEndian32(at + KELVORAN_SNAPSHOT_TOTAL_SIZE_OFFSET);
  header->recordCount =
      LoadLittleEndian32(at + KELVORAN_SNAPSHOT_RECORD_COUNT_OFFSET);
  header->recordSize =
      LoadLittleEndian32(at + KELVORAN_SNAPSHOT_RECORD_SIZE_OFFSET);
  uint64_t expected = SnapshotSize(header->recordCount);
  if (header->recordSize != KELVORAN_SNAPSHOT_RECORD_SIZE)
    *problem = "its record size is " + std::to_string(header->recordSize) +
               ", not " + std::to_string(KELVORAN_SNAPSHOT_RECORD_SIZE);
  else if (header->totalSize != expected)
    *problem = "its total size is " + std::to_string(header->totalSize) +
               ", but " + std::to_string(header->recordCount) +
               " records take " + std::to_string(expected);
  else if (!header->HeldIn(bytes.size()))
    *problem = "its header claims " + std::to_string(header->totalSize) +
               " bytes, but it holds " + std::to_string(bytes.size());
  else
    return true;
  return false;
}

uint32_t FirstUnendedName(const SnapshotBytes &bytes) {
  // Counted from the bytes and not from the header, so each record looked at lies wholly within
  // them, whatever the header claims.
  uint64_t held = RecordsHeldIn(bytes.size());
  for (uint32_t i = 0; i < held; ++i)
    if (!NameIsEnded(Record(bytes, i))) return i + 1;
  return 0;
}

void DumpSnapshot(const SnapshotBytes &bytes, std::ostream &out) {
  SnapshotHeader header;
  std::string problem;
  // Parsed again only for the fields. The caller has already had this header accepted, and that
  // keeps the loop below within the bytes.
  ParseSnapshotHeader(bytes, &header, &problem);
  uint32_t count = header.recordCount;
  out << "  " << count << (count == 1 ? " record, " : " records, ")
      << header.totalSize << " bytes\n";
  if (count == 0) return;
  std::vector<Row> rows = {
      {"#", "name", "sum", "min", "max", "count", "min who", "max who"}};
  for (uint32_t i = 0; i < count; ++i)
    rows.push_back(RecordRow(Record(bytes, i), i + 1));
  WriteTable(rows, out);
}

// The file is opened once, and its size and bytes taken from what was
// opened: a folder or a pipe is refused, and a file that changes under its
// name meanwhile is not mistaken for the one measured.
bool ReadSnapshotFile(const std::filesystem::path &path,
                      const std::string &name, Opening opening,
                      SnapshotBytes *bytes, std::string *error) {
  InputFile file;
  if (!file.Open(path, name, error, opening)) return false;
  uintmax_t size;
  std::string reason;
  if (!file.Size(&size, &reason)) {
    *error = "cannot read " + QuoteText(name) + ": " + reason;
    return false;
  }
  // Checked before the resize, so an impossible size costs no memory.
  if (!IsPossibleSnapshotSize(size)) {
    *error = QuoteText(name) + " cannot be a snapshot: it holds " +
             std::to_string(size) + " bytes, not " +
             std::to_string(KELVORAN_SNAPSHOT_HEADER_SIZE) +
             " + a multiple of " +
             std::to_string(KELVORAN_SNAPSHOT_RECORD_SIZE);
    return false;
  }
  try {
    // From here on a failure leaves *bytes resized and perhaps partly filled; its content counts
    // only when the function returns true.
    bytes->resize(static_cast<size_t>(size));
  } catch (const std::exception &) {  // too large for this process
    *error = "cannot hold the " + std::to_string(size) + " bytes of " +
             QuoteText(name);
    return false;
  }
  std::streamsize read =
      file.Stream().rdbuf()->sgetn(reinterpret_cast<char *>(bytes->data()),
                                   static_cast<std::streamsize>(size));
  if (!file.ReadError().empty() || read != static_cast<std::streamsize>(size)) {
    *error = "cannot read " + QuoteText(name) + ": " +
             (file.ReadError().empty() ? "it grew shorter while it was read"
                                       : file.ReadError());
    return false;
  }
  // The size is possible; the header must give it by both its fields.
  SnapshotHeader header;
  std::string problem;
  // The result is ignored and `problem` overwritten, as the test here differs from a restore's:
  // the record size field is not judged, and a file wrong only in that is still read. A file of
  // 1604 bytes must claim 1604 bytes and count 2 records.
  ParseSnapshotHeader(*bytes, &header, &problem);
  std::string holds = ", but the file holds " + std::to_string(size);
  if (header.totalSize != size)
    problem = "its header claims " + std::to_string(header.totalSize) +
              " bytes" + holds;
  else if (SnapshotSize(header.recordCount) != size)
    problem = "its header counts " + std::to_string(header.recordCount) +
              " records, " + std::to_string(SnapshotSize(header.recordCount)) +
              " bytes" + holds;
  else
    return true;
  *error = QuoteText(name) + " is not a whole snapshot: " + problem;
  return false;
}

// The bytes go out as they are, with no look at their header, so what is written here may still be
// refused by ReadSnapshotFile.
bool WriteSnapshotFile(const std::filesystem::path &path,
                       const std::string &name, const SnapshotBytes &bytes,
                       std::string *error) {
  std::string reason;
  if (ReplaceWithNewFile(path, bytes, &reason)) return true;
  *error = "cannot write " + QuoteText(name) + ": " + reason;
  return false;
}

}  // namespace kelvoran::host
