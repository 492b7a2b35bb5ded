// A batch of tasks at once: orx-transcode --jobs auto against the ffmpeg command line run
// one after another and under GNU parallel, each batch as one whole process tree whose wall
// time and peak memory are measured.
//
//   H.264  8 generated sources, 20-30 s each, 1080p and 720p alternating (H.264/AAC at
//          rates that make probing pick the HD level: 1280x720, 1024 kbit/s, x264
//          "medium", key frames every 15, Vorbis 96 kbit/s)
//          - orx-transcode --jobs auto -o DIR SOURCES...
//          - the same ffmpeg command per source (-c:v libx264 -preset medium -b:v 1024k
//            -g 30 -keyint_min 15 -s 1280x720 -c:a libvorbis -b:a 96k, Matroska), in turn
//          - GNU parallel -j2 and -j4 running those commands (ffmpeg's default threads)
//   VP8    the first 4 sources, orx-transcode --encoder vp8 against ffmpeg -c:v libvpx with
//          the encoder's settings (good deadline, cpu-used 2, 1024 kbit/s, key frames
//          every 15, no lag) and ffmpeg's default threads, the same four ways
//
// Each batch runs in three rounds, the commands alternating within a round; medians are
// printed, with the load average before each round. Peak memory is the highest sum of the
// resident sizes of the whole process tree (sampled every 50 ms), next to one task's peak
// (orx-transcode on one 1080p source): the goal is a batch peak of at most N times that.
// Everything runs twice: on the machine as it is, and with a background load of 4
// processes that each keep a CPU busy (a desktop in use). Files go into $ORX_BENCH_DIR, or
// a folder under /tmp; $ORX_BENCH_ROUNDS sets another number of rounds.
//
//   bench_jobs [h264|vp8] [idle|loaded]   only that batch and/or that machine state
#include "bench/support/BenchClips.h"
#include "bench/support/WholeProcess.h"

#include "transcoder/workers/JobPlan.h"

#include "platform/kernel/CpuBudget.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using bench::Measured;

