// The CPUs this process may use: the affinity mask and the cgroup quota, and the thread
// budget the components take from it.
#include "platform/kernel/CpuBudget.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

TEST(CpuBudget, CpuMaxQuotaInWholeCpus) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"max 100000", 0},
      {"200000 100000", 2},
      {"150000 100000", 2},  // rounded up
      {"50000 100000\n", 1},
      {"100000 50000", 2},
      {"", 0},
      {"max", 0},
      {"abc 100000", 0},
      {"100000 0", 0},
      {"-5 100000", 0},
      {"12x 100000", 0},
  };
  for (const auto& [text, cpus] : cases) EXPECT_EQ(cpus, CpuLimitOfCpuMax(text)) << "'" << text << "'";
}

// Pinned to one CPU the process may use one, whatever the machine has; the budget follows
// until it is set.
TEST(CpuBudget, AffinityLimitsTheCount) {
  cpu_set_t before;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
  EXPECT_LE(UsableCpuCount(), CPU_COUNT(&before));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  EXPECT_EQ(1, UsableCpuCount());
  EXPECT_EQ(1, ThreadBudget());
  EXPECT_FALSE(ThreadBudgetShared());
  SetThreadBudget(3);
  EXPECT_EQ(3, ThreadBudget());
  EXPECT_FALSE(ThreadBudgetShared());  // more than the one CPU: nothing is shared
  SetThreadBudget(0);
  EXPECT_EQ(1, ThreadBudget());
  ASSERT_EQ(0, sched_setaffinity(0, sizeof before, &before));
}

}  // namespace
