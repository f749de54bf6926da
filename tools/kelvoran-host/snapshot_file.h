// Snapshots as the host keeps them: bytes copied out of the library, checked
// as a restore would check them, laid out as a table, and kept in files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kelvoran::host {

using SnapshotBytes = std::vector<unsigned char>;

// Empty when the header is one that a restore accepts and the bytes hold
// all that it claims; otherwise what is wrong with it.
std::string CheckSnapshotHeader(const SnapshotBytes &bytes);

// True when the bytes hold a header and at least the total size that it
// claims: what the library relies on before it reads them.
bool HoldsWhatItClaims(const SnapshotBytes &bytes);

// True for a size that 12 + n * 796 gives for some n within 32 bits.
bool IsPossibleSnapshotSize(uintmax_t size);

// Empty when the header's total size and record count both give the size
// of the bytes; otherwise how they differ.
std::string CheckSnapshotSize(const SnapshotBytes &bytes);

// The number, from 1, of the first record (of those the bytes hold) whose
// name is not ended by NUL within its field, where a restore stops; 0 when
// every name is ended.
uint32_t FirstUnendedName(const SnapshotBytes &bytes);

// The records of a snapshot whose header CheckSnapshotHeader accepts, as a
// table: one line for the header, one per record.
void DumpSnapshot(const SnapshotBytes &bytes, std::ostream &out);

// Reads a whole file that can be a snapshot by its size and whose header
// gives that size. On failure returns false with *error saying why.
bool ReadSnapshotFile(const std::filesystem::path &path, SnapshotBytes *bytes,
                      std::string *error);

// Writes the bytes as the file at `path`, replacing a file there only once
// the new one is whole (ReplaceWithNewFile). On failure returns false with
// *error saying why; an old file is then left as it was.
bool WriteSnapshotFile(const std::filesystem::path &path,
                       const SnapshotBytes &bytes, std::string *error);

}  // namespace kelvoran::host