namespace {

// The whole process tree's resident sum: a batch runs several workers at once.
Measured Run(const std::vector<std::string>& argv) { return bench::RunWhole(argv, bench::PeakMemory::TreeSum); }

// ffmpeg's command for one source, at the settings probing chose for the tool.
std::string FfmpegCommand(const fs::path& source, const fs::path& out, bool vp8) {
  const std::string video = vp8 ? "-c:v libvpx -deadline good -cpu-used 2 -b:v 1024k -g 15 -keyint_min 0 "
                                  "-lag-in-frames 0 -auto-alt-ref 0 -qmin 4 -qmax 63"
                                : "-c:v libx264 -preset medium -b:v 1024k -g 30 -keyint_min 15";
  return "ffmpeg -nostdin -y -loglevel error -i " + source.string() + " " + video +
         " -s 1280x720 -c:a libvorbis -b:a 96k " + (out / (source.stem().string() + (vp8 ? ".webm" : ".mkv"))).string();
}

// Processes that each keep one CPU busy until stopped.
struct BackgroundLoad {
  std::vector<pid_t> pids;
  explicit BackgroundLoad(int processes) {
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      pids.push_back(pid);
    }
  }
  ~BackgroundLoad() {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

struct Batch {
  std::string name;
  std::string tag;  // for file names
  std::vector<fs::path> sources;
  bool vp8 = false;
};

// Three rounds of the four ways to run the batch; answers the medians in that order.
std::vector<Measured> Compare(const Batch& batch, const std::string& tool, const std::string& env,
                              const fs::path& out) {
  const fs::path scripts = out.parent_path();
  const fs::path inTurn = scripts / (batch.tag + "_in_turn.sh"), list = scripts / (batch.tag + "_commands.txt");
  {
    std::ofstream sh(inTurn), lines(list);
    sh << "set -e\n";
    for (const fs::path& s : batch.sources) {
      sh << FfmpegCommand(s, out, batch.vp8) << "\n";
      lines << FfmpegCommand(s, out, batch.vp8) << "\n";
    }
  }
  std::vector<std::string> orx = {"env", env, tool, "--jobs", "auto", "-o", out.string()};
  if (batch.vp8) orx.insert(orx.begin() + 3, {"--encoder", "vp8"});
  for (const fs::path& s : batch.sources) orx.push_back(s.string());
  const std::vector<bench::Command> commands = {
      {"orx-transcode --jobs auto", orx},
      {"ffmpeg in turn", {"sh", inTurn.string()}},
      {"GNU parallel -j2 ffmpeg", {"parallel", "--will-cite", "-j2", "-a", list.string()}},
      {"GNU parallel -j4 ffmpeg", {"parallel", "--will-cite", "-j4", "-a", list.string()}},
  };
  const int rounds = bench::Rounds(3);
  return bench::CompareInRounds(commands, rounds, out.string(), bench::PeakMemory::TreeSum);
}

void Ratios(const Batch& batch, const std::vector<Measured>& m, const Measured& oneTask, int jobs) {
  const double bestParallel = std::min(m[2].seconds, m[3].seconds);
  std::printf(" %s: orx/in turn %.3f (goal <= 0.75), orx/best parallel %.3f (goal <= 0.95), orx/parallel -j4 %.3f\n",
              batch.name.c_str(), m[0].seconds / m[1].seconds, m[0].seconds / bestParallel,
              m[0].seconds / m[3].seconds);
  std::printf(" %s: CPU orx/in turn %.3f, orx/parallel -j4 %.3f\n", batch.name.c_str(),
              m[0].cpuSeconds / m[1].cpuSeconds, m[0].cpuSeconds / m[3].cpuSeconds);
  std::printf(" %s: peak memory %ld KB = %.2f x one task's %ld KB at %d jobs (goal <= %d)\n", batch.name.c_str(),
              m[0].peakKb, double(m[0].peakKb) / double(std::max(1L, oneTask.peakKb)), oneTask.peakKb, jobs, jobs);
}

}  // namespace

int main(int argc, char** argv) {
  bool only[2][2] = {{true, true}, {true, true}};  // [vp8][loaded]
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "h264" || a == "vp8")
      for (bool& wanted : only[a == "h264" ? 1 : 0]) wanted = false;
    else if (a == "idle" || a == "loaded")
      for (auto& batch : only) batch[a == "idle" ? 1 : 0] = false;
    else {
      std::fprintf(stderr, "usage: bench_jobs [h264|vp8] [idle|loaded]\n");
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result as soon as it is measured
  const bench::RunFolders folders = bench::MakeRunFolders("orx-jobs-bench", ORX_BIN_DIR);
  const fs::path &dir = folders.dir, &config = folders.config, &out = folders.out;
  const std::string& tool = folders.tool;
  std::printf("making sources in %s ...\n", dir.c_str());
  Batch h264{"H.264 batch of 8", "h264", {}, false};
  for (int i = 0; i < 8; ++i) {
    h264.sources.push_back(bench::MakeBatchSource(dir, i, 20 + (i * 3) % 11));
    if (h264.sources.back().empty()) {
      std::fprintf(stderr, "cannot make the sources with ffmpeg\n");
      return 1;
    }
  }
  Batch vp8{"VP8 batch of 4", "vp8", {h264.sources.begin(), h264.sources.begin() + 4}, true};
  const std::string env = "XDG_CONFIG_HOME=" + config.string();

  // What --jobs auto chooses here, from its first line.
  std::printf("CPUs: %u on the machine\n", std::thread::hardware_concurrency());
  fs::remove_all(out);
  fs::create_directories(out);
  const Measured oneTask = Run({"env", env, tool, "-o", out.string(), h264.sources[0].string()});
  std::printf("one task (orx-transcode, one 1080p source): %.2f s, %ld KB peak\n", oneTask.seconds, oneTask.peakKb);
  // What --jobs auto takes for each batch.
  const auto autoJobs = [](const Batch& batch) {
    const int perTask = CpusPerTask(batch.vp8 ? EncoderVP8 : EncoderH264, false);
    return PlanJobs(kAutoJobs, UsableCpuCount(), std::vector<int>(batch.sources.size(), perTask)).jobs;
  };

  int failures = 0;
  for (const bool loaded : {false, true}) {
    if (!only[0][loaded] && !only[1][loaded]) continue;
    std::printf("\n=== %s ===\n", loaded ? "with a background load of 4 busy processes" : "the machine as it is");
    BackgroundLoad load(loaded ? 4 : 0);
    for (const Batch* batch : {&h264, &vp8}) {
      if (!only[batch->vp8][loaded]) continue;
      std::printf("%s\n", batch->name.c_str());
      const std::vector<Measured> m = Compare(*batch, tool, env, out);
      Ratios(*batch, m, oneTask, autoJobs(*batch));
      if (batch->vp8)
        std::printf(" VP8: orx/ffmpeg in turn %.3f (goal under load <= 0.5)\n", m[0].seconds / m[1].seconds);
      for (const Measured& r : m) failures += r.status != 0;
    }
  }
  return failures == 0 ? 0 : 1;
}
