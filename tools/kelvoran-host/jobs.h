// The jobs a run has started and ended, and which one its statements run
// in, so that a statement that fails in a job can say what became of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvoran::host {

struct Jobs {
  uint32_t current = 1;
  std::vector<uint32_t> started;  // in the order started
  std::vector<uint32_t> ended;    // ended and not started again

  // Whether the host started the job and has not ended it since.
  bool IsOpen(uint32_t job) const;
  void Started(uint32_t job);
  void Ended(uint32_t job);
  // Why a save or restore in the job cannot work, when the host knows:
  // "job 3 was never started", "job 3 was ended"; empty for an open job.
  std::string Problem(uint32_t job) const;
};

}  // namespace kelvoran::host
