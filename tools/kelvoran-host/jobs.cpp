// What the host knows of its jobs, kept beside the library's own record.
#include "jobs.h"

#include <algorithm>

namespace kelvoran::host {
namespace {

bool Contains(const std::vector<uint32_t> &jobs, uint32_t job) {
  return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
}

}  // namespace

bool Jobs::IsOpen(uint32_t job) const { return Contains(started, job); }

void Jobs::Started(uint32_t job) {
  if (!Contains(started, job)) started.push_back(job);
  std::erase(ended, job);
}

void Jobs::Ended(uint32_t job) {
  std::erase(started, job);
  if (!Contains(ended, job)) ended.push_back(job);
}

std::string Jobs::Problem(uint32_t job) const {
  if (IsOpen(job)) return "";
  return "job " + std::to_string(job) +
         (Contains(ended, job) ? " was ended" : " was never started");
}

}  // namespace kelvoran::host
