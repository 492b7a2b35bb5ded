// orx-transcode's parts in-process: the command line with its values and limits, the task
// options on probed records, the progress lines, and whole runs through the scheduler with
// scripted transcoders (exit status, result lines, the task log and list, an interrupt).
#include "tests/support/TempFolder.h"
#include "tests/tools/orx-transcode/InProcessRun.h"
#include "tools/orx-transcode/CommandLine.h"
#include "tools/orx-transcode/ConsoleView.h"
#include "tools/orx-transcode/TaskOptions.h"
#include "tools/orx-transcode/ToolModes.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/TaskListFile.h"
#include "transcoder/workers/JobPlan.h"
#include "transcoder/workers/WorkerProtocol.h"

#include "platform/kernel/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

std::string Fixture(const std::string& name) { return ORX_FIXTURES_DIR "/" + name; }

TEST(OrxTranscodeCommandLine, ValuesAreCheckedAndStored) {
  TempFolder folder;
  folder.Write("logo.png", "x");
  const ToolOptions o = Parse({"-o",
                               folder.Utf8(),
                               "--encoder=vp8",
                               "--speed",
                               "2",
                               "--quality",
                               "1",
                               "--bitrate",
                               "0",
                               "--keyint=45",
                               "--crop",
                               "16,0,32,8",
                               "--audio-stream",
                               "1",
                               "--audio-bitrate",
                               "4000",
                               "--remux",
                               "--logo",
                               folder.Utf8() + "/logo.png",
                               "--logo-pos",
                               "10,20",
                               "--declaration",
                               "样片",
                               "--declaration-pos=3,4",
                               "--no-scroll",
                               "--subtitle-stream",
                               "0",
                               "a.mkv",
                               "--",
                               "-b.mkv"});
  ASSERT_EQ("", o.error);
  EXPECT_EQ(ToolMode::Run, o.mode);
  EXPECT_EQ(folder.Wide(), *o.task.outputDir);
  EXPECT_EQ(EncoderVP8, *o.task.encoder);
  EXPECT_EQ(2, *o.task.speed);
  EXPECT_EQ(1, *o.task.quality);
  EXPECT_EQ(0, *o.task.bitrateKbps);  // clamped when applied
  EXPECT_EQ(45, *o.task.keyFrameInterval);
  EXPECT_EQ(16, o.task.crop->left);
  EXPECT_EQ(8, o.task.crop->bottom);
  EXPECT_EQ(4000, *o.task.audioBitrateKbps);
  EXPECT_TRUE(o.task.remux);
  EXPECT_EQ(folder.Wide("logo.png"), *o.task.logoFile);
  EXPECT_EQ(20, o.task.logoPosition->y);
  EXPECT_EQ(u"样片", *o.task.declarationText);
  EXPECT_EQ(3, o.task.declarationPosition->x);
  EXPECT_TRUE(o.task.noScroll);
  EXPECT_EQ((std::vector<std::string>{"a.mkv", "-b.mkv"}), o.sources);

  EXPECT_EQ("", Parse({"--list"}).error);  // the list's waiting tasks, no new source
  EXPECT_EQ(1, Parse({"x"}).jobs);
  EXPECT_EQ(kAutoJobs, Parse({"--jobs", "auto", "x"}).jobs);
  EXPECT_EQ(64, Parse({"-j", "64", "x"}).jobs);
  EXPECT_EQ(ToolMode::Worker, Parse({"--worker"}).mode);
}

