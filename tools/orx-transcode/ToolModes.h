// The modes of orx-transcode. Each answers the process exit status.
#pragma once

#include "tools/orx-transcode/CommandLine.h"

#include "transcoder/tasks/TaskTranscoder.h"
#include "transcoder/workers/SpareWorkers.h"

#include <cstdio>
#include <functional>
#include <string>

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Probes every source and prints one JSON line per task to standard output.
int RunProbe(const ToolOptions& options);
// Adds the sources to the task list file of dataFolder (DataFolder of the program folder)
// and saves it.
int RunQueue(const ToolOptions& options, const std::u16string& dataFolder);
// The transcoders for tasks that may start `threads` library threads each.
using FactoryForThreads = std::function<TranscoderFactory(int threads)>;

// Runs the sources (and with --list the waiting tasks of dataFolder's list), up to
// options.jobs at once, each through a scheduler of its own with transcoders from
// factoryFor, printing the progress lines of every running task and a summary line to out
// (redrawn in place when terminal), or with --progress json one JSON line per task event;
// the task log is dataFolder's. spares (the factory's, or null) are told the tasks and the
// jobs as soon as they are known, before any task is probed. Needs a QCoreApplication.
int RunTasks(const ToolOptions& options, const std::u16string& dataFolder, const FactoryForThreads& factoryFor,
             FILE* out, bool terminal, SpareWorkers* spares = nullptr);
