#include "tools/orx-transcode/CommandLine.h"

#include <cstring>

namespace {

bool SetMode(ToolOptions& options, ToolMode mode, const char* name) {
  if (options.mode != ToolMode::None && options.mode != mode) {
    options.error = std::string("only one mode at a time: ") + name;
    return false;
  }
  options.mode = mode;
  return true;
}

}  // namespace

ToolOptions ParseCommandLine(int argc, const char* const* argv) {
  ToolOptions options;
  bool onlySources = false;  // after "--" every argument is a source
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!onlySources && std::strcmp(arg, "--") == 0) {
      onlySources = true;
    } else if (!onlySources && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      options.mode = ToolMode::Help;
      return options;
    } else if (!onlySources && std::strcmp(arg, "--probe") == 0) {
      if (!SetMode(options, ToolMode::Probe, arg)) return options;
    } else if (!onlySources && std::strcmp(arg, "--queue") == 0) {
      if (!SetMode(options, ToolMode::Queue, arg)) return options;
    } else if (!onlySources && (std::strcmp(arg, "--verbose") == 0 || std::strcmp(arg, "-v") == 0)) {
      options.verbose = true;
    } else if (!onlySources && arg[0] == '-' && arg[1] != '\0') {
      options.error = std::string("unknown option: ") + arg;
      return options;
    } else {
      options.sources.emplace_back(arg);
    }
  }
  if (options.mode == ToolMode::None) {
    options.error = "no mode given (--probe or --queue)";
  } else if (options.sources.empty()) {
    options.error = "no source given";
  }
  return options;
}

std::string UsageText() {
  return "Usage: orx-transcode [-v] --probe PATH...\n"
         "       orx-transcode [-v] --queue PATH...\n"
         "       orx-transcode --help\n"
         "\n"
         "  --probe   Probe each source with the media-information library and print one\n"
         "            JSON object per line: the task record's source information and the\n"
         "            output settings probing chose (keys are the record's member names,\n"
         "            plus formatKind and videoCodecKind).\n"
         "  --queue   Add the sources to the task list file OrxTranscoder.lst in the\n"
         "            program folder (the folder of this program), skipping sources that\n"
         "            are listed already, and save it.\n"
         "  -v, --verbose\n"
         "            Write diagnostics to standard error: which filter, file or call failed\n"
         "            and why (quiet by default).\n"
         "  --help    Show this text.\n"
         "\n"
         "A PATH is a file or a folder; a folder contributes its own files (not those of\n"
         "its subfolders) ending in .avi .mkv .rmvb .ts .mp4 .flv or .wmv. New tasks take\n"
         "their defaults from the settings store, as the program's own task creation does.\n"
         "Arguments after -- are sources even when they start with '-'.\n"
         "\n"
         "Exit status: 0 when every source was probed (or the list was saved), 1 when a\n"
         "probe failed or the list could not be saved, 2 for a wrong command line.\n";
}
