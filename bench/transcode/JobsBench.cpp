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
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
extern char** environ;

namespace {

struct Measured {
  double seconds = 0;
  long peakKb = 0;  // highest resident sum over the process tree
  int status = -1;
};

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
  std::map<pid_t, pid_t> parentOf;
  std::map<pid_t, long> rssKb;
  const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadProcFile(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    long size = 0, resident = 0;
    if (std::sscanf(ReadProcFile(entry.path() / "statm").c_str(), "%ld %ld", &size, &resident) != 2) continue;
    const pid_t pid = std::stoi(name);
    parentOf[pid] = parent;
    rssKb[pid] = resident * pageKb;
  }
  long total = 0;
  for (const auto& [pid, kb] : rssKb)
    for (pid_t p = pid; p > 1; p = parentOf.count(p) ? parentOf[p] : 0)
      if (p == root) {
        total += kb;
        break;
      }
  return total;
}

// Runs argv (argv[0] looked up in PATH) with its output discarded; wall time and the peak
// resident sum of its process tree.
Measured Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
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
    // Sampling every 50 ms: each task's memory grows over seconds (encoder lookahead,
    // queues), so a peak lasting less than 50 ms is not what the goal is about.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      m.peakKb = std::max(m.peakKb, TreeResidentKb(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return m;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The run of median wall time, with the highest peak memory and the worst exit status of all.
Measured Median(std::vector<Measured> runs) {
  std::sort(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  Measured m = runs[runs.size() / 2];
  for (const Measured& r : runs) {
    m.peakKb = std::max(m.peakKb, r.peakKb);
    if (r.status != 0) m.status = r.status;
  }
  return m;
}

void Report(const std::string& what, const Measured& m) {
  std::printf("  %-34s %8.2f s  %8ld KB peak  exit %d\n", what.c_str(), m.seconds, m.peakKb, m.status);
}

bool Make(const fs::path& file, const std::vector<std::string>& ffmpegArgs) {
  if (fs::exists(file)) return true;
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
  argv.push_back(file.string() + ".tmp.mp4");
  if (Run(argv).status != 0) return false;
  fs::rename(file.string() + ".tmp.mp4", file);
  return true;
}

// Source i: 1080p for even i, 720p for odd, 20 to 30 s.
fs::path MakeSource(const fs::path& dir, int i) {
  const bool full = i % 2 == 0;
  const int seconds = 20 + (i * 3) % 11;
  const std::string size = full ? "1920x1080" : "1280x720";
  const std::string rate = full ? "4500k" : "3500k";
  const fs::path file = dir / ("source" + std::to_string(i) + "_" + size + "_" + std::to_string(seconds) + "s.mp4");
  const std::string d = std::to_string(seconds);
  if (!Make(file, {"-f",       "lavfi",   "-i",       "testsrc2=size=" + size + ":rate=25:duration=" + d,
                   "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000:duration=" + d,
                   "-c:v",     "libx264", "-preset",  "veryfast",
                   "-b:v",     rate,      "-maxrate", rate,
                   "-bufsize", rate,      "-pix_fmt", "yuv420p",
                   "-c:a",     "aac",     "-b:a",     "128k",
                   "-shortest"}))
    return {};
  return file;
}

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
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"orx-transcode --jobs auto", orx},
      {"ffmpeg in turn", {"sh", inTurn.string()}},
      {"GNU parallel -j2 ffmpeg", {"parallel", "--will-cite", "-j2", "-a", list.string()}},
      {"GNU parallel -j4 ffmpeg", {"parallel", "--will-cite", "-j4", "-a", list.string()}},
  };
  const char* roundsEnv = std::getenv("ORX_BENCH_ROUNDS");
  const int rounds = roundsEnv ? std::max(1, std::atoi(roundsEnv)) : 3;
  std::vector<std::vector<Measured>> series(commands.size());
  for (int round = 1; round <= rounds; ++round) {
    std::printf(" round %d of %d, load average %s\n", round, rounds, LoadAverage().c_str());
    for (size_t i = 0; i < commands.size(); ++i) {
      fs::remove_all(out);  // the tool never replaces an output: each run starts empty
      fs::create_directories(out);
      series[i].push_back(Run(commands[i].second));
      Report(commands[i].first, series[i].back());
    }
  }
  std::printf(" medians of %d rounds (load average now %s)\n", rounds, LoadAverage().c_str());
  std::vector<Measured> medians;
  for (size_t i = 0; i < commands.size(); ++i) {
    medians.push_back(Median(series[i]));
    Report(commands[i].first, medians.back());
  }
  return medians;
}

