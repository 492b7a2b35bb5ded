// The window program's run of several tasks at once against orx-transcode --jobs auto, on
// the batch of the --jobs benchmark (bench_jobs): the goal is a batch through the window's
// scheduler at N = auto within 5 % of the tool's wall time.
//
//   - orx-transcode --jobs auto -o DIR SOURCES...
//   - scheduler_group_batch -o DIR SOURCES... : the window's SchedulerGroup without the
//     window (see SchedulerGroupBatch.cpp), N chosen as --jobs auto chooses it, each task
//     in a worker process as the window runs it
//
// Both run from one program folder (copies of both programs beside links to the
// components of build/bin) with one settings store, each as a whole process; the rounds
// alternate them, the medians are compared, with the load average before each round.
// After every run each source's output must exist and pass orxinfo --verify, or the run
// counts as failed. Files go into $ORX_BENCH_DIR, or a folder under /tmp;
// $ORX_BENCH_ROUNDS sets another number of rounds than three.
//
//   bench_group_jobs [--sources N] [--seconds S] [--jobs N]
//       a batch of N sources (8) of S seconds each (20-30 s as bench_jobs's), both sides
//       at --jobs N instead of auto (a check of the comparison where auto takes one)
#include "bench/support/BenchClips.h"
#include "bench/support/WholeProcess.h"

#include "transcoder/workers/JobPlan.h"

#include "platform/kernel/CpuBudget.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::Measured;

namespace {

// Each source's output in out is there and sound.
std::string CheckOutputs(const std::vector<fs::path>& sources, const fs::path& out) {
  for (const fs::path& source : sources) {
    const fs::path orx = out / (source.stem().string() + ".orx");
    if (!fs::exists(orx)) return orx.string() + " missing";
    if (bench::RunWhole({ORX_BIN_DIR "/orxinfo", "--verify", orx.string()}).status != 0)
      return orx.string() + " fails orxinfo --verify";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  int count = 8, seconds = 0;  // 0: 20-30 s
  std::string jobs = "auto";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--sources" || a == "--seconds") && i + 1 < argc)
      (a == "--sources" ? count : seconds) = std::max(1, std::atoi(argv[++i]));
    else if (a == "--jobs" && i + 1 < argc)
      jobs = std::to_string(std::max(1, std::atoi(argv[++i])));
    else {
      std::fprintf(stderr, "usage: bench_group_jobs [--sources N] [--seconds S] [--jobs N]\n");
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result as soon as it is measured
  const bench::RunFolders folders = bench::MakeRunFolders("orx-group-jobs-bench", ORX_BIN_DIR);
  const fs::path& out = folders.out;
  const fs::path group = fs::path(folders.tool).parent_path() / "scheduler_group_batch";
  fs::copy_file(ORX_GROUP_BATCH, group);  // in the program folder, as the window program is

  std::printf("making sources in %s ...\n", folders.dir.c_str());
  std::vector<fs::path> sources;
  for (int i = 0; i < count; ++i) {
    sources.push_back(bench::MakeBatchSource(folders.dir, i, seconds > 0 ? seconds : 20 + (i * 3) % 11));
    if (sources.back().empty()) {
      std::fprintf(stderr, "cannot make the sources with ffmpeg\n");
      return 1;
    }
  }
  const JobPlan plan = PlanJobs(jobs == "auto" ? kAutoJobs : std::stoi(jobs), UsableCpuCount(),
                                std::vector<int>(count, CpusPerTask(EncoderH264, false)));
  std::printf("%d H.264 sources; --jobs %s: %d at once, %d thread(s) each (%d CPUs usable)\n", count, jobs.c_str(),
              plan.jobs, plan.threads, UsableCpuCount());

  const std::string env = "XDG_CONFIG_HOME=" + folders.config.string();
  std::vector<std::string> orx = {"env", env, folders.tool, "--jobs", jobs, "-o", out.string()};
  std::vector<std::string> batch = {"env", env, group.string(), "--jobs", jobs, "-o", out.string()};
  for (const fs::path& s : sources) {
    orx.push_back(s.string());
    batch.push_back(s.string());
  }
  const auto check = [&] { return CheckOutputs(sources, out); };
  const int rounds = bench::Rounds(3);
  const std::vector<Measured> m = bench::CompareInRounds(
      {{"orx-transcode --jobs " + jobs, orx, check}, {"SchedulerGroup at " + jobs, batch, check}}, rounds, out.string(),
      bench::PeakMemory::TreeSum);
  std::printf(" SchedulerGroup/orx-transcode: wall %.3f (goal <= 1.05), CPU %.3f, peak memory %.2f\n",
              m[1].seconds / m[0].seconds, m[1].cpuSeconds / m[0].cpuSeconds,
              double(m[1].peakKb) / double(std::max(1L, m[0].peakKb)));
  return m[0].status == 0 && m[1].status == 0 ? 0 : 1;
}
