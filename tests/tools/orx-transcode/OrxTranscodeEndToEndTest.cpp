// orx-transcode end to end: real sources through probing, the graph builders, the
// components, the mux and the scheduler. Each output is checked by orxinfo --verify and
// decoded after export (codec, picture size, frame count, audio); refused sources fail with
// their texts and leave no output; Ctrl-C stops a running task; the task log records it all.
//
// The tool runs from a program folder of its own (a copy of the executable beside links to
// everything else in build/bin), so that its task log and its registrations stay in the
// test's folders. These are short clips of the main container families; the matrix
// (OrxTranscodeMatrixTest, label e2e-matrix) adds every generated clip and the samples.
#include "tests/tools/orx-transcode/EndToEndHarness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace e2e;

// One source of each container family the builders route, each in its own run.
struct FamilyCase {
  const char* source;
  std::vector<std::string> options;
  Expected expected;
  const char* logLine;  // a line of the task description
};

// Test names show the source, not the bytes of the case.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.source; }

class ContainerFamily : public OrxTranscodeEndToEnd, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(ContainerFamily, OutputVerifiesAndDecodes) {
  const FamilyCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-o", out_.Utf8(), Fixture(c.source)});
  const orxtest::ProcessResult r = Run(args);
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_TRUE(Has(r.output, "[1/1] " + std::string(c.source) + "  完成 -> " + Output(c.source).string())) << r.output;
  ExpectOutput(Output(c.source), c.expected);
  EXPECT_TRUE(Has(Log(), "\r\n源文件:" + Fixture(c.source) + "\r\n")) << Log();
  EXPECT_TRUE(Has(Log(), c.logLine)) << Log();
  EXPECT_TRUE(Has(Log(), "\r\n转码结果:成功")) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ContainerFamily,
    ::testing::Values(FamilyCase{"mkv_mpeg4_2audio_srt_720x576.mkv",
                                 {},
                                 {"h264", 720, 576, 50, "vorbis"},
                                 "H264, 720*576[0,0,0,0], 800Kbps"},
                      FamilyCase{
                          "mp4_h264_aac_1280x720.mp4", {"--remux"}, {"h264", 1280, 720, 50, "aac"}, "\r\n无损转码\r\n"},
                      FamilyCase{"mov_h264_640x480_noaudio.mov", {}, {"h264", 640, 480, 50, ""}, "无音频, 0Hz, 0Kbps)"},
                      FamilyCase{"avi_mpeg4_mp3_640x480.avi",
                                 {"--encoder", "vp8"},
                                 {"vp8", 640, 480, 50, "vorbis"},
                                 "VP8, 640*480[0,0,0,0], 800Kbps;  ogg"},
                      FamilyCase{"ts_mpeg2_mp2_720x576.ts", {}, {"h264", 720, 576, 50, "vorbis"}, "H264, 720*576"},
                      FamilyCase{"ps_mpeg1_mp2_640x480.mpg", {}, {"h264", 640, 480, 50, "vorbis"}, "H264, 640*480"},
                      FamilyCase{"m2ts_h264_ac3_1920x1080.m2ts", {}, {"h264", 1920, 1080, 50, "vorbis"}, "2048Kbps"},
                      FamilyCase{"flv_h264_aac_640x480.flv", {}, {"h264", 640, 480, 50, "vorbis"}, "H264, 640*480"},
                      FamilyCase{"rm_rv10_ac3_640x480.rm", {}, {"h264", 640, 480, 50, "vorbis"}, "H264, 640*480"},
                      FamilyCase{"wmv_wmv2_wmav2_640x480.wmv", {}, {"h264", 640, 480, 50, "vorbis"}, "H264, 640*480"}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) {
      return std::string(fs::path(info.param.source).extension().string().substr(1));
    });

