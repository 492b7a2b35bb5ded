#include "platform/kernel/CpuBudget.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::atomic<int> budget{0};  // 0: not set, UsableCpuCount() applies

int AffinityCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return int(std::thread::hardware_concurrency());
}

// The folder of this process's cgroup v2 ("0::/path" in /proc/self/cgroup), or empty.
std::string OwnCgroupFolder() {
  std::ifstream cgroups("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroups, line))
    if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3);
  return {};
}

// The tightest cpu.max limit of this cgroup and its parents; 0 when none is set. A parent's
// quota binds its children too, and a container often limits only the outer group.
int CgroupCpuLimit() {
  std::string folder = OwnCgroupFolder();
  int limit = 0;
  while (!folder.empty() && folder != "/sys/fs") {
    std::ifstream file(folder + "/cpu.max");
    std::string text;
    if (file && std::getline(file, text)) {
      const int cpus = CpuLimitOfCpuMax(text);
      if (cpus > 0) limit = limit > 0 ? std::min(limit, cpus) : cpus;
    }
    if (folder == "/sys/fs/cgroup") break;
    folder.resize(folder.find_last_of('/'));
  }
  return limit;
}

}  // namespace

int CpuLimitOfCpuMax(const std::string& cpuMax) {
  std::istringstream in(cpuMax);
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return 0;
  char* end = nullptr;
  const long long q = std::strtoll(quota.c_str(), &end, 10);
  if (*end != '\0' || q <= 0) return 0;
  return int(std::min<long long>((q + period - 1) / period, 1 << 20));
}

int UsableCpuCount() {
  int cpus = std::max(1, AffinityCpuCount());
  if (const int limit = CgroupCpuLimit(); limit > 0) cpus = std::min(cpus, limit);
  return cpus;
}

int ThreadBudget() {
  const int set = budget.load(std::memory_order_relaxed);
  return set > 0 ? set : UsableCpuCount();
}

void SetThreadBudget(int threads) { budget.store(std::max(1, threads), std::memory_order_relaxed); }

bool ThreadBudgetShared() {
  const int set = budget.load(std::memory_order_relaxed);
  return set > 0 && set < UsableCpuCount();
}