TEST(OrxTranscodeCommandLine, WrongValuesAreUsageErrors) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"--probe"},
      {"--frobnicate", "x"},
      {"--probe", "--queue", "x"},
      {"--encoder", "h265", "x"},
      {"--speed", "11", "x"},
      {"--speed", "-1", "x"},
      {"--quality", "3", "x"},
      {"--bitrate", "fast", "x"},
      {"--bitrate", "99999999999", "x"},
      {"--crop", "1,2,3", "x"},
      {"--crop", "1,2,3,4,5", "x"},
      {"--crop", "1,-2,3,4", "x"},
      {"--logo-pos", "5", "x"},
      {"--logo", "/no/such/logo.png", "x"},
      {"--subtitle", "/", "x"},
      {"-o", "/no/such/folder", "x"},
      {"--declaration", "", "x"},
      {"--speed"},
      {"--probe", "--remux", "x"},
      {"--jobs", "0", "x"},
      {"--jobs", "65", "x"},
      {"-j", "two", "x"},
      {"--queue", "-j", "2", "x"},
      {"--worker", "x"},
      {"--worker", "--jobs", "2"},
      {"--queue", "--list", "x"},
  };
  for (const std::vector<std::string>& args : wrong) {
    const ToolOptions o = Parse(args);
    EXPECT_NE("", o.error) << (args.empty() ? "(none)" : args[0] + " " + (args.size() > 1 ? args[1] : ""));
  }
  TaskOptions vp8;
  vp8.encoder = EncoderVP8;
  vp8.speed = 3;
  EXPECT_NE("", CheckOptionsForEncoder(vp8, EncoderH264));
  vp8.speed = 2;
  vp8.twoPass = true;
  EXPECT_NE("", CheckOptionsForEncoder(vp8, EncoderH264));
  TaskOptions h264;
  h264.speed = 10;
  h264.twoPass = true;
  EXPECT_EQ("", CheckOptionsForEncoder(h264, EncoderH264));
  EXPECT_NE("", CheckOptionsForEncoder(h264, EncoderVP8));  // the stored default is VP8
}

// A probed 1920x1080 H.264 record with two audio streams and one subtitle stream.
DSTranscodeConfig ProbedTask() {
  DSTranscodeConfig t;
  t.srcPath = u"/in/film.mp4";
  t.dstPath = u"/in/film.orx";
  t.state = TaskWaiting;
  t.losslessMode = LosslessPossible;
  t.videoEncoder = EncoderH264;
  t.videoParams = MakeVideoParams(EncoderH264);
  t.srcWidth = 1920;
  t.srcHeight = 1080;
  t.maxQualityLevel = 1;
  t.videoParams->width = 1280;
  t.videoParams->height = 720;
  t.videoParams->bitrateKbps = 1024;
  t.videoParams->qualityLevel = 1;
  t.flags = FlagAudioReencode;
  t.audioStreams.push_back({1, 128, 48000, u"a", u"AAC"});
  t.audioStreams.push_back({2, 0, 0, u"b", u"AC-3"});
  t.audioOut = std::make_unique<MediaStreamInfo>(t.audioStreams[0]);
  t.audioOut->bitrateKbps = 96;
  t.subtitleStreams.push_back({3, u"s", u"UTF-8"});
  return t;
}

TEST(OrxTranscodeTaskOptions, BeforeProbe) {
  DSTranscodeConfig t = ProbedTask();
  TaskOptions o;
  o.outputDir = u"/out";
  o.remux = true;
  o.encoder = EncoderVP8;
  o.keyFrameInterval = 45;
  o.declarationText = u"样片";
  o.noScroll = true;
  t.declaration.scroll = 1;
  ApplyBeforeProbe(t, o);
  EXPECT_EQ(u"/out/film.orx", t.dstPath);
  EXPECT_EQ(LosslessChosen, t.losslessMode);
  ASSERT_EQ(EncoderVP8, t.videoEncoder);
  EXPECT_EQ(1280, t.videoParams->width);  // the switch keeps size, bit rate and level
  EXPECT_EQ(1024, t.videoParams->bitrateKbps);
  EXPECT_EQ(1, t.videoParams->speed);
  EXPECT_EQ(30, t.videoParams->keyFrameInterval);  // VP8's maximum
  EXPECT_EQ(u"样片", t.declaration.text);
  EXPECT_EQ(0, t.declaration.scroll);

  DSTranscodeConfig h = ProbedTask();
  h.losslessMode = LosslessImpossible;
  TaskOptions ho;
  ho.remux = true;  // not a candidate: stays a re-encode
  ho.speed = 8;
  ho.twoPass = true;
  ho.keyFrameInterval = 0;
  ApplyBeforeProbe(h, ho);
  EXPECT_EQ(LosslessImpossible, h.losslessMode);
  EXPECT_EQ(8, h.videoParams->speed);
  EXPECT_EQ(1, h.videoParams->twoPass);
  EXPECT_EQ(1, h.videoParams->keyFrameInterval);
}

