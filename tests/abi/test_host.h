// A test host that drives the built library the way a report engine does:
// it loads the module with the shared loader, resolves the eleven exports by
// name, finds the report functions only through the definition table, and
// builds every parameter block and node as raw bytes at their offsets. Every
// byte that belongs to the host is filled with a sentinel before a call and
// checked after it; a byte the library should not have touched is reported
// as a test failure of the call that touched it.
//
// The module is the one this build made, or the file that the environment
// variable KELVORAN_LIBRARY names (a DLL run under wine, for example).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran::abi {

// Address fields are as wide as the platform's pointers; every offset after
// one moves along with it.
constexpr size_t kAddressWidth = sizeof(void *);

// ParamBlock.
constexpr size_t kBlockResult = 2;
constexpr size_t kBlockResultWidth = 8;
constexpr size_t kBlockParameters = 26;
constexpr size_t kBlockJob = kBlockParameters + kAddressWidth;
constexpr size_t kBlockSize = kBlockJob + 4;  // 34 on 32-bit, 38 on 64-bit

// ParamNode.
constexpr size_t kNodeNext = 2;
constexpr size_t kNodeValue = kNodeNext + kAddressWidth + 6;
constexpr size_t kNodeSize = kNodeValue + 8;  // 20 on 32-bit, 24 on 64-bit

// TableHeader and FunctionDefinition.
constexpr size_t kHeaderTable = 2;
constexpr size_t kHeaderSize = kHeaderTable + kAddressWidth;
constexpr size_t kDefinitionEntry = kAddressWidth;
constexpr size_t kDefinitionHost0 = 2 * kAddressWidth;
constexpr size_t kDefinitionSize = kDefinitionHost0 + 8;

// The bytes that RTWho writes into the host's result buffer.
constexpr size_t kResultTextLength = 255;

// The byte every host-owned byte holds before a call.
constexpr uint8_t kSentinel = 0xA5;

// The fields of snapshots: little-endian on raw bytes, whatever the
// machine's order, as the snapshot format defines them.
uint32_t LoadU32(const uint8_t *at);
uint64_t LoadU64(const uint8_t *at);
void StoreU32(uint8_t *at, uint32_t value);
void StoreU64(uint8_t *at, uint64_t value);

// The fields of blocks, nodes and tables: in the machine's own order, as a
// host's compiler lays out the structures of kelvoran.h (little-endian on
// x86 and ARM, big-endian on s390x).
uint16_t LoadNativeU16(const uint8_t *at);
uint32_t LoadNativeU32(const uint8_t *at);
uint64_t LoadNativeU64(const uint8_t *at);
const void *LoadAddress(const uint8_t *at);
void StoreNativeU32(uint8_t *at, uint32_t value);
void StoreNativeU64(uint8_t *at, uint64_t value);
void StoreAddress(uint8_t *at, const void *address);

// The bit pattern of a binary64, for comparisons that tell -0 from 0 and
// one NaN from another. A double returned by a function passes through the
// x87 stack on 32-bit x86, which quiets a signalling NaN: FromBits serves
// other values, and signalling NaNs travel as bits alone.
uint64_t Bits(double value);
double FromBits(uint64_t bits);
// "0x7FF4000000000001": bits as a failed comparison should show them.
std::string Hex(uint64_t bits);

// One parameter as the host passes it; a Number as its bit pattern.
struct Param {
  enum class Kind { kText, kAbsentText, kNumber };
  Kind kind;
  std::string text;
  uint64_t numberBits;
  // Host bytes before a text in its own allocation, which the host's
  // allocator aligns: a text may begin at any offset from an aligned word.
  size_t lead = 0;
};
Param Text(std::string_view text);
Param TextAt(std::string_view text, size_t lead);
Param AbsentText();
Param Number(double value);
Param NumberBits(uint64_t bits);

