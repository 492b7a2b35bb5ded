// The modes of orx-transcode. Each answers the process exit status.
#pragma once

#include "tools/orx-transcode/CommandLine.h"

#include <string>

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Probes every source and prints one JSON line per task to standard output.
int RunProbe(const ToolOptions& options);
// Adds the sources to programFolder's task list file and saves it.
int RunQueue(const ToolOptions& options, const std::u16string& programFolder);
