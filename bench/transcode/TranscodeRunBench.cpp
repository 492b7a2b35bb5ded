// Whole runs of orx-transcode against the ffmpeg command line on the same job, each side a
// whole process (bench/support/WholeProcess.h):
//
//   startup    a 1.5-second 720p H.264/AAC clip, re-encoded as below: what a task costs
//              besides its encoding (start, probing, graph, exit). Goal: wall <= 1.0.
//   reencode   a 30-second 1080p H.264/AAC source (4500 kbit/s, so that probing picks the HD
//              level: 1280x720 at 1024 kbit/s, Vorbis 96 kbit/s)
//              - orx-transcode with what probing chose (H.264 "中速" = x264 medium, key
//                frames every 15)
//              - ffmpeg -c:v libx264 -preset medium -b:v 1024k -g 30 -keyint_min 15
//                -s 1280x720 -c:a libvorbis -b:a 96k into Matroska
//              Goals: wall <= 0.95, CPU <= 1.0, peak memory <= 1.0.
//   reencode720  the same from a 30-second 720p source (3500 kbit/s): no scaling on either
//              side. Same goals.
//   twopass    the 1080p source in two passes: orx-transcode --two-pass against ffmpeg's
//              -pass 1 (no audio, into the null muxer) then -pass 2, one shell running both.
//              Goal: wall <= 0.95.
//   remux      a large MP4 (the source looped to 20 minutes, about 700 MB)
//              - orx-transcode --remux, ffmpeg -c copy into Matroska, cp. Goal: <= 0.5 of
//                ffmpeg -c copy.
//
// The tool runs from a program folder of its own with a settings store of its own, as the
// end-to-end tests do; its fixed cost (a run with nothing to do) is printed first. Files go
// into $ORX_BENCH_DIR, or a folder under /tmp. Each job runs in rounds ($ORX_BENCH_ROUNDS,
// default 3; the start-up job three times as many, it is short and noisy), the commands
// alternating within a round; the load average is printed before each round, and the
// ratios are those of the medians.
//
//   bench_transcode_run [startup] [reencode] [reencode720] [twopass] [remux]
//                                          only those jobs (default: all)
//
// Run it under `taskset -c 0,1` for the two-CPU figures: both sides inherit the mask.
#include "bench/support/BenchClips.h"
#include "bench/support/WholeProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using bench::Measured;