TEST(OrxTranscodeTaskOptions, AfterProbe) {
  DSTranscodeConfig t = ProbedTask();
  TaskOptions o;
  o.quality = 2;  // above the source's level 1
  o.crop = RECT{1000, 8, 1000, 8};
  o.audioStream = 1;
  o.subtitleStream = 0;
  o.logoPosition = OverlayPosition{5000, 10};
  t.logo.x = 5000;
  t.logo.y = 10;
  std::vector<std::string> warnings = ApplyAfterProbe(t, o);
  EXPECT_EQ(2u, warnings.size());  // the quality and the crop
  EXPECT_EQ(1, t.videoParams->qualityLevel);
  EXPECT_EQ(720, t.videoParams->height);
  EXPECT_EQ(1024, t.videoParams->bitrateKbps);
  EXPECT_TRUE(t.flags & FlagCrop);
  EXPECT_EQ(248, t.cropRect.left);  // 1280 - 1000 - 32
  EXPECT_EQ(1000, t.cropRect.right);
  EXPECT_EQ(8, t.cropRect.top);
  EXPECT_EQ(1, t.audioStreamIndex);
  EXPECT_EQ(u"AC-3", t.audioOut->codec);
  EXPECT_EQ(96, t.audioOut->bitrateKbps);  // the stream's 0 kbit/s keeps the previous rate
  EXPECT_EQ(48000, t.audioOut->sampleRate);
  EXPECT_EQ(0, t.subtitleStreamIndex);
  EXPECT_EQ(32, t.logo.x);  // 1280 - 1000 - 248
  EXPECT_EQ(10, t.logo.y);

  DSTranscodeConfig u = ProbedTask();
  TaskOptions uo;
  uo.quality = 0;
  uo.bitrateKbps = 0;
  uo.audioStream = 5;
  uo.audioBitrateKbps = 4000;
  uo.subtitleStream = 1;
  warnings = ApplyAfterProbe(u, uo);
  EXPECT_EQ(2u, warnings.size());  // the audio and subtitle streams that do not exist
  EXPECT_EQ(864, u.videoParams->width);
  EXPECT_EQ(1, u.videoParams->bitrateKbps);  // 0 becomes 1, after the level's 800
  EXPECT_EQ(0, u.audioStreamIndex);
  EXPECT_EQ(2048, u.audioOut->bitrateKbps);  // the level's 48, then the clamped 4000
}

TEST(OrxTranscodeProgress, LinesSayWhatIsKnown) {
  EXPECT_EQ("  0%", ProgressText({0, 0.0, 0.0, 600, 25}));
  EXPECT_EQ(" 25%  75.0 fps  3.00x  ETA 0:02:30", ProgressText({25, 50.0, 150.0, 600, 25}));
  EXPECT_EQ(" 50%  2.00x  ETA 1:00:00", ProgressText({50, 3600.0, 7200.0, 14400, 0}));
  EXPECT_EQ("100%  1.00x", ProgressText({100, 10.0, 10.0, 10, 0}));
}

// On a terminal the task's line is rewritten in place and ends with its result; elsewhere a
// line per new percent, then the result.
TEST(OrxTranscodeProgress, TerminalAndPlainLines) {
  DSTranscodeConfig task;
  task.srcPath = u"/in/a.mkv";
  task.dstPath = u"/out/a.orx";
  for (bool terminal : {true, false}) {
    FILE* out = std::tmpfile();
    ConsoleView view(out, terminal, 1);
    view.ShowProgress(task, 0);
    view.ShowProgress(task, 40);
    view.ShowProgress(task, 40);
    task.state = TaskFailed;
    task.errorText = u"目标文件写入错误";
    view.RefreshRow(task);
    view.RefreshRow(task);  // a second refresh repeats nothing
    const std::string text = ReadBack(out);
    if (terminal) {
      EXPECT_EQ(
          "\r\x1b[J[1/1] a.mkv    0%\r\x1b[J[1/1] a.mkv   40%\r\x1b[J[1/1] a.mkv   40%"
          "\r\x1b[J[1/1] a.mkv  失败: 目标文件写入错误\n",
          text);
    } else {
      EXPECT_EQ("[1/1] a.mkv    0%\n[1/1] a.mkv   40%\n[1/1] a.mkv  失败: 目标文件写入错误\n", text);
    }
    task.state = TaskWaiting;
  }
}

