// The report functions as a report pays for them: one call per printed
// record, the names of the totals taken in turn, through the library and
// through both peers in alternating rounds.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_host.h"
#include "cases.h"
#include "colliding_names.h"
#include "peer.h"

namespace kelvoran::bench {

namespace {

constexpr uint32_t kJob = 7;

const std::vector<std::string> kLabels = {"kelvoran", "std", "absl"};

// The time that `repeats` runs of `call` take; negative when a call does
// not succeed.
template <typename Call>
double TimeCalls(uint64_t repeats, Call call) {
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  double start = ThreadSeconds();
  for (uint64_t i = 0; i < repeats; i++) status |= call();
  double seconds = ThreadSeconds() - start;
  return status == KELVORAN_STATUS_SUCCESS ? seconds : -1;
}

// A job of `totals` totals made by RT, open for the life of the object,
// whose names the calls take in turn.
class JobWithTotals {
 protected:
  JobWithTotals(const Implementation &impl, uint32_t totals, size_t nameLength)
      : impl_(impl),
        job_(impl, kJob),
        names_(totals, nameLength),
        made_(MakeTotals(impl, kJob, names_)) {}
  char *NextName() {
    char *name = names_[next_];
    if (++next_ == names_.size()) next_ = 0;
    return name;
  }
  // TimeCalls, or -1 when the totals could not be made.
  template <typename Call>
  double Time(uint64_t repeats, Call call) {
    return made_ ? TimeCalls(repeats, call) : -1;
  }
  const Implementation &impl_;

 private:
  OpenJob job_;
  Names names_;
  bool made_;
  uint32_t next_ = 0;
};

// RT(name, operation, value, who) over the job's existing totals, the
// names in turn; the values vary so that the extremes move now and then.
class ExistingTotals : JobWithTotals {
 public:
  ExistingTotals(const Implementation &impl, std::string operation,
                 size_t nameLength, uint32_t totals)
      : JobWithTotals(impl, totals, nameLength),
        operation_(std::move(operation)) {
    call_.SetText(2, operation_.data());
    call_.SetText(4, who_);
  }
  double Run(uint64_t repeats) {
    return Time(repeats, [this] {
      call_.SetText(1, NextName());
      call_.SetNumber(3, ValueAt(calls_++));
      CallStatus status = impl_.rt(call_.block());
      benchmark::DoNotOptimize(call_.number());
      return status;
    });
  }

 private:
  std::string operation_;
  char who_[12] = "Ann Example";
  Call call_{kJob, 4};
  uint64_t calls_ = 0;
};

// The jobs that one fill of NewTotals takes: enough for 1,000 calls.
uint32_t JobsPerFill(uint32_t totals) {
  return totals < 1000 ? 1000 / totals : 1;
}

// RT(name, "sum", value, who) on names the jobs do not have yet: one repeat
// fills `jobs` new jobs with `totals` totals each, so that every call
// inserts into a job of 0 to `totals` totals; the jobs are then ended and
// started afresh outside the timing. Small fills take several jobs, so that
// a repeat is long beside the clock's own cost.
class NewTotals {
 public:
  NewTotals(const Implementation &impl, size_t nameLength, uint32_t totals)
      : NewTotals(impl, Names(totals, nameLength)) {}
  NewTotals(const Implementation &impl, Names names)
      : impl_(impl),
        names_(std::move(names)),
        jobs_(JobsPerFill(names_.size())) {
    call_.SetText(2, operation_);
    call_.SetNumber(3, 1.0);
    call_.SetText(4, who_);
    StartJobs();
  }
  ~NewTotals() { EndJobs(); }
  double Run(uint64_t repeats) {
    double seconds = 0;
    for (uint64_t r = 0; r < repeats; r++) {
      double taken = TimeCalls(uint64_t{jobs_} * names_.size(), [this] {
        call_.SetJob(kJob + next_ / names_.size());
        call_.SetText(1, names_[next_ % names_.size()]);
        next_++;
        return impl_.rt(call_.block());
      });
      if (taken < 0) return -1;
      seconds += taken;
      next_ = 0;
      EndJobs();
      StartJobs();
    }
    return seconds;
  }

 private:
  void StartJobs() {
    for (uint32_t j = 0; j < jobs_; j++) impl_.startJob(kJob + j);
  }
  void EndJobs() {
    for (uint32_t j = 0; j < jobs_; j++) impl_.endJob(kJob + j);
  }
  const Implementation &impl_;
  Names names_;
  uint32_t jobs_;
  char operation_[4] = "sum";
  char who_[12] = "Ann Example";
  Call call_{kJob, 4};
  uint32_t next_ = 0;
};

// RTWho(name, "max") over existing totals, the names in turn.
class WhoTexts : JobWithTotals {
 public:
  WhoTexts(const Implementation &impl, uint32_t totals)
      : JobWithTotals(impl, totals, 8) {
    call_.SetText(2, which_);
    call_.SetBuffer(buffer_);
  }
  double Run(uint64_t repeats) {
    return Time(repeats, [this] {
      call_.SetText(1, NextName());
      CallStatus status = impl_.rtWho(call_.block());
      benchmark::DoNotOptimize(buffer_);
      return status;
    });
  }

