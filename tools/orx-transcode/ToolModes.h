// The modes of orx-transcode. Each answers the process exit status.
#pragma once

#include "tools/orx-transcode/CommandLine.h"

#include "transcoder/tasks/TaskTranscoder.h"

#include <cstdio>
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
// Runs the sources (and with --list the waiting tasks of dataFolder's list) one after
// another through the scheduler with transcoders from factory, printing one progress line
// per task to out (rewritten in place when terminal); the task log is dataFolder's. Needs a
// QCoreApplication.
int RunTasks(const ToolOptions& options, const std::u16string& dataFolder, const TranscoderFactory& factory, FILE* out,
             bool terminal);