// A running line on a terminal never reaches the last column (a wrapped line breaks the
// redraw in place): the name is shortened first, between characters (Chinese characters
// take two columns), so the percent stays in view; only a terminal too narrow even for
// that cuts the line itself. The width is asked at every redraw.
TEST(OrxTranscodeProgress, RunningLinesFitTheTerminal) {
  struct Case {
    int columns;
    std::u16string source;
    std::string line;  // as drawn for 40 %
  } cases[] = {
      {80, u"/in/a.mkv", "[1/1] a.mkv   40%"},
      {0, u"/in/a-rather-long-name-of-a-video-file.mkv", "[1/1] a-rather-long-name-of-a-video-file.mkv   40%"},
      {31, u"/in/a-rather-long-name-of-a-video-file.mkv", "[1/1] a-rather-long-n...   40%"},
      {31, u"/in/中文名字的视频文件很长.mp4", "[1/1] 中文名字的视频...   40%"},
      {32, u"/in/中文名字的视频文件很长.mp4", "[1/1] 中文名字的视频文...   40%"},
      {12, u"/in/a-rather-long-name.mkv", "[1/1] a-rat"},
  };
  for (const Case& c : cases) {
    DSTranscodeConfig task;
    task.srcPath = c.source;
    FILE* out = std::tmpfile();
    ConsoleView view(out, true, 1, [&] { return c.columns; });
    view.ShowProgress(task, 40);
    EXPECT_EQ("\r\x1b[J" + c.line, ReadBack(out)) << c.columns;
  }
  // A window made narrower while the task runs: the next redraw follows it.
  DSTranscodeConfig task;
  task.srcPath = u"/in/a-rather-long-name-of-a-video-file.mkv";
  int columns = 80;
  FILE* out = std::tmpfile();
  ConsoleView view(out, true, 1, [&] { return columns; });
  view.ShowProgress(task, 10);
  columns = 31;
  view.ShowProgress(task, 20);
  EXPECT_EQ(
      "\r\x1b[J[1/1] a-rather-long-name-of-a-video-file.mkv   10%"
      "\r\x1b[J[1/1] a-rather-long-n...   20%",
      ReadBack(out));
}

// Several tasks at once: on a terminal the running tasks form a block that is redrawn in
// place (the cursor goes back up over it), a result goes above the block and stays; plain
// output appends each task's lines. The summary counts the results.
TEST(OrxTranscodeProgress, SeveralRunningTasks) {
  DSTranscodeConfig a, b, c;
  a.srcPath = u"/in/a.mkv";
  b.srcPath = u"/in/b.mkv";
  c.srcPath = u"/in/c.mkv";
  b.dstPath = u"/out/b.orx";
  for (bool terminal : {true, false}) {
    FILE* out = std::tmpfile();
    ConsoleView view(out, terminal, 3);
    view.ShowProgress(a, 0);
    view.ShowProgress(b, 0);
    view.ShowProgress(a, 10);
    b.state = TaskDone;
    view.RefreshRow(b);
    view.ShowProgress(c, 0);
    c.state = TaskFailed;
    c.errorText = u"未知错误";
    view.RefreshRow(c);
    view.SetRowStatus(a, u"");
    const std::string summary = view.Summary();
    view.PrintSummary();
    const std::string text = ReadBack(out);
    EXPECT_EQ(0u, summary.find("完成 1  失败 1  停止 1  用时 0:00:0")) << summary;
    if (terminal) {
      EXPECT_EQ(
          "\r\x1b[J[1/3] a.mkv    0%"
          "\r\x1b[J[1/3] a.mkv    0%\n[2/3] b.mkv    0%"
          "\x1b[1A\r\x1b[J[1/3] a.mkv   10%\n[2/3] b.mkv    0%"
          "\x1b[1A\r\x1b[J[2/3] b.mkv  完成 -> /out/b.orx (0:00:00)\n[1/3] a.mkv   10%"
          "\r\x1b[J[1/3] a.mkv   10%\n[3/3] c.mkv    0%"
          "\x1b[1A\r\x1b[J[3/3] c.mkv  失败: 未知错误\n[1/3] a.mkv   10%"
          "\r\x1b[J[1/3] a.mkv  停止\n" +
              summary + "\n",
          text);
    } else {
      EXPECT_EQ(
          "[1/3] a.mkv    0%\n[2/3] b.mkv    0%\n[1/3] a.mkv   10%\n[2/3] b.mkv  完成 -> /out/b.orx (0:00:00)\n"
          "[3/3] c.mkv    0%\n[3/3] c.mkv  失败: 未知错误\n[1/3] a.mkv  停止\n" +
              summary + "\n",
          text);
    }
    b.state = c.state = TaskWaiting;
  }
}

