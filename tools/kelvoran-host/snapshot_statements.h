// The snapshot statements as they run: `save as` copies a job's snapshot
// out of the library under a name, `restore from` merges one into the
// current job, `write`/`read` keep one in a file and take it back, `dump`
// lays one out.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "files_folder.h"
#include "jobs.h"
#include "library_session.h"
#include "script.h"
#include "snapshot_file.h"

namespace kelvoran::host {

// "no snapshot named \"t\"", then ": " and why, when there is a why.
std::string NoSnapshotMessage(const std::string &name, const std::string &why);

// The saves and restores of a run that the library or the host refused,
// or that merged only part of a snapshot: how many, and where the first
// stands. A run with any ends with its own exit status.
struct StateFailures {
  uint64_t count = 0;
  Location first;
};

class SnapshotStatements {
 public:
  // `out` takes what dump writes, `traceOut` the statements' trace lines.
  SnapshotStatements(LibrarySession &library, std::ostream &out,
                     std::ostream &traceOut, const Jobs &jobs,
                     std::filesystem::path filesDirectory)
      : library_(library),
        out_(out),
        traceOut_(traceOut),
        jobs_(jobs),
        filesDirectory_(std::move(filesDirectory)) {}

  // The names of the snapshots held, and of those whose last save failed:
  // what statements after may use, the failure said when they do.
  std::set<std::string> Names() const;

  // Each writes its line when `trace` is set; dump writes whatever it is.
  // A failed save or restore is the statement's line, written whatever
  // `trace` is, and counted in Failures(), not a script error; the others
  // are false with *error when there is no such snapshot or its file cannot
  // be written or read. `maker` is the statement before that makes the
  // snapshot, if any.
  void Save(const Statement &statement, bool trace);
  bool Restore(const Statement &statement, const Statement *maker, bool trace,
               ScriptError *error);
  bool Write(const Statement &statement, const Statement *maker, bool trace,
             ScriptError *error);
  bool Read(const Statement &statement, bool trace, ScriptError *error);
  bool Dump(const Statement &statement, const Statement *maker,
            ScriptError *error);
  // `private folder`: relative paths of write and read start, from here
  // on, in the run's private folder, made the first time. False with
  // *error when it cannot be made.
  bool UsePrivateFolder(const Statement &statement, ScriptError *error);
  bool UsesPrivateFolder() const { return !privateFolder_.Path().empty(); }

  const StateFailures &Failures() const { return failures_; }

 private:
  void WriteStateLine(const Statement &statement, const std::string &line,
                      bool failed, bool trace);
  bool Find(const Statement &statement, const Statement *maker,
            const SnapshotBytes **bytes, ScriptError *error) const;
  std::string RestoreProblem(const SnapshotBytes &bytes) const;
  // A write's or read's file: where it is opened, how, and its name in
  // messages (the script's path from the files folder).
  struct SnapshotPath {
    std::filesystem::path placed;
    std::string name;
    Opening opening;
  };
  bool FilePath(const Statement &statement, const char *verb,
                SnapshotPath *file, ScriptError *error) const;

  LibrarySession &library_;
  std::ostream &out_;
  std::ostream &traceOut_;
  const Jobs &jobs_;
  std::filesystem::path filesDirectory_;
  std::map<std::string, SnapshotBytes> snapshots_;
  // The place of the last save of each name that failed, until one works.
  std::map<std::string, Location> failedSaves_;
  PrivateFolder privateFolder_;  // removed, with its files, at the end
  StateFailures failures_;
};

}  // namespace kelvoran::host
