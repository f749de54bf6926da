// The host's side of the library: loading it, the version handshake, the
// three registration tables, and every call into it. Nothing that the
// library hands out is kept beyond what may be kept: texts, messages and
// snapshots are copied at once; only the entry points of the definition
// table, constant while the library is loaded, are held.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "function_signature.h"
#include "kelvoran.h"
#include "library_loader.h"

namespace kelvoran::host {

// One report function as the tables describe it.
struct Function {
  Signature signature;
  FunctionEntryPoint entryPoint = nullptr;
  std::string definition;  // the definition text as the library gives it
  std::string templateText;
  std::string example;
};

// The function of that name among `functions`, or null.
const Function *FindFunction(const std::vector<Function> &functions,
                             std::string_view name);

// Why a script's call of `name` finds no function among `functions`: the
// functions there are, and the one that `name` names in another case.
std::string NoFunctionNamed(const std::vector<Function> &functions,
                            std::string_view name);

// The bytes of a String argument, in memory kept from call to call: built
// by appending, then ended by a NUL for the library. Appending allocates
// only for a text longer than any before it.
class ArgumentText {
 public:
  void Clear() { length_ = 0; }
  void Append(std::string_view bytes) {
    if (length_ + bytes.size() >= room_.size()) Grow(bytes.size());
    std::memcpy(room_.data() + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
  }
  std::string_view View() const { return {room_.data(), length_}; }
  // The bytes and a NUL after them, where the library may write.
  char *Terminated() {
    if (room_.empty()) Grow(0);
    room_[length_] = '\0';
    return room_.data();
  }

 private:
  // Room for `more` bytes after the text, and its NUL.
  void Grow(size_t more) { room_.resize(2 * (length_ + more) + 16); }

  std::vector<char> room_;  // the text, then room; its size is its capacity
  size_t length_ = 0;
};

// One call site of a script, as the library is called from it: a node for
// each argument written, each linked to the next and the block pointing at
// the first, laid once (LayFrame); and beside each node the memory of its
// text, kept from call to call. A call writes only the nodes' values (a
// number, a text's bytes, or null for a String given as null), so that a
// running report allocates nothing. The links are to the nodes' own
// memory, which a move of the frame keeps.
struct CallFrame {
  std::vector<ParamNode> nodes;
  std::vector<ArgumentText> texts;  // one for each node; a String's
  ParamBlock block{};
  bool laid = false;
};

// Lays out a frame for `count` arguments.
void LayFrame(size_t count, CallFrame *frame);

// What a call gave back.
struct CallOutcome {
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  double number = 0;        // status 0, Number result
  std::string text;         // status 0, String result
  ErrorCode errorCode = 0;  // status -1
  std::string message;      // status -1: the library's message
};

class LibrarySession {
 public:
  LibrarySession() = default;
  LibrarySession(const LibrarySession &) = delete;
  LibrarySession &operator=(const LibrarySession &) = delete;
  ~LibrarySession();  // unloads the library

  // Loads the library, resolves its exports, does the handshake and reads
  // the tables. On failure returns false with *error naming what is wrong;
  // the library is unloaded again.
  bool Open(const std::string &path, std::string *error);

  const std::vector<Function> &Functions() const { return functions_; }
  const Function *Find(std::string_view name) const;
  uint16_t Version() const { return version_; }

  // Calls a function in a job with the values of the frame's nodes, which
  // may be fewer than its parameters. Each text is handed over where it
  // lies in the frame, the caller's copy made for this call: RT and RTWho
  // lower-case their second parameter there. A String result is read from
  // a 256-byte buffer. Nothing is allocated but what *outcome's texts need,
  // so a running report allocates nothing per call.
  void Call(const Function &function, CallFrame &frame, uint32_t job,
            CallOutcome *outcome);

  void StartJob(uint32_t job);
  void EndJob(uint32_t job);
  // Saves a job; on result 0 *bytes holds a copy of the snapshot.
  // *answered tells whether the library wrote its out locations, as it does
  // for every job it holds open.
  int32_t Save(uint32_t job, std::vector<unsigned char> *bytes, bool *answered);
  // The caller has checked that the bytes hold what their header claims.
  int32_t Restore(uint32_t job, const std::vector<unsigned char> &bytes);
  int32_t Terminate();

 private:
  struct Exports {
    UFGetVersionFunction getVersion;
    UF5InitializeFunction initialize;
    UFTerminateFunction terminate;
    UFErrorRecoveryFunction errorRecovery;
    UFGetTableFunction definitions;
    UFGetTableFunction templates;
    UFGetTableFunction examples;
    UFJobFunction startJob;
    UFJobFunction endJob;
    UF5SaveStateFunction saveState;
    UF5RestoreStateFunction restoreState;
  };

  bool ResolveExports(std::string *error);
  bool Handshake(std::string *error);
  bool ReadDefinitions(std::string *error);
  bool ReadTexts(UFGetTableFunction table, const char *exportName,
                 std::vector<std::string> *texts, std::string *error);
  bool ReadTables(std::string *error);

  loader::Library library_;
  Exports exports_{};
  uint16_t version_ = 0;
  std::vector<Function> functions_;
};

// An interface version as the host writes it: "0x0500".
std::string InterfaceVersionText(unsigned version);

}  // namespace kelvoran::host
