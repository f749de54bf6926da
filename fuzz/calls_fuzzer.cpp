// Decodes the input into a sequence of host calls over three jobs and a
// table of names, operations, values and texts (RT with every operation and
// with parameters left out or absent, RTWho, ResetTotal, job start and end,
// save, restore, and failed allocations), and compares every call, result
// by result, status by status and error code by error code, with a model
// kept beside it. Texts that the library lower-cases where they lie, the
// bytes of the block and of the host's buffer that must stay untouched, the
// snapshot buffers a job keeps, and the allocations still live when every
// job has ended are checked too. The calls' texts begin at each offset
// from an aligned block in turn (0 to 15), after bytes that must stay
// untouched, so that the scans that read a text by aligned words or
// blocks meet its start anywhere in the first of them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "host/memory_testing.h"
#include "report_calls.h"
#include "snapshot_bytes.h"
#include "totals_model.h"

namespace {

using kelvoran::model::Expected;
using kelvoran::model::Lowered;
using kelvoran::model::Text;
using kelvoran::model::Totals;
using kelvoran::testing::Arg;
using kelvoran::testing::Bits;
using kelvoran::testing::CallResult;
using kelvoran::testing::RecordFields;

const uint32_t kJobs[] = {0, 7, 0xFFFFFFFFu};

// The offsets from an aligned block that the calls' texts begin at.
constexpr uint32_t kTextOffsets = 16;

const std::string kNames[] = {
    "",
    " ",
    "\t \n",
    "Sales",
    "sales",
    "a",
    "ab",
    "r",
    "a ",
    "caf\xE9",
    "\xA0",
    "\x80\xFF",
    std::string(255, 'x'),
    std::string(300, 'x'),
};
const std::string kOperations[] = {
    "sum",       "SUM",          "count",
    "min",       "max",          "average",
    "fetchsum",  "fetchcount",   "fetchmin",
    "fetchmax",  "fetchaverage", "reset",
    "Reset all", "resetsum",     "Summary",
    "MaXimum",   "FetchAverage", "fetch",
    "avg",       "su",           "",
    "bogus",     "\xC4sum",
};
const double kValues[] = {0.0,
                          -0.0,
                          1.0,
                          -2.0,
                          10.5,
                          3.0,
                          7.0,
                          1e308,
                          -1e308,
                          __builtin_inf(),
                          -__builtin_inf(),
                          __builtin_nan("")};
// Who texts of every length class that a store copies in its own way: none,
// up to 3 bytes, 4 to 7, 8 to 15, and 16 or more, to the most kept and past.
const std::string kWhos[] = {"",
                             "Ann",
                             "Bob",
                             "\xC4\xFF",
                             "Dorothy",
                             "Frederica Ann",
                             std::string(255, 'y'),
                             std::string(300, 'z')};
const std::string kWhiches[] = {"min", "MAX",     "Minimum", "maxwho",
                                "mi",  "average", ""};

template <typename T, size_t N>
const T &Pick(FuzzedDataProvider &in, const T (&table)[N]) {
  return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// A text parameter from the table, or an absent text.
Arg TextArg(FuzzedDataProvider &in, const std::string *table, size_t n) {
  size_t i = in.ConsumeIntegralInRange<size_t>(0, n);
  if (i == n) return nullptr;
  return table[i];
}

template <size_t N>
Arg TextArg(FuzzedDataProvider &in, const std::string (&table)[N]) {
  return TextArg(in, table, N);
}

Text TextOf(const Arg &arg) {
  if (const auto *text = std::get_if<std::string>(&arg)) return *text;
  return std::nullopt;
}

// A snapshot the library handed out, and the bytes it held then.
struct Handed {
  const void *address;
  std::vector<unsigned char> bytes;
};

struct ModelJob {
  bool hasState = true;
  Totals totals;
  std::vector<Handed> snapshots;
};

class Session {
 public:
  explicit Session(FuzzedDataProvider &in) : in_(in) {}

  void Run() {
    for (int step = 0; step < 256 && in_.remaining_bytes() > 0; step++) Step();
    for (uint32_t job : kJobs) EndJob(job);
  }

 private:
  void Step() {
    uint32_t job = Pick(in_, kJobs);
    switch (in_.ConsumeIntegralInRange(0, 8)) {
      case 0:
        return StartJob(job);
      case 1:
        return EndJob(job);
      case 2:
      case 3:
        return CallRt(job);
      case 4:
        return CallResetTotal(job);
      case 5:
        return CallRtWho(job);
      case 6:
        return Save(job);
      case 7:
        return Restore(job);
      default:
        return ArmFailure();
    }
  }

  // The next call runs with the k-th of its allocations failing, and every
  // later one too when persistent.
  void ArmFailure() {
    armed_ = in_.ConsumeIntegralInRange(0, 3);
    persistent_ = in_.ConsumeBool();
  }

  // Starts the hook for the coming call; gives the armed k, or -1.
  int Arm() {
    int k = armed_;
    armed_ = -1;
    if (k >= 0) kelvoran::FailAfter(k, persistent_);
    return k;
  }

  // Ends the hook; true when an allocation failed during the call.
  bool Disarm() {
    bool failed = kelvoran::Hooks().failures > 0;
    kelvoran::StopFailing();
    return failed;
  }

  ModelJob *Find(uint32_t job) {
    auto it = jobs_.find(job);
    return it == jobs_.end() ? nullptr : &it->second;
  }

  // A start allocates the entry, the job index when no job is open (its
  // first table holds more jobs than these), then the state. A failure
  // before the state leaves the job not open.
  void StartJob(uint32_t job) {
    int stateAt = jobs_.empty() ? 2 : 1;
    int k = Arm();
    UFStartJob(job);
    bool failed = Disarm();
    if (Find(job) != nullptr) {
      FUZZ_CHECK(!failed);
      return;
    }
    FUZZ_CHECK(failed == (k >= 0 && k <= stateAt));
    if (k >= 0 && k < stateAt) return;
    jobs_[job].hasState = k != stateAt;
  }

  // The snapshots a job handed out stay as they were until it ends.
  void EndJob(uint32_t job) {
    ModelJob *model = Find(job);
    if (model != nullptr)
      for (const Handed &h : model->snapshots)
        FUZZ_CHECK(std::memcmp(h.address, h.bytes.data(), h.bytes.size()) == 0);
    int k = Arm();
    UFEndJob(job);
    (void)k;
    FUZZ_CHECK(!Disarm());
    jobs_.erase(job);
  }

  // Steps 1 to 3 of every report function: parameters, job, state. The
  // job's totals when the call goes on to its own steps.
  Totals *Admitted(uint32_t job, size_t given, size_t required, Expected *e) {
    if (given < required) {
      e->status = KELVORAN_STATUS_MISSING_PARAMETER;
      return nullptr;
    }
    ModelJob *model = Find(job);
    if (model == nullptr || !model->hasState) {
      *e = kelvoran::model::Failed(model == nullptr
                                       ? KELVORAN_ERROR_JOB_NOT_FOUND
                                       : KELVORAN_ERROR_INVALID_JOB);
      return nullptr;
    }
    return &model->totals;
  }

  // The value and who text of RT, present when the call gives all four.
  static std::optional<double> ValueOf(const std::vector<Arg> &args) {
    if (args.size() < 4) return std::nullopt;
    return std::get<double>(args[2]);
  }
  static Text WhoOf(const std::vector<Arg> &args) {
    if (args.size() < 4) return std::nullopt;
    return TextOf(args[3]);
  }

  Expected ModelRt(uint32_t job, const std::vector<Arg> &args, bool failed) {
    Expected e;
    Totals *totals = Admitted(job, args.size(), 2, &e);
    if (totals == nullptr) return e;
    return kelvoran::model::Rt(*totals, TextOf(args[0]), TextOf(args[1]),
                               ValueOf(args), WhoOf(args), failed);
  }

  Expected ModelResetTotal(uint32_t job, const std::vector<Arg> &args,
                           bool failed) {
    Expected e;
    Totals *totals = Admitted(job, args.size(), 1, &e);
    if (totals == nullptr) return e;
    return kelvoran::model::ResetTotal(*totals, TextOf(args[0]), failed);
  }

  Expected ModelRtWho(uint32_t job, const std::vector<Arg> &args) {
    Expected e;
    Totals *totals = Admitted(job, args.size(), 2, &e);
    if (totals == nullptr) return e;
    return kelvoran::model::RtWho(*totals, TextOf(args[0]), TextOf(args[1]));
  }

  // The parameters of a call: `count` of the four kinds given.
  std::vector<Arg> Params(size_t count, const Arg &first, const Arg &second) {
    std::vector<Arg> args = {first, second, Pick(in_, kValues),
                             TextArg(in_, kWhos)};
    args.resize(count);
    return args;
  }

  // The block and buffer bytes that the expected outcome allows to change.
  static void CheckCall(const CallResult &r, const Expected &e,
                        const std::vector<Arg> &args, bool stringResult) {
    FUZZ_CHECK(r.status == e.status);
    FUZZ_CHECK(r.beforeTextsKept);
    if (e.status == KELVORAN_STATUS_FAILED) {
      FUZZ_CHECK(r.error() == e.error);
      FUZZ_CHECK(r.OnlyErrorCodeWritten());
    } else if (e.status != KELVORAN_STATUS_SUCCESS) {
      FUZZ_CHECK(r.BlockUnchanged());
    } else if (stringResult) {
      FUZZ_CHECK(r.BlockUnchanged());
    } else {
      FUZZ_CHECK(r.OnlyResultWritten());
      FUZZ_CHECK(Bits(r.number()) == Bits(e.number));
    }
    if (stringResult && e.status == KELVORAN_STATUS_SUCCESS) {
      std::vector<unsigned char> wanted(kelvoran::testing::kWhoBufferSize,
                                        kelvoran::testing::kHostByte);
      std::memset(wanted.data(), 0, 255);
      std::memcpy(wanted.data(), e.who.data(), e.who.size());
      FUZZ_CHECK(r.buffer == wanted);
    } else {
      FUZZ_CHECK(r.BufferUntouched());
    }
    for (size_t i = 0; i < args.size(); i++) {
      std::optional<std::string> text = TextOf(args[i]);
      if (!text) continue;
      bool lowered = i == 1 && e.lowersSecond;
      FUZZ_CHECK(r.texts[i] == (lowered ? Lowered(*text) : *text));
    }
  }

  // Calls the function with the armed failure and compares the call with
  // what the model expects, given whether an allocation failed.
  template <typename Model>
  void CallAndCompare(FunctionEntryPoint entry, uint32_t job,
                      const std::vector<Arg> &args, bool stringResult,
                      Model model) {
    Arm();
    CallResult r =
        kelvoran::testing::Invoke(entry, job, args, calls_++ % kTextOffsets);
    bool failed = Disarm();
    Expected e = model(failed);
    // A report function allocates only for the total of a new name.
    FUZZ_CHECK(!failed || e.makesTotal);
    CheckCall(r, e, args, stringResult);
  }

  void CallRt(uint32_t job) {
    std::vector<Arg> args =
        Params(in_.ConsumeIntegralInRange(0, 4), TextArg(in_, kNames),
               TextArg(in_, kOperations));
    CallAndCompare(kelvoran::testing::RtEntry(), job, args, false,
                   [&](bool failed) { return ModelRt(job, args, failed); });
  }

  void CallResetTotal(uint32_t job) {
    std::vector<Arg> args = Params(in_.ConsumeIntegralInRange(0, 2),
                                   TextArg(in_, kNames), TextArg(in_, kNames));
    CallAndCompare(
        kelvoran::testing::ResetTotalEntry(), job, args, false,
        [&](bool failed) { return ModelResetTotal(job, args, failed); });
  }

  // RTWho never allocates.
  void CallRtWho(uint32_t job) {
    std::vector<Arg> args =
        Params(in_.ConsumeIntegralInRange(0, 2), TextArg(in_, kNames),
               TextArg(in_, kWhiches));
    CallAndCompare(kelvoran::testing::RtWhoEntry(), job, args, true,
                   [&](bool failed) {
                     FUZZ_CHECK(!failed);
                     return ModelRtWho(job, args);
                   });
  }

  // A save allocates the buffer, then the job's longer slot array.
  void Save(uint32_t job) {
    void *snapshot = &snapshot;
    uint32_t size = 77;
    int k = Arm();
    int32_t result = UF5SaveState(job, &snapshot, &size);
    bool failed = Disarm();
    ModelJob *model = Find(job);
    if (model == nullptr) {
      FUZZ_CHECK(result == KELVORAN_STATE_FAILED && !failed);
      FUZZ_CHECK(snapshot == &snapshot && size == 77);
      return;
    }
    bool fails = !model->hasState || k == 0 || k == 1;
    FUZZ_CHECK(failed == (model->hasState && (k == 0 || k == 1)));
    if (fails) {
      FUZZ_CHECK(result == KELVORAN_STATE_FAILED);
      FUZZ_CHECK(snapshot == nullptr && size == 0);
      return;
    }
    FUZZ_CHECK(result == KELVORAN_STATE_SUCCESS);
    const auto *bytes = static_cast<const unsigned char *>(snapshot);
    std::vector<unsigned char> copy(bytes, bytes + size);
    FUZZ_CHECK(kelvoran::testing::GetU32(bytes) == size);
    Totals held;
    FUZZ_CHECK(kelvoran::model::TotalsOfSnapshot(copy, &held));
    FUZZ_CHECK(kelvoran::model::SameTotals(held, model->totals));
    FUZZ_CHECK(kelvoran::testing::BuildSnapshot(
                   kelvoran::testing::ReadSnapshot(copy)) == copy);
    for (const Handed &h : model->snapshots) FUZZ_CHECK(h.address != snapshot);
    model->snapshots.push_back({snapshot, copy});
    kept_.push_back(copy);
    if (kept_.size() > 8) kept_.erase(kept_.begin());
  }

  // A kept copy of a save, maybe spoilt: a record's name without its NUL,
  // or a wrong record size. A restore fails its first new name when armed.
  void Restore(uint32_t job) {
    std::vector<unsigned char> bytes = {12, 0, 0, 0, 0, 0, 0, 0, 28, 3, 0, 0};
    if (!kept_.empty()) bytes = PickKept();
    uint32_t records = kelvoran::testing::GetU32(&bytes[4]);
    switch (in_.ConsumeIntegralInRange(0, 3)) {
      case 1:
        if (records > 0)
          bytes[12 + in_.ConsumeIntegralInRange<size_t>(0, records - 1) * 796 +
                255] = 'n';
        break;
      case 2:
        kelvoran::testing::PutU32(bytes, 8, 797);
        break;
      default:
        break;
    }
    bool armed = armed_ >= 0;
    armed_ = -1;
    if (armed) kelvoran::FailAfter(0, persistent_);
    int32_t result = UF5RestoreState(job, bytes.data());
    Disarm();
    ModelJob *model = Find(job);
    if (model == nullptr) {
      FUZZ_CHECK(result == KELVORAN_STATE_FAILED);
      return;
    }
    if (!model->hasState) {
      Totals none;
      kelvoran::model::MergeOutcome o =
          kelvoran::model::Merge(none, bytes.data(), false);
      FUZZ_CHECK(result == (o.result == 0 && records == 0 ? 0 : 1));
      return;
    }
    FUZZ_CHECK(
        result ==
        kelvoran::model::Merge(model->totals, bytes.data(), armed).result);
  }

  const std::vector<unsigned char> &PickKept() {
    return kept_[in_.ConsumeIntegralInRange<size_t>(0, kept_.size() - 1)];
  }

  FuzzedDataProvider &in_;
  std::map<uint32_t, ModelJob> jobs_;
  std::vector<std::vector<unsigned char>> kept_;
  int armed_ = -1;
  bool persistent_ = false;
  uint32_t calls_ = 0;  // the report calls made, for their texts' offset
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  int64_t live = kelvoran::Hooks().live;
  FuzzedDataProvider in(data, size);
  Session(in).Run();
  FUZZ_CHECK(kelvoran::Hooks().live == live);
  return 0;
}
