// The test host: loading, export resolution, the definition table walk, and
// calls through raw parameter blocks with every host byte checked after.
#include "test_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kelvoran.h"  // KELVORAN_CALL alone: the layouts are built by hand
#include "library_loader.h"

namespace kelvoran::abi {

namespace {

// Sentinel bytes placed after every block, node, text and result buffer, so
// that a write past the end of any of them shows.
constexpr size_t kTail = 16;

// Host bytes placed before every block and node: an odd number, so that the
// library meets its packed structures at unaligned addresses.
constexpr size_t kLead = 3;

// What the result area holds on entry to a Number function: eight distinct
// bytes, so that a partial write shows.
constexpr std::array<uint8_t, kBlockResultWidth> kResultPattern = {
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

using EntryPoint = int32_t(KELVORAN_CALL *)(void *);

// Host memory for one block or node, with sentinel bytes around it.
struct HostBytes {
  explicit HostBytes(size_t size) : storage(kLead + size + kTail, kSentinel) {}
  uint8_t *at(size_t offset) { return storage.data() + kLead + offset; }
  std::vector<uint8_t> storage;
};

// Everything the host lays out for one call.
struct CallFrame {
  HostBytes block{kBlockSize};
  std::vector<HostBytes> nodes;
  std::vector<std::vector<uint8_t>> texts;  // text, NUL, sentinel bytes
  std::vector<uint8_t> buffer =
      std::vector<uint8_t>(kResultTextLength + kTail, kSentinel);
};

// Reports every byte in [from, to) that differs between before and after.
void ExpectUnchanged(const std::string &what,
                     const std::vector<uint8_t> &before,
                     const std::vector<uint8_t> &after, size_t from,
                     size_t to) {
  for (size_t i = from; i < to && i < before.size(); i++)
    EXPECT_EQ(before[i], after[i])
        << what << ": host byte " << i << " of its memory was changed";
}

bool IsCapital(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// Splits "Number RT (String, String, Number, String)" into its parts.
bool ParseDefinition(const std::string &text, Function *function) {
  size_t space = text.find(' ');
  size_t open = text.find(" (");
  if (space == std::string::npos || open == std::string::npos ||
      open <= space || text.back() != ')')
    return false;
  std::string result = text.substr(0, space);
  if (result != "Number" && result != "String") return false;
  function->returnsText = result == "String";
  function->name = text.substr(space + 1, open - space - 1);
  std::string list = text.substr(open + 2, text.size() - open - 3);
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(", ", at);
    std::string type = list.substr(
        at, comma == std::string::npos ? std::string::npos : comma - at);
    if (type != "Number" && type != "String") return false;
    function->parameterText.push_back(type == "String");
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return true;
}

}  // namespace

uint32_t LoadU32(const uint8_t *at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
         uint32_t{at[3]} << 24;
}

uint64_t LoadU64(const uint8_t *at) {
  return uint64_t{LoadU32(at)} | uint64_t{LoadU32(at + 4)} << 32;
}

void StoreU32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void StoreU64(uint8_t *at, uint64_t value) {
  for (int i = 0; i < 8; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// A field in the machine's order: its bytes as they lie in memory.
template <typename T>
T LoadNative(const uint8_t *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
void StoreNative(uint8_t *at, T value) {
  std::memcpy(at, &value, sizeof value);
}

}  // namespace

uint16_t LoadNativeU16(const uint8_t *at) { return LoadNative<uint16_t>(at); }
uint32_t LoadNativeU32(const uint8_t *at) { return LoadNative<uint32_t>(at); }
uint64_t LoadNativeU64(const uint8_t *at) { return LoadNative<uint64_t>(at); }

const void *LoadAddress(const uint8_t *at) {
  return LoadNative<const void *>(at);
}

void StoreNativeU32(uint8_t *at, uint32_t value) { StoreNative(at, value); }
void StoreNativeU64(uint8_t *at, uint64_t value) { StoreNative(at, value); }

void StoreAddress(uint8_t *at, const void *address) {
  StoreNative(at, address);
}

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string Hex(uint64_t bits) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016llX",
                static_cast<unsigned long long>(bits));
  return text;
}

Param Text(std::string_view text) {
  return {Param::Kind::kText, std::string(text), 0};
}
Param TextAt(std::string_view text, size_t lead) {
  Param param = Text(text);
  param.lead = lead;
  return param;
}
Param AbsentText() { return {Param::Kind::kAbsentText, {}, 0}; }
Param Number(double value) { return NumberBits(Bits(value)); }
Param NumberBits(uint64_t bits) { return {Param::Kind::kNumber, {}, bits}; }

double Outcome::Number() const { return FromBits(NumberBits()); }
uint64_t Outcome::NumberBits() const {
  return LoadNativeU64(resultArea.data());
}
uint32_t Outcome::ErrorCode() const { return LoadNativeU32(resultArea.data()); }

// The exports as the host declares them, with the library's calling
// convention: blocks and snapshots are plain memory to it.
struct TestHost::Exports {
  uint16_t(KELVORAN_CALL *getVersion)();
  int32_t(KELVORAN_CALL *initialize)(uint32_t);
  int32_t(KELVORAN_CALL *terminate)();
  const char *(KELVORAN_CALL *errorRecovery)(void *, uint32_t);
  const void *(KELVORAN_CALL *definitions)();
  const void *(KELVORAN_CALL *templates)();
  const void *(KELVORAN_CALL *examples)();
  void(KELVORAN_CALL *startJob)(uint32_t);
  void(KELVORAN_CALL *endJob)(uint32_t);
  int32_t(KELVORAN_CALL *save)(uint32_t, void **, uint32_t *);
  int32_t(KELVORAN_CALL *restore)(uint32_t, const void *);
};

TestHost &TestHost::Get() {
  static TestHost host;
  return host;
}

TestHost::TestHost() {
  const char *path = std::getenv("KELVORAN_LIBRARY");
  if (path == nullptr || *path == '\0') path = KELVORAN_LIBRARY_PATH;
  std::string error;
  loader::Library library = loader::OpenLibrary(path, &error);
  if (library.handle == nullptr) {
    std::fprintf(stderr, "test host: %s\n", error.c_str());
    std::abort();
  }
  library_ = library.handle;
  ResolveExports();
  ReadDefinitions();
}

// A host that cannot resolve every export cannot run a single test.
void TestHost::ResolveExports() {
  loader::Library library{library_};
  auto find = [&](const char *name) {
    void *address = loader::FindExport(library, name);
    if (address == nullptr) {
      std::fprintf(stderr, "test host: no export %s\n", name);
      std::abort();
    }
    return address;
  };
  static Exports exports;
  auto resolve = [&](auto *slot, const char *name) {
    *slot =
        reinterpret_cast<std::remove_reference_t<decltype(*slot)>>(find(name));
  };
  resolve(&exports.getVersion, "UFGetVersion");
  resolve(&exports.initialize, "UF5Initialize");
  resolve(&exports.terminate, "UFTerminate");
  resolve(&exports.errorRecovery, "UFErrorRecovery");
  resolve(&exports.definitions, "UF5GetFunctionDefStrings");
  resolve(&exports.templates, "UFGetFunctionTemplates");
  resolve(&exports.examples, "UFGetFunctionExamples");
  resolve(&exports.startJob, "UFStartJob");
  resolve(&exports.endJob, "UFEndJob");
  resolve(&exports.save, "UF5SaveState");
  resolve(&exports.restore, "UF5RestoreState");
  exports_ = &exports;
}

// Walks the definition table up to its entry with a null text and reads
// each function's name, result and parameter types from its text.
void TestHost::ReadDefinitions() {
  const uint8_t *header = DefinitionHeader();
  const auto *entry =
      static_cast<const uint8_t *>(LoadAddress(header + kHeaderTable));
  for (; LoadAddress(entry) != nullptr; entry += kDefinitionSize) {
    Function function;
    function.definition = static_cast<const char *>(LoadAddress(entry));
    function.entryPoint = LoadAddress(entry + kDefinitionEntry);
    if (!ParseDefinition(function.definition, &function)) {
      std::fprintf(stderr, "test host: cannot read the definition \"%s\"\n",
                   function.definition.c_str());
      std::abort();
    }
    functions_.push_back(function);
  }
}

uint16_t TestHost::GetVersion() const { return exports_->getVersion(); }
int32_t TestHost::Initialize(uint32_t hostVersion) const {
  return exports_->initialize(hostVersion);
}
int32_t TestHost::Terminate() const { return exports_->terminate(); }
void TestHost::StartJob(uint32_t job) const { exports_->startJob(job); }
void TestHost::EndJob(uint32_t job) const { exports_->endJob(job); }

const uint8_t *TestHost::DefinitionHeader() const {
  return static_cast<const uint8_t *>(exports_->definitions());
}
const uint8_t *TestHost::TemplateHeader() const {
  return static_cast<const uint8_t *>(exports_->templates());
}
const uint8_t *TestHost::ExampleHeader() const {
  return static_cast<const uint8_t *>(exports_->examples());
}

std::string TestHost::ErrorMessage(
    const std::array<uint8_t, kBlockResultWidth> &area,
    uint32_t secondArgument) const {
  HostBytes block(kBlockSize);
  std::memcpy(block.at(kBlockResult), area.data(), area.size());
  const std::vector<uint8_t> before = block.storage;
  const char *message = exports_->errorRecovery(block.at(0), secondArgument);
  ExpectUnchanged("UFErrorRecovery", before, block.storage, 0, before.size());
  if (message == nullptr) {
    ADD_FAILURE() << "UFErrorRecovery gave a null message";
    return {};
  }
  return message;
}

Saved TestHost::Save(uint32_t job, const void *presetAddress,
                     uint32_t presetSize) const {
  Saved saved;
  void *address = const_cast<void *>(presetAddress);
  uint32_t size = presetSize;
  saved.status = exports_->save(job, &address, &size);
  saved.address = address;
  saved.size = size;
  if (saved.status == 0 && address != nullptr) {
    const auto *bytes = static_cast<const uint8_t *>(address);
    saved.bytes.assign(bytes, bytes + size);
  }
  return saved;
}

int32_t TestHost::Restore(uint32_t job, const void *snapshot) const {
  return exports_->restore(job, snapshot);
}

const Function &TestHost::Find(std::string_view name) const {
  for (const Function &function : functions_)
    if (function.name == name) return function;
  std::fprintf(stderr, "test host: the definition table has no %.*s\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

namespace {

// The parameter nodes and texts, linked in order. Each parameter's kind
// must be the type that the definition declares for its position.
void LayOutParams(const Function &function, const std::vector<Param> &params,
                  CallFrame *frame) {
  const size_t count = params.size();
  frame->nodes.assign(count, HostBytes(kNodeSize));
  frame->texts.resize(count);
  for (size_t i = 0; i < count; i++) {
    const Param &param = params[i];
    if (i < function.parameterText.size()) {
      EXPECT_EQ(function.parameterText[i], param.kind != Param::Kind::kNumber)
          << function.name << ": parameter " << i + 1
          << " does not have the type of the definition";
    }
    uint8_t *value = frame->nodes[i].at(kNodeValue);
    std::vector<uint8_t> &text = frame->texts[i];
    if (param.kind == Param::Kind::kNumber) {
      StoreNativeU64(value, param.numberBits);
    } else if (param.kind == Param::Kind::kText) {
      text.assign(param.lead, kSentinel);
      text.insert(text.end(), param.text.begin(), param.text.end());
      text.push_back(0);
      text.insert(text.end(), kTail, kSentinel);
      StoreAddress(value, text.data() + param.lead);
    } else {
      StoreAddress(value, nullptr);
    }
    StoreAddress(frame->nodes[i].at(kNodeNext),
                 i + 1 < count ? frame->nodes[i + 1].at(0) : nullptr);
  }
}

// The block: the result area holds the pattern, or for a String function
// the buffer's address over its first bytes.
void LayOutBlock(const Function &function, uint32_t job, CallFrame *frame) {
  uint8_t *block = frame->block.at(0);
  std::memcpy(block + kBlockResult, kResultPattern.data(),
              kResultPattern.size());
  if (function.returnsText)
    StoreAddress(block + kBlockResult, frame->buffer.data());
  StoreAddress(block + kBlockParameters,
               frame->nodes.empty() ? nullptr : frame->nodes[0].at(0));
  StoreNativeU32(block + kBlockJob, job);
}

// Of the block only the result area is the library's, and of that only
// what the status lets it write: all 8 bytes for a Number result, the
// 4 bytes of the code after -1, nothing otherwise.
void CheckBlock(const Function &function, int32_t status,
                const std::vector<uint8_t> &before,
                const std::vector<uint8_t> &after) {
  const bool known = status == 0 || status == -1 || status == 6 ||
                     (status == 1 && !function.returnsText);
  EXPECT_TRUE(known) << function.name << " returned the status " << status;
  const size_t area = kLead + kBlockResult;
  size_t writable = 0;
  if (status == 0 && !function.returnsText) writable = kBlockResultWidth;
  if (status == -1) writable = 4;
  const std::string what = function.name + " block";
  ExpectUnchanged(what, before, after, 0, area);
  ExpectUnchanged(what, before, after, area + writable, before.size());
}

// A text may change only where RT and RTWho lower-case their second
// parameter: a capital letter into its small one, nothing else, and never
// its NUL or anything after it.
void CheckTexts(const Function &function, const std::vector<Param> &params,
                const std::vector<std::vector<uint8_t>> &before,
                const std::vector<std::vector<uint8_t>> &after) {
  const bool lowersSecond = function.name == "RT" || function.name == "RTWho";
  for (size_t i = 0; i < params.size(); i++) {
    const size_t lead = params[i].lead;
    const size_t length = params[i].text.size();
    for (size_t k = 0; k < after[i].size(); k++) {
      uint8_t was = before[i][k];
      uint8_t now = after[i][k];
      bool lowered = lowersSecond && i == 1 && k >= lead && k < lead + length &&
                     IsCapital(was) && now == was + 0x20;
      EXPECT_TRUE(now == was || lowered)
          << function.name << ": byte " << k << " of the text of parameter "
          << i + 1 << " went from " << int{was} << " to " << int{now};
    }
  }
}

}  // namespace

Outcome TestHost::Call(const Function &function, uint32_t job,
                       const std::vector<Param> &params) const {
  CallFrame frame;
  LayOutParams(function, params, &frame);
  LayOutBlock(function, job, &frame);
  const CallFrame before = frame;

  auto entry = reinterpret_cast<EntryPoint>(
      reinterpret_cast<uintptr_t>(function.entryPoint));
  Outcome outcome;
  outcome.status = entry(frame.block.at(0));
  std::memcpy(outcome.resultArea.data(), frame.block.at(kBlockResult),
              kBlockResultWidth);

  CheckBlock(function, outcome.status, before.block.storage,
             frame.block.storage);
  for (size_t i = 0; i < params.size(); i++)
    ExpectUnchanged(function.name + " node", before.nodes[i].storage,
                    frame.nodes[i].storage, 0, frame.nodes[i].storage.size());
  CheckTexts(function, params, before.texts, frame.texts);
  outcome.texts.resize(params.size());
  for (size_t i = 0; i < params.size(); i++)
    if (params[i].kind == Param::Kind::kText)
      outcome.texts[i].assign(
          frame.texts[i].begin() + params[i].lead,
          frame.texts[i].begin() + params[i].lead + params[i].text.size());

  // The result buffer: 255 bytes on success, nothing past them ever, and
  // nothing at all on failure.
  if (function.returnsText) {
    size_t from = outcome.status == 0 ? kResultTextLength : 0;
    ExpectUnchanged(function.name + " result buffer", before.buffer,
                    frame.buffer, from, frame.buffer.size());
    outcome.written.assign(frame.buffer.begin(),
                           frame.buffer.begin() + kResultTextLength);
  }

  if (outcome.status == -1) {
    const std::vector<uint8_t> beforeRecovery = frame.block.storage;
    const char *message = exports_->errorRecovery(frame.block.at(0), 0);
    ExpectUnchanged("UFErrorRecovery", beforeRecovery, frame.block.storage, 0,
                    beforeRecovery.size());
    outcome.message = message != nullptr ? message : "<null>";
  }
  return outcome;
}

Outcome TestHost::RT(uint32_t job, const std::vector<Param> &params) const {
  return Call(Find("RT"), job, params);
}

Outcome TestHost::ResetTotal(uint32_t job,
                             const std::vector<Param> &params) const {
  return Call(Find("ResetTotal"), job, params);
}

Outcome TestHost::RTWho(uint32_t job, const std::vector<Param> &params) const {
  return Call(Find("RTWho"), job, params);
}

double TestHost::Take(uint32_t job, std::string_view name,
                      std::string_view operation, double value,
                      std::string_view who) const {
  Outcome outcome =
      RT(job, {Text(name), Text(operation), Number(value), Text(who)});
  EXPECT_EQ(outcome.status, 0) << "RT('" << name << "', '" << operation
                               << "') failed: " << outcome.message;
  return outcome.Number();
}

std::string TestHost::Who(uint32_t job, std::string_view name,
                          std::string_view which) const {
  Outcome outcome = RTWho(job, {Text(name), Text(which)});
  if (outcome.status != 0)
    return "<status " + std::to_string(outcome.status) + ", code " +
           std::to_string(outcome.ErrorCode()) + ">";
  return outcome.written.substr(0, outcome.written.find('\0'));
}

namespace {
// Job numbers handed to ScopedJob: far from the small numbers and from
// 0 and 0xFFFFFFFF, which tests open by name.
uint32_t gNextJob = 0x4B000000u;
}  // namespace

ScopedJob::ScopedJob() : ScopedJob(gNextJob++) {}

ScopedJob::ScopedJob(uint32_t number) : number_(number) {
  TestHost::Get().StartJob(number_);
}

ScopedJob::~ScopedJob() { TestHost::Get().EndJob(number_); }

uint32_t ScopedJob::Unused() { return gNextJob++; }

}  // namespace kelvoran::abi