void Ratios(const Batch& batch, const std::vector<Measured>& m, const Measured& oneTask, int jobs) {
  const double bestParallel = std::min(m[2].seconds, m[3].seconds);
  std::printf(" %s: orx/in turn %.3f (goal <= 0.75), orx/best parallel %.3f (goal <= 0.95), orx/parallel -j4 %.3f\n",
              batch.name.c_str(), m[0].seconds / m[1].seconds, m[0].seconds / bestParallel,
              m[0].seconds / m[3].seconds);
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
  const char* dirEnv = std::getenv("ORX_BENCH_DIR");
  const fs::path dir = dirEnv ? fs::path(dirEnv) : fs::temp_directory_path() / "orx-jobs-bench";
  const fs::path program = dir / "program", config = dir / "config", out = dir / "out";
  fs::remove_all(program);
  for (const fs::path& p : {program, config, out}) fs::create_directories(p);
  for (const auto& entry : fs::directory_iterator(ORX_BIN_DIR)) {
    if (entry.path().filename() == "orx-transcode")
      fs::copy_file(entry.path(), program / "orx-transcode");
    else
      fs::create_symlink(entry.path(), program / entry.path().filename());
  }
  std::printf("making sources in %s ...\n", dir.c_str());
  Batch h264{"H.264 batch of 8", "h264", {}, false};
  for (int i = 0; i < 8; ++i) {
    h264.sources.push_back(MakeSource(dir, i));
    if (h264.sources.back().empty()) {
      std::fprintf(stderr, "cannot make the sources with ffmpeg\n");
      return 1;
    }
  }
  Batch vp8{"VP8 batch of 4", "vp8", {h264.sources.begin(), h264.sources.begin() + 4}, true};
  const std::string tool = (program / "orx-transcode").string();
  const std::string env = "XDG_CONFIG_HOME=" + config.string();

  // What --jobs auto chooses here, from its first line.
  std::printf("CPUs: %u on the machine\n", std::thread::hardware_concurrency());
  fs::remove_all(out);
  fs::create_directories(out);
  const Measured oneTask = Run({"env", env, tool, "-o", out.string(), h264.sources[0].string()});
  std::printf("one task (orx-transcode, one 1080p source): %.2f s, %ld KB peak\n", oneTask.seconds, oneTask.peakKb);
  const int hw = int(std::thread::hardware_concurrency());
  const int h264Jobs = std::max(1, hw / 4), vp8Jobs = std::max(1, hw / 2);  // --jobs auto's rule (JobPlan.h)

  int failures = 0;
  for (const bool loaded : {false, true}) {
    if (!only[0][loaded] && !only[1][loaded]) continue;
    std::printf("\n=== %s ===\n", loaded ? "with a background load of 4 busy processes" : "the machine as it is");
    BackgroundLoad load(loaded ? 4 : 0);
    for (const Batch* batch : {&h264, &vp8}) {
      if (!only[batch->vp8][loaded]) continue;
      std::printf("%s\n", batch->name.c_str());
      const std::vector<Measured> m = Compare(*batch, tool, env, out);
      Ratios(*batch, m, oneTask, std::min<int>(batch->vp8 ? vp8Jobs : h264Jobs, int(batch->sources.size())));
      if (batch->vp8)
        std::printf(" VP8: orx/ffmpeg in turn %.3f (goal under load <= 0.5)\n", m[0].seconds / m[1].seconds);
      for (const Measured& r : m) failures += r.status != 0;
    }
  }
  return failures == 0 ? 0 : 1;
}
