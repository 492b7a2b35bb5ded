// CpuBudget: how many CPUs this process may use, and how many library threads one task
// of it may start.
//
// The machine's core count (hardware_concurrency) is not what a process may use: an
// affinity mask (taskset, a batch system's cpuset) and a cgroup v2 CPU quota (cpu.max of
// a container or systemd slice) both shrink it. UsableCpuCount takes the smallest of the
// three. A process that runs several tasks at once divides that among them: each task's
// process sets its share with SetThreadBudget, and every component that starts a library
// thread pool (decoders, encoders) asks ThreadBudget instead of counting cores, so that
// the threads of all running tasks together fit the CPUs they may run on (x264 keeps its
// own 1.5 sleeping frame threads per CPU, of the share).
#pragma once

#include <string>

// CPUs of this process's affinity mask, lowered to the cgroup v2 quota (rounded up) when
// one is set; at least 1.
int UsableCpuCount();

// The CPU limit of a cgroup v2 "cpu.max" text ("max 100000" or "QUOTA PERIOD"): the quota
// in whole CPUs rounded up, or 0 when there is no limit or the text is not understood.
int CpuLimitOfCpuMax(const std::string& cpuMax);

// Threads one task of this process may give its libraries; UsableCpuCount() until set.
int ThreadBudget();
// Sets the budget (values below 1 count as 1). Call before the graph is built.
void SetThreadBudget(int threads);
// True when the budget set is below UsableCpuCount(): the CPUs are shared with other tasks.
bool ThreadBudgetShared();
