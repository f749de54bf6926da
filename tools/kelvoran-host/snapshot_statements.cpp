// Save, restore, write, read and dump: each a call into the library or a
// file, and its line; what the host can tell of a failure said in it.
#include "snapshot_statements.h"

#include "input_file.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

// "! failed (result 1)", with the reason when there is one.
std::string StateFailure(int32_t result, const std::string &reason) {
  return "! failed (result " + std::to_string(result) + ")" +
         (reason.empty() ? "" : ": " + reason);
}

}  // namespace

std::string NoSnapshotMessage(const std::string &name, const std::string &why) {
  return "no snapshot named " + QuoteText(name) +
         (why.empty() ? "" : ": " + why);
}

std::set<std::string> SnapshotStatements::Names() const {
  std::set<std::string> names;
  for (const auto &held : snapshots_) names.insert(held.first);
  for (const auto &failed : failedSaves_) names.insert(failed.first);
  return names;
}

// A snapshot that the check found made before its use, but that is not
// held: the save that was to make it failed, or the statement that makes
// it has not run (in a block that had no rows).
bool SnapshotStatements::Find(const Statement &statement,
                              const Statement *maker,
                              const SnapshotBytes **bytes,
                              ScriptError *error) const {
  auto found = snapshots_.find(statement.snapshot.text);
  if (found == snapshots_.end()) {
    std::string why;
    auto failed = failedSaves_.find(statement.snapshot.text);
    if (failed != failedSaves_.end())
      why = "the save on line " + std::to_string(failed->second.line) +
            " that was to make it failed";
    else if (maker != nullptr)
      why = std::string(maker->kind == StatementKind::kSave ? "the save"
                                                            : "the read") +
            " on line " + std::to_string(maker->at.line) +
            " that makes it has not run";
    *error = {statement.snapshot.at,
              NoSnapshotMessage(statement.snapshot.text, why)};
    return false;
  }
  *bytes = &found->second;
  return true;
}

// A save's or restore's line: written when tracing, and always when it
// failed, so that a report run quietly never loses a total unsaid.
void SnapshotStatements::WriteStateLine(const Statement &statement,
                                        const std::string &line, bool failed,
                                        bool trace) {
  if (failed && failures_.count++ == 0) failures_.first = statement.at;
  if (trace || failed) traceOut_ << line << '\n';
}

void SnapshotStatements::Save(const Statement &statement, bool trace) {
  SnapshotBytes bytes;
  bool answered;
  const uint32_t job = jobs_.current;
  int32_t result = library_.Save(job, &bytes, &answered);
  std::string line = "save as " + statement.snapshot.text + " ";
  bool failed = true;
  if (result != KELVORAN_STATE_SUCCESS) {
    std::string reason = jobs_.Problem(job);
    if (reason.empty())
      reason = answered ? "the library holds no state for job " +
                              std::to_string(job) + ", or ran out of memory"
                        : "the library does not hold job " +
                              std::to_string(job) + " open";
    line += StateFailure(result, reason);
    failedSaves_[statement.snapshot.text] = statement.at;
  } else if (bytes.size() < KELVORAN_SNAPSHOT_HEADER_SIZE) {
    line += "! the library gave no snapshot";
    failedSaves_[statement.snapshot.text] = statement.at;
  } else {
    failed = false;
    failedSaves_.erase(statement.snapshot.text);
    uint64_t records = RecordsHeldIn(bytes.size());
    line += "= " + std::to_string(records) +
            (records == 1 ? " record, " : " records, ") +
            std::to_string(bytes.size()) + " bytes";
    snapshots_[statement.snapshot.text] = std::move(bytes);
  }
  // A failed save replaces what an earlier one of the name held: a later
  // use of the name says that the save failed instead of taking the older
  // snapshot for the one the save was to make.
  if (failed) snapshots_.erase(statement.snapshot.text);
  WriteStateLine(statement, line, failed, trace);
}

bool SnapshotStatements::Restore(const Statement &statement,
                                 const Statement *maker, bool trace,
                                 ScriptError *error) {
  const SnapshotBytes *bytes;
  if (!Find(statement, maker, &bytes, error)) return false;
  std::string line = "restore from " + statement.snapshot.text + " ";
  // The library reads as many bytes as the header claims: hand it only
  // bytes that hold them all.
  SnapshotHeader header;
  std::string problem;
  ParseSnapshotHeader(*bytes, &header, &problem);
  bool failed = true;
  if (!header.HeldIn(bytes->size())) {
    line += "! refused by the host: " + problem;
  } else {
    int32_t result = library_.Restore(jobs_.current, *bytes);
    failed = result != KELVORAN_STATE_SUCCESS;
    line += failed ? StateFailure(result, RestoreProblem(*bytes))
                   : "= merged into job " + std::to_string(jobs_.current);
  }
  WriteStateLine(statement, line, failed, trace);
  return true;
}