// How many tasks run at once and with how many threads: --jobs as given (never more than
// the tasks), or with auto as many as the task mix fits into the CPUs.
TEST(OrxTranscodeJobPlan, JobsAndThreads) {
  const int h264 = CpusPerTask(EncoderH264, false), vp8 = CpusPerTask(EncoderVP8, false);
  EXPECT_EQ(CpusPerTask(EncoderH264, true), CpusPerTask(EncoderVP8, true));  // a remux encodes nothing
  struct Case {
    int requested, cpus;
    std::vector<int> tasks;
    int jobs, threads;
  };
  const std::vector<Case> cases = {
      {1, 8, {h264, h264}, 1, 8},                  // the default: one after another, all CPUs
      {4, 8, {h264, h264}, 2, 4},                  // never more at once than there are tasks
      {3, 8, {h264, h264, h264, h264}, 3, 2},      // 8 / 3 rounded down
      {64, 2, std::vector<int>(64, h264), 64, 1},  // at least one thread each
      {kAutoJobs, 8, std::vector<int>(8, h264), 4, 2},
      {kAutoJobs, 8, std::vector<int>(8, vp8), 4, 2},
      {kAutoJobs, 2, std::vector<int>(8, h264), 1, 2},  // taskset -c 0,1
      {kAutoJobs, 16, {h264}, 1, 16},
      {kAutoJobs, 7, std::vector<int>(8, h264), 3, 2},  // 7 / 2 rounded down
      {kAutoJobs, 6, {h264, vp8, vp8, vp8}, 3, 2},      // 6 CPUs / 2 per task
      {kAutoJobs, 1, {}, 1, 1},
  };
  for (const Case& c : cases) {
    const JobPlan plan = PlanJobs(c.requested, c.cpus, c.tasks);
    EXPECT_EQ(c.jobs, plan.jobs) << c.requested << " on " << c.cpus << " CPUs, " << c.tasks.size() << " tasks";
    EXPECT_EQ(c.threads, plan.threads) << c.requested << " on " << c.cpus << " CPUs, " << c.tasks.size() << " tasks";
  }
}

