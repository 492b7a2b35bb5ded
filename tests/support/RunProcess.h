#pragma once
// Runs a program with an argument vector (posix_spawn, never a shell) and collects its
// standard output and error. For tests that call orxinfo, ffprobe and the like.
#include <string>
#include <vector>

namespace orxtest {

struct ProcessResult {
  int exitCode = -1;   // -1 when the program could not be started or was killed
  std::string output;  // standard output and standard error, interleaved
};

// argv[0] is the program: a path, or a name looked up in PATH.
ProcessResult RunProcess(const std::vector<std::string>& argv);

}  // namespace orxtest
