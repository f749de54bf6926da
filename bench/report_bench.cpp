// The report functions as a report pays for them: one call per printed
// record, the names of the totals taken in turn.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_host.h"
#include "peer.h"

namespace kelvoran::bench {

namespace {

constexpr uint32_t kJob = 7;

// RT(name, operation, value, who) over the job's existing totals, the
// names in turn; the values vary so that the extremes move now and then.
void ExistingTotals(benchmark::State &state, const Implementation *impl,
                    const char *operationText, size_t nameLength,
                    uint32_t totals) {
  OpenJob job(*impl, kJob);
  Names names(totals, nameLength);
  if (!MakeTotals(*impl, kJob, names)) return state.SkipWithError("setup");
  std::string operation = operationText;
  char who[] = "Ann Example";
  Call call(kJob, 4);
  call.SetText(2, operation.data());
  call.SetText(4, who);
  uint32_t next = 0;
  uint64_t calls = 0;
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  for (auto _ : state) {
    call.SetText(1, names[next]);
    call.SetNumber(3, ValueAt(calls++));
    status |= impl->rt(call.block());
    benchmark::DoNotOptimize(call.number());
    if (++next == totals) next = 0;
  }
  if (status != KELVORAN_STATUS_SUCCESS) state.SkipWithError("RT failed");
}

// RT(name, "sum", value, who) on names the job does not have yet. After
// `totals` names the job is ended and a new one started, outside the
// timing, so every call inserts into a job of 0 to `totals` totals.
void NewTotals(benchmark::State &state, const Implementation *impl,
               size_t nameLength, uint32_t totals) {
  Names names(totals, nameLength);
  char operation[] = "sum";
  char who[] = "Ann Example";
  Call call(kJob, 4);
  call.SetText(2, operation);
  call.SetNumber(3, 1.0);
  call.SetText(4, who);
  impl->startJob(kJob);
  uint32_t next = 0;
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  for (auto _ : state) {
    call.SetText(1, names[next]);
    status |= impl->rt(call.block());
    if (++next == totals) {
      state.PauseTiming();
      impl->endJob(kJob);
      impl->startJob(kJob);
      next = 0;
      state.ResumeTiming();
    }
  }
  impl->endJob(kJob);
  if (status != KELVORAN_STATUS_SUCCESS) state.SkipWithError("RT failed");
}

// RTWho(name, which) over existing totals, the names in turn.
void WhoTexts(benchmark::State &state, const Implementation *impl,
              uint32_t totals) {
  OpenJob job(*impl, kJob);
  Names names(totals, 8);
  if (!MakeTotals(*impl, kJob, names)) return state.SkipWithError("setup");
  char which[] = "max";
  char buffer[KELVORAN_TEXT_LENGTH];
  Call call(kJob, 2);
  call.SetText(2, which);
  uint32_t next = 0;
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  for (auto _ : state) {
    call.SetBuffer(buffer);
    call.SetText(1, names[next]);
    status |= impl->rtWho(call.block());
    benchmark::DoNotOptimize(buffer);
    if (++next == totals) next = 0;
  }
  if (status != KELVORAN_STATUS_SUCCESS) state.SkipWithError("RTWho failed");
}

// ResetTotal(name) over existing totals in turn, or ResetTotal(" "), which
// zeroes all of them each time.
void Resets(benchmark::State &state, const Implementation *impl, bool blankName,
            uint32_t totals) {
  OpenJob job(*impl, kJob);
  Names names(totals, 8);
  if (!MakeTotals(*impl, kJob, names)) return state.SkipWithError("setup");
  char blank[] = " ";
  Call call(kJob, 1);
  uint32_t next = 0;
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  for (auto _ : state) {
    call.SetText(1, blankName ? blank : names[next]);
    status |= impl->resetTotal(call.block());
    if (++next == totals) next = 0;
  }
  if (status != KELVORAN_STATUS_SUCCESS)
    state.SkipWithError("ResetTotal failed");
}

// RT "sum" with `jobs` jobs open, in the job that was opened first: a
// search from the newest job meets it last. Interleaved, every second call
// goes to the newest job instead, as when two reports run side by side.
void AmongJobs(benchmark::State &state, const Implementation *impl,
               uint32_t jobs, bool interleaved) {
  constexpr uint32_t kTotals = 1000;
  const uint32_t oldest = kJob, newest = kJob + jobs - 1;
  for (uint32_t j = 0; j < jobs; j++) impl->startJob(kJob + j);
  Names names(kTotals, 8);
  bool made =
      MakeTotals(*impl, oldest, names) && MakeTotals(*impl, newest, names);
  char operation[] = "sum";
  char who[] = "Ann Example";
  Call inOldest(oldest, 4), inNewest(newest, 4);
  for (Call *call : {&inOldest, &inNewest}) {
    call->SetText(2, operation);
    call->SetText(4, who);
  }
  uint32_t next = 0;
  uint64_t calls = 0;
  CallStatus status = KELVORAN_STATUS_SUCCESS;
  for (auto _ : state) {
    if (!made) break;
    Call &call = interleaved && calls % 2 == 1 ? inNewest : inOldest;
    call.SetText(1, names[next]);
    call.SetNumber(3, ValueAt(calls++));
    status |= impl->rt(call.block());
    if (++next == kTotals) next = 0;
  }
  for (uint32_t j = 0; j < jobs; j++) impl->endJob(kJob + j);
  if (!made || status != KELVORAN_STATUS_SUCCESS)
    state.SkipWithError("RT failed");
}

// Registers `run` under "<name>/kelvoran" and then "<name>/peer".
template <typename Function, typename... Args>
void Pair(const std::string &name, Function run, Args... args) {
  for (const Implementation *impl : {&Plugin(), &Peer()})
    Register(name + "/" + impl->label, run, impl, args...);
}

}  // namespace

void RegisterReportBenchmarks() {
  for (size_t length : {8, 64})
    for (uint32_t totals : {1, 10, 100, 1000, 10000, 100000})
      Pair("rt_sum/name:" + std::to_string(length) +
               "/totals:" + std::to_string(totals),
           ExistingTotals, "sum", length, totals);
  for (uint32_t totals : {1000, 100000})
    for (size_t length : {8, 64})
      Pair("rt_new_name/name:" + std::to_string(length) + "/totals:0-" +
               std::to_string(totals),
           NewTotals, length, totals);
  for (const char *operation : {"fetchsum", "count", "average"})
    Pair(std::string("rt_") + operation + "/name:8/totals:1000", ExistingTotals,
         operation, size_t{8}, uint32_t{1000});
  for (uint32_t totals : {1000, 100000})
    Pair("rtwho/name:8/totals:" + std::to_string(totals), WhoTexts, totals);
  Pair("reset_total/one/totals:1000", Resets, false, uint32_t{1000});
  Pair("reset_total/all/totals:1000", Resets, true, uint32_t{1000});
  for (bool interleaved : {false, true})
    for (uint32_t jobs : {1, 10, 100})
      Pair("rt_sum/jobs:" + std::to_string(jobs) +
               (interleaved ? "/interleaved" : "/one_job"),
           AmongJobs, jobs, interleaved);
}

}  // namespace kelvoran::bench