namespace {

// ffmpeg's command for the re-encode at the settings probing chose for the tool.
std::vector<std::string> FfmpegReencode(const fs::path& source, const fs::path& output) {
  return {"ffmpeg",    "-nostdin", "-y",  "-i",           source.string(), "-c:v", "libx264", "-preset",  "medium",
          "-b:v",      "1024k",    "-g",  "30",           "-keyint_min",   "15",   "-s",      "1280x720", "-c:a",
          "libvorbis", "-b:a",     "96k", output.string()};
}

// ffmpeg's two passes as one shell command: the first without audio into the null muxer.
std::vector<std::string> FfmpegTwoPass(const fs::path& source, const fs::path& out) {
  const std::string video = "ffmpeg -nostdin -y -loglevel error -i '" + source.string() +
                            "' -c:v libx264 -preset medium -b:v 1024k -g 30 -keyint_min 15 -s 1280x720 "
                            "-passlogfile '" +
                            (out / "ffmpeg2pass").string() + "'";
  return {"sh", "-c",
          video + " -pass 1 -an -f null /dev/null && " + video + " -pass 2 -c:a libvorbis -b:a 96k '" +
              (out / "ffmpeg.mkv").string() + "'"};
}

// One re-encode job: the tool with extra arguments against ffmpeg's command, ratios printed.
int CompareReencode(const std::string& what, const std::string& env, const std::string& tool, const fs::path& out,
                    const fs::path& source, const std::vector<std::string>& extra,
                    const std::vector<std::string>& ffmpeg, int rounds, double cpuGoal, double memoryGoal) {
  std::printf("\n%s: %s\n", what.c_str(), source.filename().c_str());
  std::vector<std::string> ours = {"env", env, tool};
  ours.insert(ours.end(), extra.begin(), extra.end());
  ours.insert(ours.end(), {"-o", out.string(), source.string()});
  const std::vector<Measured> m =
      bench::CompareInRounds({{"orx-transcode", ours}, {"ffmpeg", ffmpeg}}, rounds, out.string());
  bench::ReportRatios(what + " orx/ffmpeg", m[0], m[1], 0.95, cpuGoal, memoryGoal);
  return m[0].status != 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result as soon as it is measured
  std::set<std::string> jobs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a != "startup" && a != "reencode" && a != "reencode720" && a != "twopass" && a != "remux") {
      std::fprintf(stderr, "usage: bench_transcode_run [startup] [reencode] [reencode720] [twopass] [remux]\n");
      return 2;
    }
    jobs.insert(a);
  }
  if (jobs.empty()) jobs = {"startup", "reencode", "reencode720", "twopass", "remux"};
  const int rounds = bench::Rounds(3);

  const bench::RunFolders folders = bench::MakeRunFolders("orx-transcode-bench", ORX_BIN_DIR);
  const fs::path &dir = folders.dir, &config = folders.config, &out = folders.out;
  const std::string& tool = folders.tool;
  const fs::path clip = dir / "clip_720p_h264_aac_1.5s.mp4";
  const fs::path source = dir / "source_1080p_h264_aac_30s.mp4";
  const fs::path source720 = dir / "source_720p_h264_aac_30s.mp4";
  const fs::path large = dir / "large_1080p_h264_aac_1200s.mp4";
  std::printf("making sources in %s ...\n", dir.c_str());
  if (!bench::MakeClip(clip, "1280x720", "1.5", "3500k") || !bench::MakeClip(source, "1920x1080", "30", "4500k") ||
      !bench::MakeClip(source720, "1280x720", "30", "3500k") ||
      (jobs.count("remux") &&
       !bench::MakeWithFfmpeg(large, {"-stream_loop", "39", "-i", source.string(), "-c", "copy"}))) {
    std::fprintf(stderr, "cannot make the sources with ffmpeg\n");
    return 1;
  }
  const std::string env = "XDG_CONFIG_HOME=" + config.string();
  // The first run registers the program folder's components into the new store; the
  // comparisons measure the runs after it, as a script running the tool file after file sees.
  bench::Report("orx-transcode, no task, first run", bench::RunWhole({"env", env, tool, "--list"}));
  bench::Report("orx-transcode, no task", bench::RunWhole({"env", env, tool, "--list"}));

  int failures = 0;
  if (jobs.count("startup")) {
    std::printf("\nstart-up: %s\n", clip.filename().c_str());
    const std::vector<Measured> m =
        bench::CompareInRounds({{"orx-transcode", {"env", env, tool, "-o", out.string(), clip.string()}},
                                {"ffmpeg", FfmpegReencode(clip, out / "ffmpeg.mkv")}},
                               3 * rounds, out.string());
    bench::ReportRatios("start-up orx/ffmpeg", m[0], m[1], 1.0);
    failures += m[0].status != 0;
  }
  if (jobs.count("reencode"))
    failures += CompareReencode("re-encode", env, tool, out, source, {}, FfmpegReencode(source, out / "ffmpeg.mkv"),
                                rounds, 1.0, 1.0);
  if (jobs.count("reencode720"))
    failures += CompareReencode("re-encode 720p", env, tool, out, source720, {},
                                FfmpegReencode(source720, out / "ffmpeg.mkv"), rounds, 1.0, 1.0);
  if (jobs.count("twopass"))
    failures +=
        CompareReencode("two-pass", env, tool, out, source, {"--two-pass"}, FfmpegTwoPass(source, out), rounds, 0, 0);
  if (jobs.count("remux")) {
    std::printf("\nremux: %s\n", large.filename().c_str());
    const std::vector<Measured> m = bench::CompareInRounds(
        {{"orx-transcode --remux", {"env", env, tool, "--remux", "-o", out.string(), large.string()}},
         {"ffmpeg -c copy",
          {"ffmpeg", "-nostdin", "-y", "-i", large.string(), "-c", "copy", (out / "ffmpeg_copy.mkv").string()}},
         {"cp", {"cp", large.string(), (out / "copy.mp4").string()}}},
        rounds, out.string());
    bench::ReportRatios("remux orx/ffmpeg -c copy", m[0], m[1], 0.5);
    std::printf("remux orx/cp: wall %.3f\n", m[0].seconds / m[2].seconds);
    failures += m[0].status != 0;
  }
  return failures == 0 ? 0 : 1;
}
