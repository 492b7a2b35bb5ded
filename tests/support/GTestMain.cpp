// The main of every GoogleTest executable: GoogleTest's own, plus the check that the tests
// leave no thread running (ProcessThreads.h).
#include <gtest/gtest.h>

#include "tests/support/ProcessThreads.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  orxtest::AddThreadCountCheck();
  return RUN_ALL_TESTS();
}
