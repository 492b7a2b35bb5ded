/*
 * Starts commands as child processes, measures them and compares them over several rounds.
 * CompareInRounds empties the output folder, calls RunWhole, prints the result and runs the
 * command's check, then hands each command's series to Median. RunWhole takes times and exit
 * status from wait4, and the memory peak either from the kernel's figure or by polling /proc while
 * the child runs. Failures travel as a non-zero status inside Measured, so a comparison carries on
 * after a failed run.
 */
#include "bench/support/WholeProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;
extern char** environ;

namespace bench {

namespace {

// The text of a /proc file; empty when the process has gone meanwhile.
std::string ReadProcFile(const fs::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[4096];  // a stat or statm line is far shorter
    const size_t n = std::fread(buffer, 1, sizeof buffer, file);
    text.assign(buffer, n);
    std::fclose(file);
  }
  return text;
}

// Resident kilobytes of pid and all its descendants, from /proc.
long TreeResidentKb(pid_t root) {
  // Parents are collected for all processes first, since /proc may list a child before its parent.
  std::map<pid_t, pid_t> parentOf;
  std::map<pid_t, long> rssKb;
  const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only entries named entirely in digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadProcFile(entry.path() / "stat");
    // The command name stands in parentheses and may itself contain spaces or ')', so the last ')'
    // is the one that ends it. For "12 (a) b) S 7" the scan starts at "S 7" and reads state S,
    // parent 7.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    long size = 0, resident = 0;
    if (std::sscanf(ReadProcFile(entry.path() / "statm").c_str(), "%ld %ld", &size, &resident) != 2) continue;
    const pid_t pid = std::stoi(name);
    parentOf[pid] = parent;
    // statm counts pages: with 4096-byte pages pageKb is 4, so 300 resident pages are 1200 KB.
    rssKb[pid] = resident * pageKb;
  }
  long total = 0;
  // Climbs from each process towards its ancestors. With root 50, process 70 whose parent is 60,
  // itself a child of 50, is counted after two steps. The climb gives up at pid 1 or at a parent
  // that was not recorded.
  for (const auto& [pid, kb] : rssKb)
    for (pid_t p = pid; p > 1; p = parentOf.count(p) ? parentOf[p] : 0)
      if (p == root) {
        total += kb;
        break;
      }
  return total;
}

double CpuSeconds(const rusage& usage) {
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

Measured RunWhole(const std::vector<std::string>& argv, PeakMemory peak) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp needs a null-terminated array; the pointers refer to the strings in argv, which
  // outlive the call.
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Measured m;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    // Sampling every 50 ms: a task's memory grows over seconds (encoder lookahead,
    // queues), so a peak lasting less than 50 ms is not what the comparisons are about.
    while (peak == PeakMemory::TreeSum && wait4(pid, &status, WNOHANG, &usage) == 0) {
      m.peakKb = std::max(m.peakKb, TreeResidentKb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // With TreeSum the polling loop has already reaped the child and filled status and usage, so
    // only the other mode waits here, blocking until the exit.
    if (peak == PeakMemory::LargestProcess) wait4(pid, &status, 0, &usage);
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.cpuSeconds = CpuSeconds(usage);
    if (peak == PeakMemory::LargestProcess) m.peakKb = usage.ru_maxrss;  // the child's, or a reaped descendant's
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return m;
}

Measured Median(std::vector<Measured> runs) {
  if (runs.empty()) return {};
  // Sorts each quantity by itself, so the median wall time and CPU time may come from different
  // runs. For an even count it takes the upper middle: of 4 values, the third smallest.
  auto middle = [&](auto key) {
    std::vector<double> values;
    for (const Measured& r : runs) values.push_back(key(r));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  Measured m;
  m.seconds = middle([](const Measured& r) { return r.seconds; });
  m.cpuSeconds = middle([](const Measured& r) { return r.cpuSeconds; });
  // Measured starts at -1, so success is set first; any failed run then replaces it and marks the
  // whole series.
  m.status = 0;
  for (const Measured& r : runs) {
    m.peakKb = std::max(m.peakKb, r.peakKb);
    if (r.status != 0) m.status = r.status;
  }
  return m;
}

int Rounds(int fallback) {
  const char* rounds = std::getenv("ORX_BENCH_ROUNDS");
  // atoi gives 0 for text that is not a number, which becomes 1 round.
  return rounds ? std::max(1, std::atoi(rounds)) : fallback;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void Report(const std::string& what, const Measured& m) {
  std::printf("  %-34s %8.2f s wall %8.2f s CPU %9ld KB peak  exit %d\n", what.c_str(), m.seconds, m.cpuSeconds,
              m.peakKb, m.status);
}

void ReportRatios(const std::string& what, const Measured& ours, const Measured& theirs, double wallGoal,
                  double cpuGoal, double memoryGoal) {
  // Keeps four characters of the six-decimal text: 1.05 becomes "1.050000" and prints as 1.05.
  auto goal = [](double g) { return g > 0 ? " (goal <= " + std::to_string(g).substr(0, 4) + ")" : std::string(); };
  std::printf("%s: wall %.3f%s, CPU %.3f%s, peak memory %.2f%s\n", what.c_str(), ours.seconds / theirs.seconds,
              goal(wallGoal).c_str(), ours.cpuSeconds / theirs.cpuSeconds, goal(cpuGoal).c_str(),
              double(ours.peakKb) / double(std::max(1L, theirs.peakKb)), goal(memoryGoal).c_str());
}

std::vector<Measured> CompareInRounds(const std::vector<Command>& commands, int rounds, const std::string& out,
                                      PeakMemory peak) {
  std::vector<std::vector<Measured>> series(commands.size());
  for (int round = 1; round <= rounds; ++round) {
    std::printf(" round %d of %d, load average %s\n", round, rounds, LoadAverage().c_str());
    for (size_t k = 0; k < commands.size(); ++k) {
      // With three commands, odd rounds run 0, 1, 2 and even rounds 2, 1, 0. Results are stored
      // under i, so the series keep the commands' order.
      const size_t i = round % 2 ? k : commands.size() - 1 - k;
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      series[i].push_back(RunWhole(commands[i].argv, peak));
      Report(commands[i].name, series[i].back());
      const std::string wrong = commands[i].check ? commands[i].check() : std::string();
      if (wrong.empty()) continue;
      std::printf("  %s: wrong output: %s\n", commands[i].name.c_str(), wrong.c_str());
      // Set after the run was reported, so its line shows the real exit status while the median
      // line shows kWrongOutput, unless a later round fails with another status.
      series[i].back().status = kWrongOutput;
    }
  }
  std::printf(" medians of %d rounds (load average now %s)\n", rounds, LoadAverage().c_str());
  std::vector<Measured> medians;
  for (size_t i = 0; i < commands.size(); ++i) {
    medians.push_back(Median(series[i]));
    Report(commands[i].name, medians.back());
  }
  return medians;
}

}  // namespace bench
