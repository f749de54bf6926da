// One row of a table of failing report-function calls, and the checks that
// every such row shares: status, stored code, its message, and what became
// of the second parameter's text.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "test_host.h"

namespace kelvoran::abi {

struct FailureCase {
  const char *label;
  bool openJob;  // false: the call carries a job number never started
  std::vector<Param> params;
  int32_t status;
  uint32_t code;            // with status -1
  const char *message;      // with status -1
  const char *secondAfter;  // the second text after the call, or nullptr
};

// Calls the function as the row says, in `job` or in a job never started.
inline Outcome CallFailure(const TestHost &host, const Function &function,
                           uint32_t job, const FailureCase &c) {
  return host.Call(function, c.openJob ? job : ScopedJob::Unused(), c.params);
}

inline void ExpectFailure(const Outcome &outcome, const FailureCase &c) {
  EXPECT_EQ(outcome.status, c.status) << c.label;
  if (c.status == -1) {
    EXPECT_EQ(outcome.ErrorCode(), c.code) << c.label;
    EXPECT_EQ(outcome.message, c.message) << c.label;
  }
  if (c.secondAfter != nullptr) {
    EXPECT_EQ(outcome.texts.at(1), c.secondAfter) << c.label;
  }
}

}  // namespace kelvoran::abi
