// The peers of the plug-in: each job's totals in a hash map keyed by name
// and looked up without building a string (heterogeneous lookup), the who
// texts as std::strings, the jobs in a hash map by number; once with
// std::unordered_map, once with absl::flat_hash_map. They read the same
// blocks, lower-case and match the operation text as the host passes it,
// and give the same results and statuses for every call the benchmarks
// make. They are not held to the library's rules (they throw on
// exhaustion, they use their containers freely).
#include "peer.h"

#include <absl/container/flat_hash_map.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvoran::bench {

namespace {

struct PeerTotal {
  double sum = 0;
  double min = 0;
  double max = 0;
  uint32_t count = 0;
  std::string minWho;
  std::string maxWho;
};

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const noexcept {
    return std::hash<std::string_view>{}(name);
  }
};

// The containers of each peer, and its jobs.
struct StdMaps {
  using Totals =
      std::unordered_map<std::string, PeerTotal, NameHash, std::equal_to<>>;
  using Jobs = std::unordered_map<uint32_t, Totals>;
  static inline Jobs jobs;
  static std::string_view Key(std::string_view name) { return name; }
};

// Abseil's string hash and equality are transparent over its own
// string_view (which this build of Abseil keeps apart from std's).
struct AbslMaps {
  using Totals = absl::flat_hash_map<std::string, PeerTotal>;
  using Jobs = absl::flat_hash_map<uint32_t, Totals>;
  static inline Jobs jobs;
  static absl::string_view Key(std::string_view name) {
    return absl::string_view(name.data(), name.size());
  }
};

constexpr size_t kMaxText = 255;

// A name or who text: at most its first 255 characters; absent is empty.
std::string_view Bounded(const char *text) {
  return text == nullptr ? std::string_view{}
                         : std::string_view(text, strnlen(text, kMaxText));
}

bool IsBlank(std::string_view name) {
  for (unsigned char c : name)
    if (c != ' ' && (c < 0x09 || c > 0x0D)) return false;
  return true;
}

void Lower(char *text) {
  for (; *text != '\0'; text++)
    if (*text >= 'A' && *text <= 'Z') *text += 'a' - 'A';
}

enum Operation {
  kUnknown,
  kReset,
  kSum,
  kCount,
  kMin,
  kMax,
  kAverage,
  kFetchSum,
  kFetchCount,
  kFetchMin,
  kFetchMax,
  kFetchAverage,
};

// Tried in this order: the first name that begins the text gives its code.
constexpr struct {
  std::string_view name;
  Operation code;
} kOperations[] = {
    {"reset", kReset},
    {"sum", kSum},
    {"count", kCount},
    {"min", kMin},
    {"max", kMax},
    {"average", kAverage},
    {"fetchsum", kFetchSum},
    {"fetchcount", kFetchCount},
    {"fetchmin", kFetchMin},
    {"fetchmax", kFetchMax},
    {"fetchaverage", kFetchAverage},
};

Operation Match(std::string_view text) {
  for (const auto &op : kOperations)
    if (text.starts_with(op.name)) return op.code;
  return kUnknown;
}

void Zero(PeerTotal &total) {
  total.sum = total.min = total.max = 0;
  total.count = 0;
  total.minWho.clear();
  total.maxWho.clear();
}

void Take(PeerTotal &total, double value, std::string_view who) {
  total.sum += value;
  if (++total.count == 1) {
    total.min = total.max = value;
    total.minWho.assign(who);
    total.maxWho.assign(who);
    return;
  }
  if (!(total.max >= value)) {
    total.max = value;
    total.maxWho.assign(who);
  }
  if (total.min > value) {
    total.min = value;
    total.minWho.assign(who);
  }
}

double Statistic(const PeerTotal &total, Operation code) {
  switch (code) {
    case kCount:
    case kFetchCount:
      return total.count * 100.0;
    case kMin:
    case kFetchMin:
      return total.min;
    case kMax:
    case kFetchMax:
      return total.max;
    case kAverage:
    case kFetchAverage:
      return total.count > 0 ? total.sum / total.count : 0.0;
    default:
      return total.sum;
  }
}

template <typename Maps>
PeerTotal &FindOrMake(typename Maps::Totals &totals, std::string_view name) {
  auto found = totals.find(Maps::Key(name));
  if (found != totals.end()) return found->second;
  return totals.emplace(std::string(name), PeerTotal{}).first->second;
}

CallStatus Fail(ParamBlock *block, ErrorCode code) {
  block->result.errorCode = code;
  return KELVORAN_STATUS_FAILED;
}

CallStatus Return(ParamBlock *block, double number) {
  block->result.number = number;
  return KELVORAN_STATUS_SUCCESS;
}

