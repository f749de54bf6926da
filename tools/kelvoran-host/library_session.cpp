// Loading the library and calling it the way a report engine does: each
// call site's block and nodes laid once to the header's layout, their values
// written for each call, and nothing of the library's memory read past what
// the contract allows.
#include "library_session.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "quote_text.h"
#include "text_format.h"

namespace kelvoran::host {
namespace {

// Bounds on what the host reads of the tables, so that a table without its
// end, or a text without its NUL, is refused instead of read without end.
constexpr size_t kMaxFunctions = 256;
// Counts the NUL: a text may have at most 1023 bytes before it.
constexpr size_t kMaxTableText = 1024;

// One export that the host resolves: its name, and the slot that receives
// its address, converted to the slot's own function type.
struct ExportSlot {
  // Also the text that ResolveExports lists when the export is missing.
  const char *name;
  void *slot;
  // Knows the slot's real type, which the void pointer has lost, so that exports of different
  // function types can stand in one array.
  void (*store)(void *slot, void *address);
};

// The lambda captures nothing and so converts to a plain function pointer; Function, deduced from
// the slot, is the type it casts back to.
template <typename Function>
ExportSlot Slot(const char *name, Function *slot) {
  return {name, slot, [](void *to, void *address) {
            *static_cast<Function *>(to) = reinterpret_cast<Function>(address);
          }};
}

// Copies a library text of at most `limit` bytes; false when it has no NUL
// within them.
bool CopyBoundedText(const char *text, size_t limit, std::string *copy) {
  // memchr stops at the first NUL, so a short text is not read past its end.
  const void *end = std::memchr(text, '\0', limit);
  if (end == nullptr) return false;
  copy->assign(text, static_cast<const char *>(end));
  return true;
}

// Runs before the header's table pointer is used: a header of another size may be laid out
// differently, so only an exact match is accepted.
bool CheckHeader(const TableHeader *header, const char *exportName,
                 std::string *error) {
  if (header == nullptr) {
    *error = std::string(exportName) + " gives no table header";
    return false;
  }
  if (header->size != sizeof(TableHeader)) {
    *error = std::string(exportName) + " gives a table header of size " +
             std::to_string(header->size) + "; this host reads headers of " +
             std::to_string(sizeof(TableHeader)) + " bytes";
    return false;
  }
  return true;
}

// Folds ASCII letters only, whatever the locale: 'R' becomes 'r', and bytes of a UTF-8 sequence
// pass unchanged.
char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// With both ends given, std::equal is false for different lengths: "rt" matches "RT" but not
// "RTWho".
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // std::equal, not std::ranges::equal, which Emscripten's C++ library
  // lacks.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

}  // namespace

// Only unloads. Terminate is a separate call, left to the session's owner, and has to come before
// this.
LibrarySession::~LibrarySession() { loader::CloseLibrary(&library_); }

bool LibrarySession::Open(const std::string &path, std::string *error) {
  library_ = loader::OpenLibrary(path, error);
  if (library_.handle == nullptr) return false;
  // The order matters: the handshake calls through the exports just resolved, and the tables are
  // read only once the library has accepted the interface version.
  if (ResolveExports(error) && Handshake(error) && ReadTables(error))
    return true;
  loader::CloseLibrary(&library_);
  // ReadDefinitions adds functions as it goes, so a failure midway leaves some behind, with entry
  // points into the library just unloaded.
  functions_.clear();
  return false;
}

bool LibrarySession::ResolveExports(std::string *error) {
  // The slots point into this local copy; exports_ is assigned only when every export was found,
  // so a failed lookup leaves it as it was.
  Exports resolved{};
  const ExportSlot slots[] = {
      Slot("UFGetVersion", &resolved.getVersion),
      Slot("UF5Initialize", &resolved.initialize),
      Slot("UFTerminate", &resolved.terminate),
      Slot("UFErrorRecovery", &resolved.errorRecovery),
      Slot("UF5GetFunctionDefStrings", &resolved.definitions),
      Slot("UFGetFunctionTemplates", &resolved.templates),
      Slot("UFGetFunctionExamples", &resolved.examples),
      Slot("UFStartJob", &resolved.startJob),
      Slot("UFEndJob", &resolved.endJob),
      Slot("UF5SaveState", &resolved.saveState),
      Slot("UF5RestoreState", &resolved.restoreState),
  };
  // Collects all the missing names instead of stopping at the first, so that one error shows
  // everything the library lacks.
  std::string missing;
  for (const ExportSlot &entry : slots) {
    void *address = loader::FindExport(library_, entry.name);
    if (address != nullptr)
      entry.store(entry.slot, address);
    else
      missing += (missing.empty() ? "" : ", ") + std::string(entry.name);
  }
  // Names are joined by ", ", so a comma means more than one: "it lacks the export UFEndJob", but
  // "it lacks the exports UFStartJob, UFEndJob".
  if (!missing.empty()) {
    *error = "it lacks the export" +
             std::string(missing.find(',') == std::string::npos ? " " : "s ") +
             missing;
    return false;
  }
  exports_ = resolved;
  return true;
}

std::string InterfaceVersionText(unsigned version) {
  // Room enough for "0x", the eight digits of a 32-bit value and the NUL; %04X pads short values,
  // so 0x500 gives "0x0500".
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", version);
  return text;
}

bool LibrarySession::Handshake(std::string *error) {
  // Kept for Version() only; whether the session goes on is decided by what initialize answers.
  version_ = exports_.getVersion();
  if (exports_.initialize(KELVORAN_INTERFACE_VERSION) ==
      KELVORAN_INITIALIZE_ACCEPTED)
    return true;
  *error = "the library refuses interface version " +
           InterfaceVersionText(KELVORAN_INTERFACE_VERSION) +
           " (UF5Initialize)";
  return false;
}

bool LibrarySession::ReadTables(std::string *error) {
  std::vector<std::string> templates, examples;
  // Definitions come first, since they fill functions_, which the other two tables are then
  // measured against.
  if (!ReadDefinitions(error) ||
      !ReadTexts(exports_.templates, "UFGetFunctionTemplates", &templates,
                 error) ||
      !ReadTexts(exports_.examples, "UFGetFunctionExamples", &examples, error))
    return false;
  // The tables are matched by position alone, so with 12 definitions and 11 templates nothing
  // would tell which function lacks its template.
  if (templates.size() != functions_.size() ||
      examples.size() != functions_.size()) {
    *error = "the tables disagree: " + std::to_string(functions_.size()) +
             " definitions, " + std::to_string(templates.size()) +
             " templates, " + std::to_string(examples.size()) + " examples";
    return false;
  }
  for (size_t i = 0; i < functions_.size(); ++i) {
    functions_[i].templateText = templates[i];
    functions_[i].example = examples[i];
  }
  return true;
}

bool LibrarySession::ReadDefinitions(std::string *error) {
  const TableHeader *header = exports_.definitions();
  if (!CheckHeader(header, "UF5GetFunctionDefStrings", error)) return false;
  const FunctionDefinition *entries = header->table.definitions;
  // A null table skips the loop and reaches the error below it; otherwise the loop is left only by
  // a return.
  for (size_t i = 0; entries != nullptr; ++i) {
    const std::string where = "definition " + std::to_string(i + 1);
    // Checked before entries[i] is read. The end mark must be among the first 256 entries, which
    // leaves at most 255 functions.
    if (i == kMaxFunctions) {
      *error = "the definition table has no end within " +
               std::to_string(kMaxFunctions) + " entries";
      return false;
    }
    const FunctionDefinition &entry = entries[i];
    // A null definition text ends the table, and the rest of that entry is not looked at.
    if (entry.definition == nullptr) return true;
    Function function;
    std::string reason;
    if (!CopyBoundedText(entry.definition, kMaxTableText,
                         &function.definition)) {
      *error =
          where + " is longer than " + std::to_string(kMaxTableText) + " bytes";
      return false;
    }
    if (!ParseSignature(function.definition, &function.signature, &reason)) {
      *error = where + " " + QuoteText(function.definition) +
               " is malformed: " + reason;
      return false;
    }
    // The new function is not in functions_ yet, so a match is an earlier entry. Names differing
    // only in case count as different.
    if (Find(function.signature.name) != nullptr) {
      *error = where + " defines " + function.signature.name + " again";
      return false;
    }
    function.entryPoint = entry.entryPoint;
    if (function.entryPoint == nullptr) {
      *error =
          where + " " + QuoteText(function.definition) + " has no entry point";
      return false;
    }
    functions_.push_back(std::move(function));
  }
  *error = "the definition table is missing";
  return false;
}

// Reads the templates or the examples: an array of text pointers ended by null, copied in table
// order so that ReadTables can pair them with the definitions.
bool LibrarySession::ReadTexts(UFGetTableFunction table, const char *exportName,
                               std::vector<std::string> *texts,
                               std::string *error) {
  const TableHeader *header = table();
  if (!CheckHeader(header, exportName, error)) return false;
  const char *const *entries = header->table.texts;
  // Ends without a return for a null table and for one with no null among its first 256 entries;
  // both get the error below.
  for (size_t i = 0; entries != nullptr && i < kMaxFunctions; ++i) {
    if (entries[i] == nullptr) return true;
    std::string text;
    if (!CopyBoundedText(entries[i], kMaxTableText, &text)) {
      *error = std::string(exportName) + " text " + std::to_string(i + 1) +
               " is longer than " + std::to_string(kMaxTableText) + " bytes";
      return false;
    }
    texts->push_back(std::move(text));
  }
  *error = std::string(exportName) + " gives no table ended by null";
  return false;
}

// The pointer returned leads into the vector, so it holds only while the vector is not changed.
// The comparison is case-sensitive.
const Function *FindFunction(const std::vector<Function> &functions,
                             std::string_view name) {
  for (const Function &function : functions)
    if (function.signature.name == name) return &function;
  return nullptr;
}

const Function *LibrarySession::Find(std::string_view name) const {
  return FindFunction(functions_, name);
}

// "unknown function \"Rt\"; the library has \"ResetTotal\", \"RT\",
// \"RTWho\"", and the name in its own case where only the case differs.
std::string NoFunctionNamed(const std::vector<Function> &functions,
                            std::string_view name) {
  std::string names;
  const Function *sameButCase = nullptr;
  for (const Function &function : functions) {
    const std::string &candidate = function.signature.name;
    names += (names.empty() ? "" : ", ") + QuoteText(candidate);
    // The first match in table order is the one suggested, should several names differ only in
    // case.
    if (sameButCase == nullptr && SameIgnoringCase(candidate, name))
      sameButCase = &function;
  }
  std::string message = "unknown function " + QuoteText(name) +
                        "; the library has " +
                        (names.empty() ? "no functions" : names);
  if (sameButCase != nullptr)
    message += ", and names are case-sensitive: did you mean " +
               QuoteText(sameButCase->signature.name) + "?";
  return message;
}

void LayFrame(size_t count, CallFrame *frame) {
  // Sized before linking, because the links are addresses of elements: resizing the vector later
  // could move the nodes and leave the links dangling.
  frame->nodes.assign(count, ParamNode{});  // zero-filled
  // Written as i + 1 < count so that a count of 0 does not wrap around. With 3 arguments, node 0
  // leads to 1 and 1 to 2, while node 2 keeps its null.
  for (size_t i = 0; i + 1 < count; ++i)
    frame->nodes[i].next = &frame->nodes[i + 1];
  frame->texts.resize(count);
  frame->block = ParamBlock{};
  frame->block.parameters = count == 0 ? nullptr : frame->nodes.data();
  frame->laid = true;
}

void LibrarySession::Call(const Function &function, CallFrame &frame,
                          uint32_t job, CallOutcome *outcome) {
  ParamBlock &block = frame.block;
  block.jobNumber = job;
  // The result area as a fresh block has it: zero, or for a String result
  // the buffer, 255 bytes written at most, the 256th staying NUL.
  std::array<char, KELVORAN_WHO_BUFFER_SIZE> buffer;
  // The frame is reused, so the block still holds the last call's result, perhaps a pointer to a
  // buffer that is gone; it is set afresh each time.
  block.result.number = 0;
  if (function.signature.result == ValueType::kString) {
    buffer.fill('\0');
    block.result.buffer = buffer.data();
  }

  outcome->status = function.entryPoint(&block);
  // Cleared whatever the status, so that nothing of an earlier call shows through; under a status
  // that is neither success nor failure they stay empty.
  outcome->number = 0;
  outcome->text.clear();
  outcome->errorCode = 0;
  outcome->message.clear();
  if (outcome->status == KELVORAN_STATUS_SUCCESS) {
    // The text has to be copied here, as its buffer ends with this call; strnlen bounds the copy
    // even if the library wrote no NUL.
    if (function.signature.result == ValueType::kNumber)
      outcome->number = block.result.number;
    else
      outcome->text.assign(buffer.data(),
                           strnlen(buffer.data(), KELVORAN_TEXT_LENGTH));
  } else if (outcome->status == KELVORAN_STATUS_FAILED) {
    // Taken before the block goes back to the library, which is asked for the message with the
    // same block that failed.
    outcome->errorCode = block.result.errorCode;
    const char *message = exports_.errorRecovery(&block, 0);
    if (message == nullptr ||
        !CopyBoundedText(message, kMaxTableText, &outcome->message))
      outcome->message = "(no message)";
  }
}

void LibrarySession::StartJob(uint32_t job) { exports_.startJob(job); }

void LibrarySession::EndJob(uint32_t job) { exports_.endJob(job); }

int32_t LibrarySession::Save(uint32_t job, std::vector<unsigned char> *bytes,
                             bool *answered) {
  // Out locations the library has not written hold what no save gives.
  static char unwritten;
  // Neither start value is one a save gives: the address belongs to the host, and the size is the
  // largest possible. A change in either shows that the library wrote, even if it wrote null and
  // 0.
  void *snapshot = &unwritten;
  uint32_t size = UINT32_MAX;
  int32_t result = exports_.saveState(job, &snapshot, &size);
  *answered = snapshot != &unwritten || size != UINT32_MAX;
  // Emptied first, so a failed save, or a success with a null snapshot, leaves no bytes of an
  // earlier one.
  bytes->clear();
  // The job owns the snapshot until it ends: copy it now.
  if (result == KELVORAN_STATE_SUCCESS && snapshot != nullptr) {
    const unsigned char *first = static_cast<const unsigned char *>(snapshot);
    bytes->assign(first, first + size);
  }
  return result;
}

int32_t LibrarySession::Restore(uint32_t job,
                                const std::vector<unsigned char> &bytes) {
  // No length is passed, so the library can go only by what the bytes themselves say.
  return exports_.restoreState(job, bytes.data());
}

int32_t LibrarySession::Terminate() { return exports_.terminate(); }

}  // namespace kelvoran::host