// The worker's answers and the task request survive the line protocol whatever the texts
// hold (spaces, line breaks, '%', Chinese); damaged lines are refused, not half read.
TEST(OrxTranscodeWorkerProtocol, LinesRoundTrip) {
  WorkerAnswer a;
  a.result = true;
  a.state = TaskFailed;
  a.percent = 42;
  a.progress = {123456789012LL, 29.97};
  a.dstPath = u"/out/a b%20\n片.orx";
  a.errorText = u"未知错误（工作进程被信号 9 (SIGKILL) 终止）";
  a.claimed = NativeToWide("/out/a b%20\n片 caf\xe9(1).orx");
  const std::string line = EncodeAnswer(a);
  EXPECT_EQ(std::string::npos, line.find('\n'));
  const std::optional<WorkerAnswer> back = DecodeAnswer(line);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->result);
  EXPECT_EQ(TaskFailed, back->state);
  EXPECT_EQ(42, back->percent);
  EXPECT_EQ(123456789012LL, back->progress.mediaTime);
  EXPECT_DOUBLE_EQ(29.97, back->progress.frameRate);
  EXPECT_EQ(a.dstPath, back->dstPath);
  EXPECT_EQ(a.errorText, back->errorText);
  EXPECT_EQ(a.claimed, back->claimed);
  EXPECT_EQ(u"", UnescapeField("="));
  ASSERT_TRUE(DecodeAnswer("ok 1 5 0 0 0 =a = ="));
  EXPECT_EQ(u"", DecodeAnswer("ok 1 5 0 0 0 =a = =")->claimed);
  for (const std::string& damaged :
       {std::string("ok 1 5 0 0 0 =a ="), std::string("no 1 5 0 0 0 =a = ="), std::string("ok 1 5 0 0 0 =%4 = ="),
        std::string("ok 1 5 0 0 0 a = ="), std::string("ok 1 5 0 0 0 =a = =%zz")})
    EXPECT_FALSE(DecodeAnswer(damaged)) << damaged;
  // The claim notice names the claimed output; answers and damaged notices are not ones.
  EXPECT_EQ(a.claimed, DecodeClaimNotice(EncodeClaimNotice(a.claimed)));
  for (const std::string& other : {line, std::string("claim ="), std::string("claim =%4"), std::string("claim x")})
    EXPECT_FALSE(DecodeClaimNotice(other)) << other;

  DSTranscodeConfig task;
  task.srcPath = u"/in/a b.mkv";
  task.dstPath = NativeToWide("/out/a b caf\xe9.orx");  // a name that is not UTF-8 keeps its bytes
  task.state = TaskWaiting;
  task.videoEncoder = EncoderVP8;
  const std::optional<TaskRequest> request = DecodeTaskRequest(EncodeTaskRequest(task, 3));
  ASSERT_TRUE(request);
  EXPECT_EQ(3, request->threads);
  EXPECT_EQ(task.srcPath, request->task->srcPath);
  EXPECT_EQ(task.dstPath, request->task->dstPath);
  EXPECT_EQ(EncoderVP8, request->task->videoEncoder);
  EXPECT_FALSE(DecodeTaskRequest("task 3 0g"));
  EXPECT_FALSE(DecodeTaskRequest("task 0 00"));
}

// Whole runs on generated clips with scripted transcoders; the settings store and the
// program folder are temporary.
class OrxTranscodeRunTest : public InProcessRun {
 protected:
  OrxTranscodeRunTest() {
    engine_.onCreate = [this] {
      if (finishAtFirstPoll_) engine_.last->reportState = TaskDone;
      engine_.last->reportPercent = 50;
      if (onCreate_) onCreate_();
    };
  }
  int Run(std::vector<std::string> args) {
    const ToolOptions options = Parse(std::move(args));
    EXPECT_EQ("", options.error);
    return RunParsed(options);
  }
  bool Printed(const std::string& part) const { return output_.find(part) != std::string::npos; }

  bool finishAtFirstPoll_ = true;
  std::function<void()> onCreate_;
};

TEST_F(OrxTranscodeRunTest, AFailedProbeFailsTheRunAfterTheOthersRan) {
  const int status = Run({"-o", out_.Utf8(), Fixture("rm_rv10_ac3_352x288.rm"), Fixture("mp4_h264_aac_1280x720.mp4")});
  EXPECT_EQ(kExitFailed, status);
  EXPECT_EQ(1, engine_.created);  // the clip below 480 lines never got a transcoder
  EXPECT_EQ(std::vector<std::u16string>{Utf8ToWide(Fixture("mp4_h264_aac_1280x720.mp4"))}, engine_.sources);
  EXPECT_TRUE(Printed("[1/2] rm_rv10_ac3_352x288.rm  失败: 源文件不够清晰\n")) << output_;
  EXPECT_TRUE(Printed("[2/2] mp4_h264_aac_1280x720.mp4    0%\n")) << output_;
  EXPECT_TRUE(Printed("[2/2] mp4_h264_aac_1280x720.mp4  完成 -> " + out_.Utf8() + "/mp4_h264_aac_1280x720.orx"))
      << output_;
  const std::vector<uint8_t> log = program_.Read("ORXLOG.txt");
  EXPECT_GT(log.size(), 100u);
  EXPECT_FALSE(std::filesystem::exists(program_.Path() / "OrxTranscoder.lst"));  // only --list keeps a list
}

