/*
 * Turns the kinds of tasks in a run into a CPU need for each, and those needs into a job count and
 * a thread share.
 */
#include "transcoder/workers/JobPlan.h"

#include <algorithm>
#include <numeric>

int CpusPerTask(int32_t videoEncoder, bool remux) {
  constexpr int kH264 = 2, kVp8 = 2, kRemux = 2;
  if (remux) return kRemux;
  return videoEncoder == EncoderVP8 ? kVp8 : kH264;
}

std::vector<int> CpusPerTasks(const std::vector<const DSTranscodeConfig*>& tasks, int32_t defaultEncoder, bool remux) {
  std::vector<int> cpus;
  for (const DSTranscodeConfig* task : tasks) {
    // Before probing, the task's own encoder and lossless fields are not used; the run's defaults
    // stand in.
    const bool probed = task->state != TaskNew;
    cpus.push_back(probed ? CpusPerTask(task->videoEncoder, task->losslessMode == LosslessChosen)
                          : CpusPerTask(defaultEncoder, remux));
  }
  return cpus;
}

JobPlan PlanJobs(int requested, int usableCpus, const std::vector<int>& cpusPerTask) {
  // At least 1 even for an empty list, because std::clamp below needs an upper bound no lower than
  // 1.
  const int tasks = std::max<int>(1, int(cpusPerTask.size()));
  const int cpus = std::max(1, usableCpus);
  int jobs = requested;
  if (jobs == kAutoJobs) {
    const int needed = std::accumulate(cpusPerTask.begin(), cpusPerTask.end(), 0);
    // Tasks of the average kind that fit the CPUs: cpus / (needed / tasks).
    jobs = needed > 0 ? cpus * int(cpusPerTask.size()) / needed : 1;
  }
  JobPlan plan;
  // With 8 CPUs and three tasks of 2 CPUs each, auto gives 8 * 3 / 6 = 4 jobs, cut to 3 here; each
  // then gets 8 / 3 = 2 threads.
  plan.jobs = std::clamp(jobs, 1, tasks);
  plan.threads = std::max(1, cpus / plan.jobs);
  return plan;
}
