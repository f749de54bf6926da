// Calls of the three report functions as a host makes them, for the
// reliability tests and the fuzzers: a ParamBlock and its nodes filled with
// a byte pattern, String parameters in writable buffers of the call's own,
// the entry points taken from the definition table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "kelvoran.h"

namespace kelvoran::testing {

// One parameter: an absent text (nullptr), a text, or a Number.
using Arg = std::variant<std::nullptr_t, std::string, double>;

// The entry point whose definition text is `definition`, or null.
inline FunctionEntryPoint EntryPoint(const char *definition) {
  for (const FunctionDefinition *d =
           UF5GetFunctionDefStrings()->table.definitions;
       d->definition != nullptr; d++)
    if (std::strcmp(d->definition, definition) == 0) return d->entryPoint;
  return nullptr;
}

inline FunctionEntryPoint RtEntry() {
  static FunctionEntryPoint entry =
      EntryPoint("Number RT (String, String, Number, String)");
  return entry;
}
inline FunctionEntryPoint ResetTotalEntry() {
  static FunctionEntryPoint entry = EntryPoint("Number ResetTotal (String)");
  return entry;
}
inline FunctionEntryPoint RtWhoEntry() {
  static FunctionEntryPoint entry = EntryPoint("String RTWho (String, String)");
  return entry;
}

constexpr unsigned char kHostByte = 0xA5;    // every byte the host owns
constexpr size_t kWhoBufferSize = 255 + 16;  // 255 for the result, a guard
// The bytes before a text that begins past its buffer's start: a capital,
// so that a scan that lowered one, or took one for the text's, shows.
constexpr char kBeforeText = 'Q';

// What one call left behind.
struct CallResult {
  CallStatus status = 0;
  ParamBlock before{};  // the block as the host built it
  ParamBlock after{};   // the block after the call
  // Each String parameter's text after the call (empty for absent ones
  // and for Numbers).
  std::vector<std::string> texts;
  // The host's result buffer after the call; kHostByte where untouched.
  std::vector<unsigned char> buffer;
  // False when a byte before a text (Invoke's textOffset) changed.
  bool beforeTextsKept = true;

  double number() const { return after.result.number; }
  ErrorCode error() const { return after.result.errorCode; }
  // True when no byte of the block changed.
  bool BlockUnchanged() const {
    return std::memcmp(&before, &after, sizeof before) == 0;
  }
  // True when only bytes 2 to 5 may have changed (a stored ErrorCode).
  bool OnlyErrorCodeWritten() const {
    ParamBlock expected = before;
    expected.result.errorCode = after.result.errorCode;
    return std::memcmp(&expected, &after, sizeof after) == 0;
  }
  // True when only the 8 bytes of the result area may have changed.
  bool OnlyResultWritten() const {
    ParamBlock expected = before;
    expected.result = after.result;
    return std::memcmp(&expected, &after, sizeof after) == 0;
  }
  bool BufferUntouched() const {
    for (unsigned char b : buffer)
      if (b != kHostByte) return false;
    return true;
  }
  // The RTWho answer: the first 255 bytes of the buffer up to a NUL.
  std::string Who() const {
    const char *text = reinterpret_cast<const char *>(buffer.data());
    return std::string(text, strnlen(text, 255));
  }
};

// Calls `entry` in job `job` with the given parameters, in order, each in
// its own node; the host's buffer for a String result is set up too. Each
// text begins `textOffset` bytes into a buffer of its own (whose start the
// allocator aligns), after as many kBeforeText.
inline CallResult Invoke(FunctionEntryPoint entry, uint32_t job,
                         const std::vector<Arg> &args, size_t textOffset = 0) {
  std::vector<ParamNode> nodes(args.size());
  std::vector<std::vector<char>> texts(args.size());
  if (!nodes.empty())
    std::memset(static_cast<void *>(nodes.data()), kHostByte,
                nodes.size() * sizeof(ParamNode));
  for (size_t i = 0; i < args.size(); i++) {
    nodes[i].next = i + 1 < args.size() ? &nodes[i + 1] : nullptr;
    if (const auto *text = std::get_if<std::string>(&args[i])) {
      texts[i].assign(textOffset, kBeforeText);
      texts[i].insert(texts[i].end(), text->begin(), text->end());
      texts[i].push_back('\0');
      nodes[i].value.text = texts[i].data() + textOffset;
    } else if (const double *number = std::get_if<double>(&args[i])) {
      nodes[i].value.number = *number;
    } else {
      nodes[i].value.text = nullptr;
    }
  }
  CallResult result;
  result.buffer.assign(kWhoBufferSize, kHostByte);
  ParamBlock &block = result.before;
  std::memset(static_cast<void *>(&block), kHostByte, sizeof block);
  block.result.buffer = reinterpret_cast<char *>(result.buffer.data());
  block.parameters = nodes.empty() ? nullptr : nodes.data();
  block.jobNumber = job;
  result.after = block;
  result.status = entry(&result.after);
  for (const std::vector<char> &text : texts) {
    if (text.empty()) {
      result.texts.emplace_back("");
      continue;
    }
    result.texts.emplace_back(text.data() + textOffset);
    if (std::count(text.begin(), text.begin() + textOffset, kBeforeText) !=
        static_cast<std::ptrdiff_t>(textOffset))
      result.beforeTextsKept = false;
  }
  return result;
}

inline CallResult Rt(uint32_t job, const std::vector<Arg> &args) {
  return Invoke(RtEntry(), job, args);
}
inline CallResult ResetTotalCall(uint32_t job, const std::vector<Arg> &args) {
  return Invoke(ResetTotalEntry(), job, args);
}
inline CallResult RtWho(uint32_t job, const std::vector<Arg> &args) {
  return Invoke(RtWhoEntry(), job, args);
}

// A copy of the snapshot that a save of the job gives; empty when the save
// fails.
inline std::vector<unsigned char> SavedBytes(uint32_t job) {
  void *snapshot = nullptr;
  uint32_t size = 0;
  if (UF5SaveState(job, &snapshot, &size) != KELVORAN_STATE_SUCCESS) return {};
  const auto *bytes = static_cast<const unsigned char *>(snapshot);
  return std::vector<unsigned char>(bytes, bytes + size);
}

}  // namespace kelvoran::testing