// The job's totals, or null with the error stored.
template <typename Maps>
typename Maps::Totals *JobTotals(ParamBlock *block) {
  auto job = Maps::jobs.find(block->jobNumber);
  if (job == Maps::jobs.end()) {
    Fail(block, KELVORAN_ERROR_JOB_NOT_FOUND);
    return nullptr;
  }
  return &job->second;
}

template <typename Maps>
CallStatus PeerRT(ParamBlock *block) {
  ParamNode *nameNode = block->parameters;
  ParamNode *operationNode = nameNode != nullptr ? nameNode->next : nullptr;
  if (operationNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  auto *totals = JobTotals<Maps>(block);
  if (totals == nullptr) return KELVORAN_STATUS_FAILED;

  std::string_view name = Bounded(nameNode->value.text);
  char *operation = operationNode->value.text;
  if (IsBlank(name)) {
    if (operation == nullptr) return Fail(block, KELVORAN_ERROR_INVALID_NAME);
    Lower(operation);
    if (!std::string_view(operation).starts_with("reset"))
      return Fail(block, KELVORAN_ERROR_INVALID_NAME);
    for (auto &entry : *totals) Zero(entry.second);
  }
  PeerTotal &total = FindOrMake<Maps>(*totals, name);
  if (operation == nullptr) return Fail(block, KELVORAN_ERROR_INVALID_NAME);
  Lower(operation);
  Operation code = Match(operation);
  if (code == kUnknown) return Fail(block, KELVORAN_ERROR_INVALID_OPERATION);

  if (code == kReset) {
    Zero(total);
  } else if (code < kFetchSum) {
    ParamNode *value = operationNode->next;
    ParamNode *who = value != nullptr ? value->next : nullptr;
    if (who != nullptr)
      Take(total, value->value.number, Bounded(who->value.text));
  }
  return Return(block, Statistic(total, code));
}

template <typename Maps>
CallStatus PeerRTWho(ParamBlock *block) {
  ParamNode *nameNode = block->parameters;
  ParamNode *whichNode = nameNode != nullptr ? nameNode->next : nullptr;
  if (whichNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  auto *totals = JobTotals<Maps>(block);
  if (totals == nullptr) return KELVORAN_STATUS_FAILED;

  if (nameNode->value.text == nullptr)
    return Fail(block, KELVORAN_ERROR_INVALID_NAME);
  auto found = totals->find(Maps::Key(Bounded(nameNode->value.text)));
  if (found == totals->end()) return Fail(block, KELVORAN_ERROR_NAME_NOT_FOUND);
  char *which = whichNode->value.text;
  if (which == nullptr) return Fail(block, KELVORAN_ERROR_INVALID_NAME);
  Lower(which);
  std::string_view whichText(which);
  const std::string *answer;
  if (whichText.starts_with("min"))
    answer = &found->second.minWho;
  else if (whichText.starts_with("max"))
    answer = &found->second.maxWho;
  else
    return Fail(block, KELVORAN_ERROR_INVALID_OPERATION);

  char *buffer = block->result.buffer;
  std::memcpy(buffer, answer->data(), answer->size());
  std::memset(buffer + answer->size(), 0,
              KELVORAN_TEXT_LENGTH - answer->size());
  return KELVORAN_STATUS_SUCCESS;
}

template <typename Maps>
CallStatus PeerResetTotal(ParamBlock *block) {
  ParamNode *nameNode = block->parameters;
  if (nameNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  auto *totals = JobTotals<Maps>(block);
  if (totals == nullptr) return KELVORAN_STATUS_FAILED;
  std::string_view name = Bounded(nameNode->value.text);
  if (IsBlank(name))
    for (auto &entry : *totals) Zero(entry.second);
  Zero(FindOrMake<Maps>(*totals, name));
  return Return(block, 0.0);
}

template <typename Maps>
void PeerStartJob(uint32_t job) {
  Maps::jobs.try_emplace(job);
}

template <typename Maps>
void PeerEndJob(uint32_t job) {
  Maps::jobs.erase(job);
}

template <typename Maps>
Implementation PeerOf(const char *label) {
  return {label,
          PeerRT<Maps>,
          PeerRTWho<Maps>,
          PeerResetTotal<Maps>,
          PeerStartJob<Maps>,
          PeerEndJob<Maps>};
}

}  // namespace

const Implementation &StdPeer() {
  static const Implementation peer = PeerOf<StdMaps>("std");
  return peer;
}

const Implementation &AbslPeer() {
  static const Implementation peer = PeerOf<AbslMaps>("absl");
  return peer;
}

}  // namespace kelvoran::bench
