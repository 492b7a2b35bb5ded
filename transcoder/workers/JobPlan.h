// JobPlan: how many tasks a run of several at once takes (orx-transcode --jobs auto; the
// window program's batch benchmark plans its SchedulerGroup the same way), and how many
// library threads each may start.
//
// The CPUs this process may use (UsableCpuCount: affinity mask, cgroup quota) are shared
// out evenly: each of the N running tasks gets CPUs / N threads (at least one) for its
// decoders and encoder, so the tasks together never start more threads than there are
// CPUs to run them. N is what --jobs says, or with --jobs auto what the task mix needs:
// each task counts the CPUs one task of its kind keeps busy, and N is how many such tasks
// fit (never fewer than one, never more than there are tasks):
//
//   H.264  4 CPUs  libx264's frame threads at the program's sizes (up to 1080p) keep about
//                  six of eight cores busy for one task, and its scaling flattens beyond
//                  four: four 15 s 1080p sources took 12.1-12.6 s four at once against
//                  15.0 s in turn on 8 cores, so two tasks of 4 threads each use the
//                  cores that one task of 8 leaves idle.
//   VP8    2 CPUs  libvpx gains little beyond two threads at 720p (8 s took 4.3 s on 2
//                  threads, 3.2 s on 4): two tasks of 2 threads finish more than one of 4.
//   remux  2 CPUs  reading and writing overlap on two threads; the disk is the limit.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <vector>

inline constexpr int kAutoJobs = 0;  // --jobs auto

struct JobPlan {
  int jobs = 1;     // tasks at once
  int threads = 1;  // library threads of each task
};

// CPUs one task keeps busy, by what it will do: remux (losslessMode 2, or --remux for a
// source not yet probed) or its video encoder.
int CpusPerTask(int32_t videoEncoder, bool remux);

// CpusPerTask of each task: a probed task by its own encoder and remux choice, a task not
// yet probed by the encoder it will take (defaultEncoder) and whether remuxing is asked for.
std::vector<int> CpusPerTasks(const std::vector<const DSTranscodeConfig*>& tasks, int32_t defaultEncoder, bool remux);

// requested: a count, or kAutoJobs; cpusPerTask: one entry per task to run.
JobPlan PlanJobs(int requested, int usableCpus, const std::vector<int>& cpusPerTask);