// Why a restore of the bytes into the current job failed, as far as the
// host can tell: the job, the header, or a name without its NUL.
std::string SnapshotStatements::RestoreProblem(
    const SnapshotBytes &bytes) const {
  std::string problem = jobs_.Problem(jobs_.current);
  SnapshotHeader header;
  if (!problem.empty() || !ParseSnapshotHeader(bytes, &header, &problem))
    return problem;
  if (uint32_t unended = FirstUnendedName(bytes))
    return "the name of record " + std::to_string(unended) +
           " is not ended by NUL; the records before it were merged";
  return "the library holds no state for job " + std::to_string(jobs_.current) +
         ", or ran out of memory";
}

// The file of a write or read (`verb`, for the message). A relative path
// starts in the files folder, which must be one where nobody but the user
// and root can put a file, and so must the folder that holds the file; the
// file is then opened there, links resolved, and read only when it is the
// user's own. An absolute path is taken as written.
bool SnapshotStatements::FilePath(const Statement &statement, const char *verb,
                                  SnapshotPath *file,
                                  ScriptError *error) const {
  std::filesystem::path named =
      ResolvePath(filesDirectory_, statement.file.text);
  *file = {named, named.string(), Opening::kAsNamed};
  if (std::filesystem::path(statement.file.text).is_absolute()) return true;
  std::string problem = FilesFolderProblem(filesDirectory_);
  if (!problem.empty()) {
    *error = {statement.file.at, problem};
    return false;
  }
  if (!PlaceInOwnFolder(filesDirectory_, statement.file.text, &file->placed,
                        &problem)) {
    *error = {statement.file.at, std::string("cannot ") + verb + " " +
                                     QuoteText(file->name) + ": " + problem};
    return false;
  }
  file->opening = Opening::kOwnedOnly;
  return true;
}

bool SnapshotStatements::UsePrivateFolder(const Statement &statement,
                                          ScriptError *error) {
  std::string problem;
  if (!privateFolder_.Make(&problem)) {
    *error = {statement.at, problem};
    return false;
  }
  filesDirectory_ = privateFolder_.Path();
  return true;
}

bool SnapshotStatements::Write(const Statement &statement,
                               const Statement *maker, bool trace,
                               ScriptError *error) {
  const SnapshotBytes *bytes;
  std::string reason;
  if (!Find(statement, maker, &bytes, error)) return false;
  SnapshotPath file;
  if (!FilePath(statement, "write", &file, error)) return false;
  if (!WriteSnapshotFile(file.placed, file.name, *bytes, &reason)) {
    *error = {statement.file.at, reason};
    return false;
  }
  if (trace)
    traceOut_ << "write " << statement.snapshot.text << " to "
              << QuoteText(statement.file.text) << " = " << bytes->size()
              << " bytes\n";
  return true;
}

bool SnapshotStatements::Read(const Statement &statement, bool trace,
                              ScriptError *error) {
  SnapshotBytes bytes;
  std::string reason;
  SnapshotPath file;
  if (!FilePath(statement, "read", &file, error)) return false;
  if (!ReadSnapshotFile(file.placed, file.name, file.opening, &bytes,
                        &reason)) {
    *error = {statement.file.at, reason};
    return false;
  }
  if (trace)
    traceOut_ << "read " << QuoteText(statement.file.text) << " as "
              << statement.snapshot.text << " = " << bytes.size() << " bytes\n";
  snapshots_[statement.snapshot.text] = std::move(bytes);
  failedSaves_.erase(statement.snapshot.text);
  return true;
}

bool SnapshotStatements::Dump(const Statement &statement,
                              const Statement *maker, ScriptError *error) {
  const SnapshotBytes *bytes;
  if (!Find(statement, maker, &bytes, error)) return false;
  // Asked for by name, as print is: written whatever the trace setting.
  out_ << "dump " << statement.snapshot.text << '\n';
  SnapshotHeader header;
  std::string problem;
  if (ParseSnapshotHeader(*bytes, &header, &problem))
    DumpSnapshot(*bytes, out_);
  else
    out_ << "  ! not a snapshot that a restore accepts: " << problem << '\n';
  return true;
}

}  // namespace kelvoran::host
