// Whole runs of orx-transcode against the ffmpeg command line, one after another in this
// process, each as a child whose wall time and peak memory are measured:
//
//   re-encode  a 30-second 1080p H.264/AAC source (made once with ffmpeg, 4500 kbit/s so
//              that probing picks the HD level: 1280x720 at 1024 kbit/s, Vorbis 96 kbit/s)
//              - orx-transcode with what probing chose (H.264 "中速" = x264 medium, key
//                frames every 15)
//              - ffmpeg -c:v libx264 -preset medium -b:v 1024k -g 30 -keyint_min 15
//                -s 1280x720 -c:a libvorbis -b:a 96k into Matroska
//   remux      a large MP4 (the source looped to 20 minutes, about 700 MB)
//              - orx-transcode --remux
//              - ffmpeg -c copy into Matroska
//              - cp
//
// The tool runs from a program folder of its own (a copy of the executable beside links to
// the rest of build/bin) with a settings store of its own, as the end-to-end tests do.
// Files go into $ORX_BENCH_DIR, or a folder under /tmp. The commands run in three rounds;
// the ratios, printed at the end, are those of the median runs. The goals are a re-encode
// within 0.95 of ffmpeg's wall time and a remux no slower than ffmpeg -c copy. The tool's own fixed cost is printed too: a run with nothing to do
// (registering the program folder's components, loading the settings, no task).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
extern char** environ;

namespace {

struct Measured {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs argv (argv[0] looked up in PATH) with its output discarded; wall time and peak RSS.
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
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peakKb = usage.ru_maxrss;
  }
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return m;
}

constexpr int kRounds = 3;
using Series = std::vector<Measured>;

// The run of median wall time, with the highest peak memory and the worst exit status of all.
Measured Median(Series runs) {
  std::sort(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
  Measured m = runs[runs.size() / 2];
  for (const Measured& r : runs) {
    m.peakKb = std::max(m.peakKb, r.peakKb);
    if (r.status != 0) m.status = r.status;
  }
  return m;
}

void Report(const char* what, const Measured& m) {
  std::printf("%-28s %8.2f s  %8ld KB peak  exit %d\n", what, m.seconds, m.peakKb, m.status);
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

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result as soon as it is measured
  const char* dirEnv = std::getenv("ORX_BENCH_DIR");
  const fs::path dir = dirEnv ? fs::path(dirEnv) : fs::temp_directory_path() / "orx-transcode-bench";
  const fs::path program = dir / "program", config = dir / "config", out = dir / "out";
  fs::remove_all(program);
  fs::remove_all(out);
  for (const fs::path& p : {program, config, out}) fs::create_directories(p);
  for (const auto& entry : fs::directory_iterator(ORX_BIN_DIR)) {
    if (entry.path().filename() == "orx-transcode")
      fs::copy_file(entry.path(), program / "orx-transcode");
    else
      fs::create_symlink(entry.path(), program / entry.path().filename());
  }
  const fs::path source = dir / "source_1080p_h264_aac_30s.mp4";
  const fs::path large = dir / "large_1080p_h264_aac_1200s.mp4";
  std::printf("making sources in %s ...\n", dir.c_str());
  if (!Make(source, {"-f",       "lavfi",   "-i",       "testsrc2=size=1920x1080:rate=25:duration=30",
                     "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=48000:duration=30",
                     "-c:v",     "libx264", "-preset",  "veryfast",
                     "-b:v",     "4500k",   "-maxrate", "4500k",
                     "-bufsize", "4500k",   "-pix_fmt", "yuv420p",
                     "-c:a",     "aac",     "-b:a",     "128k",
                     "-shortest"}) ||
      !Make(large, {"-stream_loop", "39", "-i", source.string(), "-c", "copy"})) {
    std::fprintf(stderr, "cannot make the sources with ffmpeg\n");
    return 1;
  }
  const std::string tool = (program / "orx-transcode").string();
  const std::string env = "XDG_CONFIG_HOME=" + config.string();

  const Measured idle = Run({"env", env, tool, "--list"});
  Report("orx-transcode, no task", idle);

  const std::vector<std::vector<std::string>> commands = {
      {"env", env, tool, "-o", out.string(), source.string()},
      {"ffmpeg",
       "-nostdin",
       "-y",
       "-i",
       source.string(),
       "-c:v",
       "libx264",
       "-preset",
       "medium",
       "-b:v",
       "1024k",
       "-g",
       "30",
       "-keyint_min",
       "15",
       "-s",
       "1280x720",
       "-c:a",
       "libvorbis",
       "-b:a",
       "96k",
       (out / "ffmpeg_encode.mkv").string()},
      {"env", env, tool, "--remux", "-o", out.string(), large.string()},
      {"ffmpeg", "-nostdin", "-y", "-i", large.string(), "-c", "copy", (out / "ffmpeg_copy.mkv").string()},
      {"cp", large.string(), (out / "copy.mp4").string()},
  };
  const char* const names[] = {"orx-transcode re-encode", "ffmpeg re-encode", "orx-transcode remux", "ffmpeg -c copy",
                               "cp"};
  // Rounds in turn, each command once per round: a neighbour that loads the machine for a
  // while slows both sides of a comparison, and the medians leave out a round it spoiled.
  std::vector<Series> series(commands.size());
  for (int round = 1; round <= kRounds; ++round) {
    fs::remove_all(out);  // the tool never replaces an output: each round starts empty
    fs::create_directories(out);
    std::printf("round %d of %d\n", round, kRounds);
    for (size_t i = 0; i < commands.size(); ++i) {
      series[i].push_back(Run(commands[i]));
      Report(names[i], series[i].back());
    }
  }
  std::printf("\nmedians of %d rounds\n", kRounds);
  std::vector<Measured> median;
  for (size_t i = 0; i < commands.size(); ++i) {
    median.push_back(Median(series[i]));
    Report(names[i], median.back());
  }
  const Measured &orxEncode = median[0], &ffEncode = median[1], &orxRemux = median[2], &ffRemux = median[3],
                 &copy = median[4];
  std::printf("\nre-encode wall time orx/ffmpeg: %.3f (goal <= 0.95), peak memory orx/ffmpeg: %.2f\n",
              orxEncode.seconds / ffEncode.seconds, double(orxEncode.peakKb) / double(ffEncode.peakKb));
  std::printf("remux wall time orx/ffmpeg -c copy: %.3f (goal <= 1.0), orx/cp: %.3f, peak memory orx/ffmpeg: %.2f\n",
              orxRemux.seconds / ffRemux.seconds, orxRemux.seconds / copy.seconds,
              double(orxRemux.peakKb) / double(ffRemux.peakKb));
  return orxEncode.status == 0 && orxRemux.status == 0 ? 0 : 1;
}
