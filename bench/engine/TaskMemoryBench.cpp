// Peak memory over a long run of tasks in one process: bench_reencode (the window
// program's way of running tasks, in its own process) with 1 task and with 16 tasks in
// turn, each a whole process whose peak resident size the kernel reports, and the same two
// with the allocator left at glibc's defaults (ORX_BENCH_DEFAULT_ALLOCATOR=1, see
// platform/kernel/AllocatorPolicy.h). The four commands alternate in rounds
// ($ORX_BENCH_ROUNDS, default 3) with the load average before each; the medians and the
// ratio of 16 tasks to 1 are printed. The goal is a flat run: at most 1.05.
//
//   bench_task_memory [SOURCE]      (default: the generated 1080p clip)
#include "bench/support/WholeProcess.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string reencode = ORX_BENCH_BIN_DIR "/bench_reencode";
  std::vector<std::string> source;
  if (argc > 1) source.push_back(argv[1]);
  const char* roundsEnv = std::getenv("ORX_BENCH_ROUNDS");
  const int rounds = roundsEnv ? std::max(1, std::atoi(roundsEnv)) : 3;
  struct Command {
    std::string name;
    std::vector<std::string> argv;
  };
  auto command = [&](const char* name, int tasks, bool defaults) {
    std::vector<std::string> argv = {"env"};
    if (defaults) argv.push_back("ORX_BENCH_DEFAULT_ALLOCATOR=1");
    argv.insert(argv.end(), {reencode, "--tasks", std::to_string(tasks)});
    argv.insert(argv.end(), source.begin(), source.end());
    return Command{name, argv};
  };
  const std::vector<Command> commands = {command("1 task", 1, false), command("16 tasks", 16, false),
                                         command("1 task, glibc defaults", 1, true),
                                         command("16 tasks, glibc defaults", 16, true)};
  std::vector<std::vector<bench::Measured>> series(commands.size());
  for (int round = 1; round <= rounds; ++round) {
    std::printf(" round %d of %d, load average %s\n", round, rounds, bench::LoadAverage().c_str());
    for (size_t i = 0; i < commands.size(); ++i) {
      series[i].push_back(bench::RunWhole(commands[i].argv));
      bench::Report(commands[i].name, series[i].back());
    }
  }
  std::printf(" medians of %d rounds (load average now %s)\n", rounds, bench::LoadAverage().c_str());
  std::vector<bench::Measured> m;
  for (size_t i = 0; i < commands.size(); ++i) {
    m.push_back(bench::Median(series[i]));
    bench::Report(commands[i].name, m.back());
  }
  // The peak of a run is its highest over all rounds; a ratio of medians would hide a bad round.
  std::printf("peak memory 16 tasks / 1 task: %.3f (goal <= 1.05); with glibc defaults: %.3f\n",
              double(m[1].peakKb) / double(m[0].peakKb), double(m[3].peakKb) / double(m[2].peakKb));
  int failures = 0;
  for (const bench::Measured& r : m) failures += r.status != 0;
  return failures == 0 ? 0 : 1;
}
