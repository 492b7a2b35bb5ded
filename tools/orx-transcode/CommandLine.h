// The command line of orx-transcode: one mode, the task options and the sources.
//
//   orx-transcode [OPTIONS] PATH...    run the sources as tasks, one after another
//   orx-transcode --list [OPTIONS] [PATH...]   the same on the program folder's task list
//   orx-transcode --probe PATH...      probe each source, one JSON object per line
//   orx-transcode --queue PATH...      add the sources to the program folder's task list
//   orx-transcode --manifest FILE [--index N] [OPTIONS]   run entry N of a manifest
//   orx-transcode --manifest FILE --count                  print how many entries it has
//   orx-transcode --help
//   -v, --verbose                      diagnostics (what failed where) on standard error
//   -j, --jobs N|auto                  run up to N tasks at once (default 1)
//
// The hidden mode --worker is a worker process of a run (WorkerMode.h); the run starts it.
//
// A PATH is a file or a folder (whose files are taken as "添加文件夹" takes them). Values
// are checked here: a wrong one makes `error` say which and why. Paths in options are made
// absolute against the current directory.
#pragma once

#include "tools/orx-transcode/TaskOptions.h"

#include <optional>
#include <string>
#include <vector>

enum class ToolMode { Run, Help, Probe, Queue, Count, Worker };

// How a run reports its progress on standard output.
enum class ProgressFormat { Text, Json };

struct ToolOptions {
  ToolMode mode = ToolMode::Run;
  bool list = false;                 // run on the program folder's task list
  bool verbose = false;              // diagnostics to standard error
  int jobs = 1;                      // tasks at once; kAutoJobs (JobPlan.h): chosen
  TaskOptions task;                  // applied to every task the command adds
  std::vector<std::string> sources;  // as given, UTF-8
  std::string manifest;              // --manifest: the sources' list file, as given
  std::optional<int32_t> index;      // --index: the manifest entry to run
  ProgressFormat progress = ProgressFormat::Text;
  std::u16string resultFile;  // --result: where the run's outcome goes (absolute); empty: nowhere
  std::string error;          // non-empty: the command line is wrong
};

ToolOptions ParseCommandLine(int argc, const char* const* argv);

// The text of --help.
std::string UsageText();
