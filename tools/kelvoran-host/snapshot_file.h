// Snapshots as the host keeps them: bytes copied out of the library, checked
// as a restore would check them, laid out as a table, and kept in files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "input_file.h"

namespace kelvoran::host {

using SnapshotBytes = std::vector<unsigned char>;

// A snapshot's 12-byte header, its fields as they stand.
struct SnapshotHeader {
  bool read = false;  // the bytes hold the 12 bytes of a header
  uint32_t totalSize = 0;
  uint32_t recordCount = 0;
  uint32_t recordSize = 0;

  // True when the header was read and the bytes hold all the size it
  // claims: what the library relies on before it reads them.
  bool HeldIn(size_t byteCount) const { return read && totalSize <= byteCount; }
};

// The bytes that a snapshot of `records` records takes: 12 + records x 796.
uint64_t SnapshotSize(uint64_t records);

// The records that whole fit in `byteCount` bytes after the header.
uint64_t RecordsHeldIn(uint64_t byteCount);

// True for a size that SnapshotSize gives for some count within 32 bits.
bool IsPossibleSnapshotSize(uintmax_t size);

// Reads the header at the start of the bytes into *header and checks it as
// a restore does. False, with *problem naming the first fault, when the
// bytes are fewer than a header, or its record size is not 796, or its
// total size is not what its records take, or the bytes hold less than its
// total size (the faults in that order). The fields are read whenever the
// bytes hold a header.
bool ParseSnapshotHeader(const SnapshotBytes &bytes, SnapshotHeader *header,
                         std::string *problem);

// The number, from 1, of the first record (of those the bytes hold) whose
// name is not ended by NUL within its field, where a restore stops; 0 when
// every name is ended.
uint32_t FirstUnendedName(const SnapshotBytes &bytes);

// The records of a snapshot whose header ParseSnapshotHeader accepts, as
// a table: one line for the header, one per record.
void DumpSnapshot(const SnapshotBytes &bytes, std::ostream &out);

// Reads a whole file that can be a snapshot by its size and whose header
// gives that size, opened as `opening` says. On failure returns false with
// *error saying why, naming the file as `name`.
bool ReadSnapshotFile(const std::filesystem::path &path,
                      const std::string &name, Opening opening,
                      SnapshotBytes *bytes, std::string *error);

// Writes the bytes as the file at `path`, replacing a file there only once
// the new one is whole (ReplaceWithNewFile). On failure returns false with
// *error saying why, naming the file as `name`; an old file is then left
// as it was.
bool WriteSnapshotFile(const std::filesystem::path &path,
                       const std::string &name, const SnapshotBytes &bytes,
                       std::string *error);

}  // namespace kelvoran::host
