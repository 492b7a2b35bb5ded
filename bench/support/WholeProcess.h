// Whole processes, measured: the benchmarks that compare this system with the ffmpeg
// command line time both sides the same way, as a command started, run to its end and
// reaped, so that start-up, library loading and exit count on both sides.
//
// Each comparison runs its commands in rounds, one after another within a round (a
// neighbour that loads the machine for a while slows both sides of a comparison), and
// reports the medians of the rounds with the load average before each round: the machine
// these benchmarks run on is often shared. Every other round runs the commands in the
// opposite order, so that neither side always comes first: on the virtual machine these
// figures come from, the first process after a pause of a few seconds spends up to 0.6 s
// more CPU in the kernel zeroing pages (the host had taken back the memory the guest had
// freed), whichever program it is.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Measured {
  double seconds = 0;     // wall time from start to reaping
  double cpuSeconds = 0;  // user + system time of the process and of every descendant it reaped
  long peakKb = 0;        // see PeakMemory
  int status = -1;        // exit status; -1 when it did not start or was killed
};

enum class PeakMemory {
  LargestProcess,  // the highest resident size of any one process of the tree (the kernel's count)
  TreeSum,         // the highest sum of the resident sizes over the tree, sampled every 50 ms
};

// Runs argv (argv[0] looked up in PATH) with standard output and error on /dev/null.
Measured RunWhole(const std::vector<std::string>& argv, PeakMemory peak = PeakMemory::LargestProcess);

// The median wall time and the median CPU time of the runs, the highest peak memory and
// the worst exit status of all.
Measured Median(std::vector<Measured> runs);

// The rounds of a comparison: $ORX_BENCH_ROUNDS, or fallback.
int Rounds(int fallback);

// "/proc/loadavg"'s three averages, "1.02 0.98 0.75".
std::string LoadAverage();

// One line: name, wall, CPU, peak memory, exit status.
void Report(const std::string& what, const Measured& m);

// A command of a comparison: its name in the report, what runs, and optionally what checks
// its outputs after each run (the reason they are wrong, empty when they are right).
struct Command {
  std::string name;
  std::vector<std::string> argv;
  std::function<std::string()> check = nullptr;
};

// The exit status a run gets when its check finds its outputs wrong.
inline constexpr int kWrongOutput = 99;

// Runs the commands in `rounds` rounds, alternating within a round (in reverse order every
// second round), each into an emptied `out` folder (the tool never replaces an output),
// measuring the memory as `peak` says and checking the outputs where the command says how;
// prints every run and the medians, and answers the medians in the commands' order.
std::vector<Measured> CompareInRounds(const std::vector<Command>& commands, int rounds, const std::string& out,
                                      PeakMemory peak = PeakMemory::LargestProcess);

// "ours / theirs" of wall and CPU time and of peak memory, with the goals given (a goal of
// 0 is not printed).
void ReportRatios(const std::string& what, const Measured& ours, const Measured& theirs, double wallGoal,
                  double cpuGoal = 0, double memoryGoal = 0);

}  // namespace bench
