// Before anything is timed: the same calls through the plug-in and each
// peer must give the same statuses, numbers and who texts, or the peer is
// no fair measure.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_host.h"
#include "peer.h"

namespace kelvoran::bench {

namespace {

constexpr uint32_t kJob = 17;

struct Step {
  const char *name;
  const char *operation;  // for RTWho the which-text; null for ResetTotal
  double value;
  const char *who;
  bool who_query;
};

// Longer than the 255 characters that count, so that each side must cut
// them where the library does and fill RTWho's buffer to its last byte;
// and the name's first 255 characters, which name the same total.
const std::string kLongName(300, 'n'), kLongWho(300, 'w'), kCutName(255, 'n');

const Step kSteps[] = {
    {"Sales", "sum", 10, "Ann", false},
    {"Sales", "Sum", 30, "Bob", false},
    {"Sales", "MAX", 5, "Cy", false},
    {"Sales", "fetchcount", 0, "", false},
    {"Sales", "fetchaverage", 0, "", false},
    {"Sales", "fetchmin", 0, "", false},
    {"Sales", "fetchmax", 0, "", false},
    {"Sales", "min", 5, "Dee", false},
    {"Sales", "max", 30, "Eve", false},
    {"Sales", "max", 0, nullptr, true},
    {"Sales", "min", 0, nullptr, true},
    {"Sales", "count", -2, "Fay", false},
    {"Sales", "min", 0, nullptr, true},
    {"Other", "average", 7, "Gil", false},
    {"Other", "total", 7, "Gil", false},
    {"Ghost", "max", 0, nullptr, true},
    {" ", "sum", 1, "x", false},
    {" ", "reset", 1, "x", false},
    {"Sales", "fetchsum", 0, "", false},
    {"Sales", nullptr, 0, nullptr, false},
    {"Other", "reset all", 0, "", false},
    {kLongName.c_str(), "max", 3, kLongWho.c_str(), false},
    {kLongName.c_str(), "max", 0, nullptr, true},
    {kCutName.c_str(), "fetchcount", 0, "", false},
};

struct Outcome {
  CallStatus status;
  double number;
  char who[KELVORAN_WHO_BUFFER_SIZE];  // zeroed: the last byte stays NUL
};

Outcome Run(const Implementation &impl, const Step &step) {
  Outcome outcome{};
  std::string name = step.name;
  std::string operation = step.operation != nullptr ? step.operation : "";
  std::string who = step.who != nullptr ? step.who : "";
  if (step.who_query) {
    Call call(kJob, 2);
    call.SetText(1, name.data());
    call.SetText(2, operation.data());
    call.SetBuffer(outcome.who);
    outcome.status = impl.rtWho(call.block());
  } else if (step.operation == nullptr) {
    Call call(kJob, 1);
    call.SetText(1, name.data());
    outcome.status = impl.resetTotal(call.block());
    outcome.number = call.number();
  } else {
    Call call(kJob, 4);
    call.SetText(1, name.data());
    call.SetText(2, operation.data());
    call.SetNumber(3, step.value);
    call.SetText(4, step.who != nullptr ? who.data() : nullptr);
    outcome.status = impl.rt(call.block());
    if (outcome.status == KELVORAN_STATUS_SUCCESS)
      outcome.number = call.number();
  }
  return outcome;
}

}  // namespace

bool PeersAgree() {
  bool agree = true;
  for (const Implementation *peer : {&StdPeer(), &AbslPeer()}) {
    OpenJob pluginJob(Plugin(), kJob), peerJob(*peer, kJob);
    for (const Step &step : kSteps) {
      Outcome a = Run(Plugin(), step), b = Run(*peer, step);
      if (a.status != b.status || a.number != b.number ||
          std::memcmp(a.who, b.who, sizeof a.who) != 0) {
        std::fprintf(stderr,
                     "the %s peer differs on %s(%s): %d %g \"%s\" / %d %g "
                     "\"%s\"\n",
                     peer->label, step.name,
                     step.operation ? step.operation : "reset total", a.status,
                     a.number, a.who, b.status, b.number, b.who);
        agree = false;
      }
    }
  }
  return agree;
}

}  // namespace kelvoran::bench