// A report function as the definition table describes it.
struct Function {
  std::string definition;  // the definition text as the table holds it
  std::string name;
  bool returnsText = false;         // "String" result, else "Number"
  std::vector<bool> parameterText;  // per parameter: String, else Number
  const void *entryPoint = nullptr;
};

// What one call of a report function left behind.
struct Outcome {
  int32_t status = 0;
  std::array<uint8_t, kBlockResultWidth> resultArea{};
  // Each parameter's text after the call; empty for Number and absent ones.
  std::vector<std::string> texts;
  // RTWho only: the first 255 bytes of the host's buffer after the call.
  std::string written;
  // After status -1: the message UFErrorRecovery gives for the same block.
  std::string message;

  double Number() const;
  uint64_t NumberBits() const;  // the 8 bytes of the result area
  uint32_t ErrorCode() const;   // bytes 2 to 5 of the block
};

// What UF5SaveState handed out.
struct Saved {
  int32_t status = 0;
  const void *address = nullptr;
  uint32_t size = 0;
  std::vector<uint8_t> bytes;  // a copy of the snapshot; empty on failure
};

class TestHost {
 public:
  // The host of this test process: the library is loaded on first use and
  // stays loaded until the process ends.
  static TestHost &Get();

  // The eleven exports.
  uint16_t GetVersion() const;
  int32_t Initialize(uint32_t hostVersion) const;
  int32_t Terminate() const;
  void StartJob(uint32_t job) const;
  void EndJob(uint32_t job) const;
  const uint8_t *DefinitionHeader() const;
  const uint8_t *TemplateHeader() const;
  const uint8_t *ExampleHeader() const;
  // UFErrorRecovery on a block whose result area holds `resultArea`; checks
  // that it changes no byte of the block.
  std::string ErrorMessage(const std::array<uint8_t, kBlockResultWidth> &area,
                           uint32_t secondArgument) const;
  // UF5SaveState with both out locations preset to values it should not
  // keep unless it writes them: *address to `presetAddress`, *size to
  // `presetSize`.
  Saved Save(uint32_t job, const void *presetAddress = nullptr,
             uint32_t presetSize = 0xDEADBEEFu) const;
  int32_t Restore(uint32_t job, const void *snapshot) const;

  // The three report functions as read from the definition table.
  const std::vector<Function> &Functions() const { return functions_; }
  const Function &Find(std::string_view name) const;

  // Calls the function with a block for `job` and the parameters in order.
  // For a String function the block's result area holds the address of a
  // result buffer of 255 bytes and more.
  Outcome Call(const Function &function, uint32_t job,
               const std::vector<Param> &params) const;
  Outcome RT(uint32_t job, const std::vector<Param> &params) const;
  Outcome ResetTotal(uint32_t job, const std::vector<Param> &params) const;
  Outcome RTWho(uint32_t job, const std::vector<Param> &params) const;

  // Shorthands for setting up totals: each fails the test unless the call
  // returns 0, and gives the Number result.
  double Take(uint32_t job, std::string_view name, std::string_view operation,
              double value, std::string_view who) const;
  // RTWho's text, or "<status s, code c>" when it fails.
  std::string Who(uint32_t job, std::string_view name,
                  std::string_view which) const;

 private:
  TestHost();
  void ResolveExports();
  void ReadDefinitions();

  struct Exports;
  void *library_ = nullptr;
  const Exports *exports_ = nullptr;
  std::vector<Function> functions_;
};

// A job that is open for as long as the object lives. Each one takes a job
// number that no other test of the process has used.
class ScopedJob {
 public:
  ScopedJob();
  explicit ScopedJob(uint32_t number);
  ~ScopedJob();
  ScopedJob(const ScopedJob &) = delete;
  ScopedJob &operator=(const ScopedJob &) = delete;
  uint32_t number() const { return number_; }
  operator uint32_t() const { return number_; }

  // A job number that no test has opened.
  static uint32_t Unused();

 private:
  uint32_t number_;
};

}  // namespace kelvoran::abi