TEST_F(OrxTranscodeRunTest, ListRunAddsRunsAndSaves) {
  const int status =
      Run({"--list", "-o", out_.Utf8(), "--encoder", "vp8", Fixture("mkv_mpeg4_2audio_srt_720x576.mkv")});
  EXPECT_EQ(kExitOk, status);
  TaskList saved;
  ASSERT_TRUE(LoadTaskList(program_.Wide(), saved));
  ASSERT_EQ(1u, saved.size());
  EXPECT_EQ(TaskDone, saved[0].state);
  EXPECT_EQ(EncoderVP8, saved[0].videoEncoder);
  EXPECT_EQ(720, saved[0].videoParams->width);  // probing filled the VP8 form
}

// --progress json with --jobs: both tasks run at once through their own schedulers, and
// each task's lines carry its own number, percent and final state.
TEST_F(OrxTranscodeRunTest, JsonProgressFollowsTasksRunningAtOnce) {
  finishAtFirstPoll_ = false;
  std::vector<FakeTranscoder*> running;
  onCreate_ = [&] {
    running.push_back(engine_.last);
    if (running.size() == 2)
      for (FakeTranscoder* t : running) t->reportState = TaskDone;
  };
  const std::string a = Fixture("mkv_mpeg4_2audio_srt_720x576.mkv"), b = Fixture("mp4_h264_aac_1280x720.mp4");
  EXPECT_EQ(kExitOk, Run({"--jobs", "2", "--progress", "json", "-o", out_.Utf8(), a, b}));
  EXPECT_EQ(2, engine_.maxLive);
  EXPECT_FALSE(Printed("at once")) << output_;  // standard output holds JSON lines only
  std::map<std::string, std::string> finalOf;   // source -> its "task" number and state
  std::istringstream lines(output_);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(0u, line.find("{\"task\":")) << line;
    if (line.find("\"state\":\"done\"") == std::string::npos) continue;
    const std::string source = line.substr(line.find("\"source\":\"") + 10);
    finalOf[source.substr(0, source.find('"'))] += line.substr(8, 1);
  }
  ASSERT_EQ(2u, finalOf.size()) << output_;
  EXPECT_NE(finalOf[a], finalOf[b]) << output_;  // "1" and "2", one done line each
  EXPECT_TRUE((finalOf[a] == "1" || finalOf[a] == "2") && (finalOf[b] == "1" || finalOf[b] == "2")) << output_;
}

// Ctrl-C stops the running task as "停止" does: its partial output is gone, the list keeps
// it waiting, and the status says interrupted.
TEST_F(OrxTranscodeRunTest, AnInterruptStopsTheRunningTask) {
  finishAtFirstPoll_ = false;
  onCreate_ = [] { std::raise(SIGINT); };
  const std::string clip = Fixture("mkv_mpeg4_2audio_srt_720x576.mkv");
  const int status = Run({"--list", "-o", out_.Utf8(), clip, Fixture("mp4_h264_aac_1280x720.mp4")});
  EXPECT_EQ(kExitInterrupted, status);
  EXPECT_EQ(1, engine_.created);
  EXPECT_EQ(0, engine_.live);
  EXPECT_TRUE(Printed("[1/2] mkv_mpeg4_2audio_srt_720x576.mkv  停止\n")) << output_;
  EXPECT_FALSE(std::filesystem::exists(out_.Path() / "mkv_mpeg4_2audio_srt_720x576.orx.!rx"));
  TaskList saved;
  ASSERT_TRUE(LoadTaskList(program_.Wide(), saved));
  ASSERT_EQ(2u, saved.size());
  EXPECT_EQ(TaskWaiting, saved[0].state);
  EXPECT_FALSE(IsTimeSet(saved[0].startTime));
  EXPECT_EQ(TaskNew, saved[1].state);
  // The default disposition is back: the handler was only there for the run.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(SIG_DFL, now.sa_handler);
}

}  // namespace
