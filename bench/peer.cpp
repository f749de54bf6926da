// The peer of the plug-in: each job's totals in a std::unordered_map keyed
// by name and looked up without building a string (heterogeneous lookup),
// the who texts as std::strings, the jobs in a std::unordered_map by
// number. It reads the same blocks, lower-cases and matches the operation
// text as the host passes it, and gives the same results and statuses for
// every call the benchmarks make. It is not held to the library's rules
// (it throws on exhaustion, it uses the standard containers freely).
#include "peer.h"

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

using PeerTotals =
    std::unordered_map<std::string, PeerTotal, NameHash, std::equal_to<>>;

std::unordered_map<uint32_t, PeerTotals> jobs;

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

PeerTotal &FindOrMake(PeerTotals &totals, std::string_view name) {
  auto found = totals.find(name);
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
PeerTotals *JobTotals(ParamBlock *block) {
  auto job = jobs.find(block->jobNumber);
  if (job == jobs.end()) {
    Fail(block, KELVORAN_ERROR_JOB_NOT_FOUND);
    return nullptr;
  }
  return &job->second;
}

CallStatus PeerRT(ParamBlock *block) {
  ParamNode *nameNode = block->parameters;
  ParamNode *operationNode = nameNode != nullptr ? nameNode->next : nullptr;
  if (operationNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  PeerTotals *totals = JobTotals(block);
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
  PeerTotal &total = FindOrMake(*totals, name);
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

CallStatus PeerRTWho(ParamBlock *block) {
  ParamNode *nameNode = block->parameters;
  ParamNode *whichNode = nameNode != nullptr ? nameNode->next : nullptr;
  if (whichNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  PeerTotals *totals = JobTotals(block);
  if (totals == nullptr) return KELVORAN_STATUS_FAILED;

  if (nameNode->value.text == nullptr)
    return Fail(block, KELVORAN_ERROR_INVALID_NAME);
  auto found = totals->find(Bounded(nameNode->value.text));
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

CallStatus PeerResetTotal(ParamBlock *block) {
  ParamNode *nameNode = block->parameters;
  if (nameNode == nullptr) return KELVORAN_STATUS_MISSING_PARAMETER;
  PeerTotals *totals = JobTotals(block);
  if (totals == nullptr) return KELVORAN_STATUS_FAILED;
  std::string_view name = Bounded(nameNode->value.text);
  if (IsBlank(name))
    for (auto &entry : *totals) Zero(entry.second);
  Zero(FindOrMake(*totals, name));
  return Return(block, 0.0);
}

void PeerStartJob(uint32_t job) { jobs.try_emplace(job); }

void PeerEndJob(uint32_t job) { jobs.erase(job); }

}  // namespace

const Implementation &Peer() {
  static const Implementation peer = {"peer",         PeerRT,       PeerRTWho,
                                      PeerResetTotal, PeerStartJob, PeerEndJob};
  return peer;
}

}  // namespace kelvoran::bench
