#pragma once
// Runs a program with an argument vector (posix_spawn, never a shell) and collects its
// standard output and error, or starts it in the background. For tests that call orxinfo,
// ffprobe and the like, or signal the tool while it runs.
#include <sys/types.h>

#include <string>
#include <vector>

namespace orxtest {

struct ProcessResult {
  int exitCode = -1;   // -1 when the program could not be started or was killed
  std::string output;  // standard output and standard error, interleaved
};

// argv[0] is the program: a path, or a name looked up in PATH.
ProcessResult RunProcess(const std::vector<std::string>& argv);

// Starts argv in the background with this process's environment plus `environment`
// ("NAME=value", taking precedence), its standard output and error written to the files
// named (created or emptied). Answers its process id, which the caller must reap, or -1
// when it could not be started.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& outputFile, const std::string& errorFile);

}  // namespace orxtest
