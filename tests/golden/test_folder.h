// A folder of the running test's own under the build's scratch folder,
// empty at the test's start: ctest runs the tests side by side, so no two
// may share one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvoran {

// KELVORAN_TEST_SCRATCH/`suite`/the test's name, made anew and empty.
inline std::filesystem::path FreshTestFolder(const char *suite) {
  std::filesystem::path folder =
      std::filesystem::path(KELVORAN_TEST_SCRATCH) / suite /
      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace kelvoran