// The task options reach the task record and the output: overlays, crop, bit rate, key
// frames and the audio stream, as the task log describes the task and the output shows it.
TEST_F(OrxTranscodeEndToEnd, TaskOptionsReachTheOutput) {
  out_.Write("film.srt", "1\n00:00:00,000 --> 00:00:02,000\n字幕一行\n");
  ASSERT_EQ(0, orxtest::RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "color=c=red:s=64x32", "-frames:v", "1", (out_.Path() / "logo.png").string()})
                   .exitCode);
  const std::string source = "mkv_mpeg4_2audio_srt_720x576.mkv";
  const orxtest::ProcessResult r = Run({"-o",
                                        out_.Utf8(),
                                        "--subtitle",
                                        (out_.Path() / "film.srt").string(),
                                        "--logo",
                                        (out_.Path() / "logo.png").string(),
                                        "--logo-pos",
                                        "5000,8",
                                        "--declaration",
                                        "样片",
                                        "--no-scroll",
                                        "--crop",
                                        "16,16,16,16",
                                        "--bitrate",
                                        "600",
                                        "--keyint",
                                        "30",
                                        "--speed",
                                        "0",
                                        "--audio-stream",
                                        "1",
                                        "--audio-bitrate",
                                        "64",
                                        Fixture(source)});
  EXPECT_EQ(0, r.exitCode) << r.output;
  ExpectOutput(Output(source), {"h264", 720, 576, 50, "vorbis"});
  for (const std::string& line :
       {"\r\n字幕:" + (out_.Path() / "film.srt").string() + "\r\n",
        "\r\nLOGO:" + (out_.Path() / "logo.png").string() + "\r\n", std::string("\r\n声明:样片\r\n"),
        std::string("格式: ORX(H264, 720*576[16,16,16,16], 600Kbps;  ogg, 44100Hz, 64Kbps)"),
        std::string("AC-3, 44100Hz")})
    EXPECT_TRUE(Has(Log(), line)) << line << "\n" << Log();
}

// Sources probing refuses fail with their texts, the run goes on, and nothing is written.
TEST_F(OrxTranscodeEndToEnd, RefusedSourcesFailWithTheirTexts) {
  out_.Write("notes.mkv", "not a film\n");
  const orxtest::ProcessResult r = Run({"-o", out_.Utf8(), Fixture("rm_rv10_ac3_352x288.rm"),
                                        Fixture("flv_flv1_mp3_320x240.flv"), (out_.Path() / "notes.mkv").string()});
  EXPECT_EQ(1, r.exitCode) << r.output;
  EXPECT_TRUE(Has(r.output, "rm_rv10_ac3_352x288.rm  失败: 源文件不够清晰\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "flv_flv1_mp3_320x240.flv  失败: 源文件不够清晰\n")) << r.output;
  EXPECT_TRUE(Has(r.output, "notes.mkv  失败: 不支持源文件格式\n")) << r.output;
  for (const char* name : {"rm_rv10_ac3_352x288.orx", "flv_flv1_mp3_320x240.orx", "notes.orx", "notes.orx.!rx"})
    EXPECT_FALSE(fs::exists(out_.Path() / name)) << name;
  EXPECT_TRUE(Has(Log(), "转码结果:失败, 源文件不够清晰")) << Log();
}

// Ctrl-C during a re-encode: the task stops as "停止" stops it, nothing is left behind, the
// status says interrupted, and the diagnostics report no error: a stop is not a failure.
TEST_F(OrxTranscodeEndToEnd, InterruptStopsTheRunningTask) {
  const std::string capture = (out_.Path() / "stdout.txt").string();
  const std::string diagnostics = (out_.Path() / "stderr.txt").string();
  // The slowest H.264 speed in two passes keeps the 1080p clip busy for a while.
  const fs::path work = out_.Path() / "work";
  fs::create_directory(work);
  const pid_t pid = orxtest::SpawnProcess(
      {Tool(), "-v", "--speed", "10", "--two-pass", "-o", work.string(), Fixture("m2ts_h264_ac3_1920x1080.m2ts")},
      {"XDG_CONFIG_HOME=" + config_.Utf8()}, capture, diagnostics);
  ASSERT_GT(pid, 0);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto printed = [&] { return read(capture); };
  while (!Has(printed(), "0%") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(130, WEXITSTATUS(status)) << printed();
  EXPECT_TRUE(Has(printed(), "m2ts_h264_ac3_1920x1080.m2ts  停止\n")) << printed();
  EXPECT_TRUE(fs::is_empty(work)) << "left behind: " << fs::directory_iterator(work)->path();
  EXPECT_TRUE(Has(Log(), "任务被中止 ")) << Log();
  EXPECT_FALSE(Has(read(diagnostics), "] error: ")) << read(diagnostics);
}

}  // namespace
