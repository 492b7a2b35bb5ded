// The command line of orx-transcode: one mode and the sources it works on.
//
//   orx-transcode --help
//   orx-transcode --probe PATH...   probe each source, one JSON object per line
//   orx-transcode --queue PATH...   add the sources to the program folder's task list
//   -v, --verbose                   diagnostics (what failed where) on standard error
//
// A PATH is a file or a folder (whose files are taken as "添加文件夹" takes them). Options
// are parsed into ToolOptions; modes that later versions add (running the list) become new
// Mode values with their own options, parsed here.
#pragma once

#include <string>
#include <vector>

enum class ToolMode { None, Help, Probe, Queue };

struct ToolOptions {
  ToolMode mode = ToolMode::None;
  bool verbose = false;              // diagnostics to standard error
  std::vector<std::string> sources;  // as given, UTF-8
  std::string error;                 // non-empty: the command line is wrong
};

ToolOptions ParseCommandLine(int argc, const char* const* argv);

// The text of --help.
std::string UsageText();
