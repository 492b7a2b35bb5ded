// JobPlan: how many tasks a run of several at once takes (orx-transcode --jobs auto; the
// window program's batch benchmark plans its SchedulerGroup the same way), and how many
// library threads each may start.
//
// The CPUs this process may use (UsableCpuCount: affinity mask, cgroup quota) are shared
// out evenly: each of the N running tasks gets CPUs / N (at least one) as its thread
// budget, so the tasks' decoders and libvpx together never run more threads than there are
// CPUs (x264 applies its own 1.5 frame threads per CPU to the share: they sleep while they
// wait, they never spin). N is what --jobs says, or with --jobs auto what the task mix needs:
// each task counts the CPUs one task of its kind keeps busy, and N is how many such tasks
// fit (never fewer than one, never more than there are tasks):
//
//   H.264  2 CPUs  libx264's frame threads at the program's sizes (up to 1080p) keep about
//                  six of eight cores busy for one task, and the tasks' ends (one task
//                  finishing alone) leave cores idle. On 8 CPUs, bench_jobs's batch of eight
//                  20-30 s 720p/1080p sources (median of 3 alternating rounds, 2026-12-18,
//                  load 4-19 from the batch itself) took 20.2 s two at once with 4 threads
//                  each, 18.8 s four at once with 2 each, and 18.4 s four at once when x264
//                  keeps its 1.5 frame threads per CPU of the share (H264EncoderSettings);
//                  GNU parallel -j4 running ffmpeg took 18.7 s.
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