 private:
  char which_[4] = "max";
  char buffer_[KELVORAN_WHO_BUFFER_SIZE] = {};
  Call call_{kJob, 2};
};

// ResetTotal(name) over existing totals in turn, or ResetTotal(" "), which
// zeroes all of them each time.
class Resets : JobWithTotals {
 public:
  Resets(const Implementation &impl, bool blankName, uint32_t totals)
      : JobWithTotals(impl, totals, 8), blank_(blankName) {}
  double Run(uint64_t repeats) {
    return Time(repeats, [this] {
      call_.SetText(1, blank_ ? blankName_ : NextName());
      return impl_.resetTotal(call_.block());
    });
  }

 private:
  bool blank_;
  char blankName_[2] = " ";
  Call call_{kJob, 1};
};

// RT "sum" spread over `jobs` open jobs of ten totals each: one call to
// each job in turn, and the next name at every turn, as when many reports
// run side by side.
class AmongJobs {
 public:
  static constexpr uint32_t kTotals = 10;
  AmongJobs(const Implementation &impl, uint32_t jobs)
      : impl_(impl), jobs_(jobs), names_(kTotals, 8) {
    made_ = true;
    for (uint32_t j = 0; j < jobs_; j++) {
      impl_.startJob(kJob + j);
      made_ = made_ && MakeTotals(impl, kJob + j, names_);
    }
    call_.SetText(2, operation_);
    call_.SetText(4, who_);
  }
  ~AmongJobs() {
    for (uint32_t j = 0; j < jobs_; j++) impl_.endJob(kJob + j);
  }
  double Run(uint64_t repeats) {
    if (!made_) return -1;
    return TimeCalls(repeats, [this] {
      call_.SetJob(kJob + job_);
      call_.SetText(1, names_[name_]);
      call_.SetNumber(3, ValueAt(calls_++));
      CallStatus status = impl_.rt(call_.block());
      benchmark::DoNotOptimize(call_.number());
      if (++job_ == jobs_) {
        job_ = 0;
        if (++name_ == kTotals) name_ = 0;
      }
      return status;
    });
  }

 private:
  const Implementation &impl_;
  uint32_t jobs_;
  Names names_;
  char operation_[4] = "sum";
  char who_[12] = "Ann Example";
  Call call_{kJob, 4};
  bool made_;
  uint32_t job_ = 0, name_ = 0;
  uint64_t calls_ = 0;
};

// The library and both peers, each with its own Work made from `args`.
template <typename Work, typename... Args>
std::vector<Side> SidesOf(Args... args) {
  std::vector<Side> sides;
  for (const Implementation *impl : {&Plugin(), &StdPeer(), &AbslPeer()}) {
    auto work = std::make_shared<Work>(*impl, args...);
    sides.push_back({impl->label, [work](uint64_t r) { return work->Run(r); }});
  }
  return sides;
}

// A case of one call per repeat.
template <typename Work, typename... Args>
void Calls(const std::string &name, Args... args) {
  RegisterTimedCase(name, Measure::kTime, 1, kLabels,
                    [=] { return SidesOf<Work>(args...); });
}

const uint32_t kTotalCounts[] = {1, 10, 100, 1000, 10000, 100000};

}  // namespace

void RegisterReportBenchmarks() {
  for (size_t length : {8, 64})
    for (uint32_t totals : kTotalCounts)
      Calls<ExistingTotals>("rt_sum/name:" + std::to_string(length) +
                                "/totals:" + std::to_string(totals),
                            std::string("sum"), length, totals);
  for (size_t length : {8, 64})
    for (uint32_t totals : kTotalCounts)
      RegisterTimedCase("rt_new_name/name:" + std::to_string(length) +
                            "/totals:0-" + std::to_string(totals),
                        Measure::kTime, double(JobsPerFill(totals)) * totals,
                        kLabels,
                        [=] { return SidesOf<NewTotals>(length, totals); });
  // Names that the library's fast hash gives one value, as an attack would
  // bring them: the map takes its keyed hash, so the cost of a new name
  // stays that of an ordinary one.
  for (uint32_t totals : {1000, 10000}) {
    Names colliding(CollidingNames(totals));
    RegisterTimedCase(
        "rt_new_name/colliding:" + std::to_string(kCollidingNameLength) +
            "/totals:0-" + std::to_string(totals),
        Measure::kTime, double(JobsPerFill(totals)) * totals, kLabels,
        [=] { return SidesOf<NewTotals>(colliding); });
  }
  for (const char *operation : {"fetchsum", "count", "average"})
    Calls<ExistingTotals>(
        std::string("rt_") + operation + "/name:8/totals:1000",
        std::string(operation), size_t{8}, uint32_t{1000});
  for (uint32_t totals : kTotalCounts)
    Calls<WhoTexts>("rtwho/name:8/totals:" + std::to_string(totals), totals);
  for (uint32_t totals : kTotalCounts)
    Calls<Resets>("reset_total/one/totals:" + std::to_string(totals), false,
                  totals);
  Calls<Resets>("reset_total/all/totals:1000", true, uint32_t{1000});
  for (uint32_t jobs : {1, 100, 10000})
    Calls<AmongJobs>("rt_sum/jobs:" + std::to_string(jobs) + "/totals:10",
                     jobs);
}

}  // namespace kelvoran::bench
