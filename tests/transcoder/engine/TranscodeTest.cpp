// Whole tasks on real graphs: generated clips are probed as the program probes them, then
// re-encoded or remuxed by the transcoders through the registered component plugins. Every
// file produced passes orxinfo --verify, and its export decodes with ffprobe at the
// expected size and frame count.
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/LosslessTranscoder.h"
#include "transcoder/engine/LossyTranscoder.h"
#include "transcoder/engine/PinHelpers.h"
#include "transcoder/engine/PreviewBridge.h"

#include "tests/platform/dshow/filters/TestSurface.h"
#include "tests/support/DiagRecorder.h"
#include "tests/support/ProbeStreams.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/transcoder/engine/RegisteredComponents.h"

#include "platform/com/Com.h"
#include "platform/dshow/EventCodes.h"
#include "platform/registry/Registry.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/OverlayFileCheck.h"
#include "transcoder/tasks/SourceProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kFixtures = ORX_FIXTURES_DIR;
const std::string kOrxInfo = std::string(ORX_BIN_DIR) + "/orxinfo";

// A transcoder whose free-space reading can be injected.
template <class Transcoder>
class Injected : public Transcoder {
 public:
  using Transcoder::Transcoder;
  std::optional<int64_t> freeSpaceMB;
  std::optional<int64_t> GetFreeSpaceMB(const std::u16string& path) override {
    return freeSpaceMB ? freeSpaceMB : Transcoder::GetFreeSpaceMB(path);
  }
};

using StreamFacts = orxtest::ProbedStream;

// ffprobe's view of every stream of a file, frames counted by decoding.
std::vector<StreamFacts> Probe(const std::string& file) {
  std::string log;
  return orxtest::ProbeStreams(file, log);
}

class TranscodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    components_ = new RegisteredComponents;
    ASSERT_TRUE(components_->Registered());
  }
  static void TearDownTestSuite() { delete components_; }

  // A probed task of a fixture clip writing `output` in the test's folder, re-encoded
  // small to keep the run short.
  DSTranscodeConfig Task(const std::string& clip, const std::string& output, int encoder = EncoderH264) {
    DSTranscodeConfig task;
    task.InitForSource(Utf8ToWide((kFixtures / clip).string()));
    EXPECT_TRUE(ProbeTask(task)) << clip << ": " << WideToUtf8(task.errorText);
    task.dstPath = out_.Wide(output);
    task.videoEncoder = encoder;
    task.videoParams = MakeVideoParams(encoder);
    task.videoParams->width = 320;
    task.videoParams->height = 180;
    task.videoParams->bitrateKbps = 400;
    task.videoParams->speed = encoder == EncoderH264 ? 0 : 0;
    return task;
  }

  // Prepare, Run and poll until the task ends; the percents seen are kept.
  int32_t RunToEnd(BaseTranscoder& transcoder, std::vector<int32_t>* percents = nullptr) {
    if (!transcoder.Prepare()) {
      ADD_FAILURE() << "Prepare failed: " << Diagnostics();
      return transcoder.Task().state;
    }
    EXPECT_TRUE(transcoder.Run());
    int32_t state = TaskRunning, percent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (transcoder.GetStatus(state, percent) && percents) percents->push_back(percent);
      if (state == TaskDone || state == TaskFailed) return state;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the task did not end within 60 s";
    return state;
  }

  // orxinfo --verify and --export, then ffprobe of the export.
  std::vector<StreamFacts> Verify(const std::u16string& orxFile) {
    const std::string file = WideToUtf8(orxFile);
    auto verify = orxtest::RunProcess({kOrxInfo, "--verify", file});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    const std::string exported = file + ".mkv";
    auto exportRun = orxtest::RunProcess({kOrxInfo, "--export", exported, file});
    EXPECT_EQ(exportRun.exitCode, 0) << exportRun.output;
    return Probe(exported);
  }

  std::string Info(const std::u16string& orxFile) {
    return orxtest::RunProcess({kOrxInfo, WideToUtf8(orxFile)}).output;
  }

  bool Exists(const std::string& name) { return fs::exists(out_.Path() / name); }

  // The diagnostics lines of the test so far, for failure messages.
  std::string Diagnostics() const {
    std::string text;
    for (const DiagRecorder::Line& line : diagnostics_.Lines()) text += "\n  " + line.text;
    return text;
  }

  // How many pixels of the rectangle differ strongly between two 320 x 180 RGB frames (the
  // bytes are channel values 0..255, not the signed chars std::string holds).
  static int ChangedPixels(const std::string& a, const std::string& b, int left, int top, int right, int bottom) {
    int count = 0;
    auto at = [](const std::string& frame, size_t i) { return int(static_cast<unsigned char>(frame[i])); };
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        for (int c = 0; c < 3; ++c)
          if (const size_t i = size_t(y * 320 + x) * 3 + size_t(c); std::abs(at(a, i) - at(b, i)) > 96) {
            ++count;
            break;
          }
    return count;
  }

  // Frame 25 of a file as 8-bit RGB after the filter `scale`.
  static std::string Frame25(const std::string& file, const std::string& scale) {
    return orxtest::RunProcess({"ffmpeg", "-v", "quiet", "-i", file, "-vf", scale + ",select=eq(n\\,25)", "-frames:v",
                                "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
        .output;
  }

  static RegisteredComponents* components_;
  DiagRecorder diagnostics_{DiagSeverity::Warning};
  TempFolder out_;
};

RegisteredComponents* TranscodeTest::components_ = nullptr;

TEST_F(TranscodeTest, ReencodesAnMp4ToH264AndVorbis) {
  LossyTranscoder transcoder(Task("mp4_h264_aac_1280x720.mp4", "mp4.orx"));
  ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
  EXPECT_FALSE(Exists("mp4.orx.!rx"));
  auto streams = Verify(transcoder.Task().dstPath);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codec, "h264");
  EXPECT_EQ(streams[0].width, 320);
  EXPECT_EQ(streams[0].height, 180);
  EXPECT_EQ(streams[0].frames, 50);
  EXPECT_EQ(streams[1].codec, "vorbis");
  EXPECT_EQ(streams[1].sampleRate, 48000);
  const std::string info = Info(transcoder.Task().dstPath);
  EXPECT_NE(info.find("codec \"H264\""), std::string::npos) << info;
  EXPECT_NE(info.find("codec \"VORBIS\""), std::string::npos) << info;
}

// The chosen audio track is the one encoded, and the chosen built-in subtitle stream is
// drawn into the picture: against a run whose subtitle index the source does not have
// (which draws none), the subtitle's area changes and the rest of the picture does not:
// about 185 pixels of the lower area change and none of the upper half, whatever the
// number of processors (the encoder's threads).
TEST_F(TranscodeTest, ReencodesTheChosenAudioAndSubtitleStreamsOfAnMkv) {
  std::map<int, std::string> frames;
  for (int subtitleIndex : {5, 0}) {
    SCOPED_TRACE(subtitleIndex);
    DSTranscodeConfig task = Task("mkv_mpeg4_2audio_srt_720x576.mkv", "mkv" + std::to_string(subtitleIndex) + ".orx");
    task.audioStreamIndex = 1;  // the 44.1 kHz AC-3 track
    task.subtitleStreamIndex = subtitleIndex;
    LossyTranscoder transcoder(task);
    ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
    ASSERT_EQ(transcoder.Task().audioStreams.size(), 2u);
    EXPECT_EQ(transcoder.Task().audioStreamIndex, 1);
    ASSERT_EQ(transcoder.Task().subtitleStreams.size(), 1u);
    EXPECT_EQ(transcoder.Builder()->SubtitleFilter() != nullptr, subtitleIndex == 0);
    auto streams = Verify(transcoder.Task().dstPath);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].frames, 50);
    EXPECT_EQ(streams[1].codec, "vorbis");
    EXPECT_EQ(streams[1].sampleRate, 44100);  // the chosen track, not the first (48 kHz)
    frames[subtitleIndex] = Frame25(WideToUtf8(transcoder.Task().dstPath) + ".mkv", "null");
    ASSERT_EQ(frames[subtitleIndex].size(), 320u * 180 * 3);
  }
  const int bottom = ChangedPixels(frames[0], frames[5], 40, 120, 280, 180);
  const int top = ChangedPixels(frames[0], frames[5], 0, 0, 320, 90);
  EXPECT_GT(bottom, 100) << "top " << top;
  EXPECT_LT(top, 20) << "bottom " << bottom;
}

TEST_F(TranscodeTest, ASourceWithoutAudioGivesAFileWithoutAudio) {
  LossyTranscoder transcoder(Task("mov_h264_640x480_noaudio.mov", "silent.orx"));
  ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
  EXPECT_TRUE(transcoder.Task().audioStreams.empty());
  auto streams = Verify(transcoder.Task().dstPath);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].frames, 50);
  EXPECT_EQ(Info(transcoder.Task().dstPath).find("VORBIS"), std::string::npos);
}

// The MPEG splitter offers one audio pin and switches its streams: the chosen stream is
// switched on through IAMStreamSelect.
TEST_F(TranscodeTest, AnMpegTsAudioStreamIsChosenThroughStreamSelection) {
  const std::string ts = (out_.Path() / "two_audio.ts").string();
  ASSERT_EQ(orxtest::RunProcess({"ffmpeg",
                                 "-v",
                                 "error",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc2=size=720x576:rate=25:duration=2",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=2",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=880:sample_rate=44100:duration=2",
                                 "-map",
                                 "0:v",
                                 "-map",
                                 "1:a",
                                 "-map",
                                 "2:a",
                                 "-c:v",
                                 "mpeg2video",
                                 "-b:v",
                                 "2000k",
                                 "-c:a",
                                 "mp2",
                                 "-f",
                                 "mpegts",
                                 ts})
                .exitCode,
            0);
  DSTranscodeConfig task;
  task.InitForSource(Utf8ToWide(ts));
  ASSERT_TRUE(ProbeTask(task)) << WideToUtf8(task.errorText);
  task.dstPath = out_.Wide("two_audio.orx");
  task.videoParams->width = 320;
  task.videoParams->height = 180;
  task.audioStreamIndex = 1;
  LossyTranscoder transcoder(task);
  ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
  EXPECT_TRUE(transcoder.Builder()->StreamSelectMode());
  EXPECT_EQ(transcoder.Builder()->AudioPins().size(), 1u);
  ASSERT_EQ(transcoder.Task().audioStreams.size(), 2u);
  auto streams = Verify(transcoder.Task().dstPath);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[1].sampleRate, 44100);
}

TEST_F(TranscodeTest, EncodesVp8) {
  LossyTranscoder transcoder(Task("mp4_h264_aac_1280x720.mp4", "vp8.orx", EncoderVP8));
  ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
  auto streams = Verify(transcoder.Task().dstPath);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codec, "vp8");
  EXPECT_EQ(streams[0].width, 320);
  EXPECT_EQ(streams[0].height, 180);
  EXPECT_EQ(streams[0].frames, 50);
  EXPECT_NE(Info(transcoder.Task().dstPath).find("codec \"VP8\""), std::string::npos);
}

// The key-frame interval reaches the encoders: 15 is sent to the H.264 encoder as 30 and
// 15 (key frames 30 apart), any other value as it is. (x264 may place a key frame one
// picture later than the interval.)
TEST_F(TranscodeTest, KeyFrameIntervalsReachTheEncoders) {
  struct Case {
    int encoder, interval;
    std::vector<int> keyFrames;
  } cases[] = {{EncoderH264, 15, {0, 30}}, {EncoderH264, 25, {0, 25}}, {EncoderVP8, 20, {0, 20, 40}}};
  for (const Case& c : cases) {
    DSTranscodeConfig task = Task("mp4_h264_aac_1280x720.mp4", "key" + std::to_string(c.interval) + ".orx", c.encoder);
    task.videoParams->keyFrameInterval = c.interval;
    LossyTranscoder transcoder(task);
    ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
    ASSERT_EQ(Verify(transcoder.Task().dstPath).size(), 2u);
    auto frames =
        orxtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=key_frame",
                             "-of", "csv=p=0", WideToUtf8(transcoder.Task().dstPath) + ".mkv"});
    std::vector<int> keyFrames;
    std::istringstream lines(frames.output);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n)
      if (line.rfind("1", 0) == 0) keyFrames.push_back(n);
    ASSERT_EQ(keyFrames.size(), c.keyFrames.size()) << "encoder " << c.encoder << ", interval " << c.interval;
    for (size_t i = 0; i < keyFrames.size(); ++i) EXPECT_NEAR(keyFrames[i], c.keyFrames[i], 1) << c.interval;
  }
}

TEST_F(TranscodeTest, TwoPassRunsTheGraphTwiceAndNamesTheCodecsInTheFinalFile) {
  DSTranscodeConfig task = Task("mp4_h264_aac_1280x720.mp4", "twopass.orx");
  task.videoParams->twoPass = 1;
  LossyTranscoder transcoder(task);
  std::vector<int32_t> percents;
  ASSERT_EQ(RunToEnd(transcoder, &percents), TaskDone) << WideToUtf8(transcoder.Task().errorText);
  // 100 once per pass, with lower values of the second pass between.
  auto first = std::find(percents.begin(), percents.end(), 100);
  ASSERT_NE(first, percents.end());
  auto lower = std::find_if(first, percents.end(), [](int32_t p) { return p < 100; });
  ASSERT_NE(lower, percents.end());
  EXPECT_NE(std::find(lower, percents.end(), 100), percents.end());
  for (const char* leftover : {"twopass.orx.!rx", "twopass.orx.h264tmp", "twopass.orx.h264tmp.mbtree"})
    EXPECT_FALSE(Exists(leftover)) << leftover;
  auto streams = Verify(transcoder.Task().dstPath);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].frames, 50);
  const std::string info = Info(transcoder.Task().dstPath);
  EXPECT_NE(info.find("codec \"H264\""), std::string::npos) << info;
  EXPECT_NE(info.find("codec \"VORBIS\""), std::string::npos) << info;
}

TEST_F(TranscodeTest, RemuxesAnMp4WithTheProbingCodecNames) {
  DSTranscodeConfig task = Task("mp4_h264_aac_1280x720.mp4", "remux.orx");
  task.losslessMode = LosslessChosen;
  LosslessTranscoder transcoder(task);
  std::vector<int32_t> percents;
  ASSERT_EQ(RunToEnd(transcoder, &percents), TaskDone) << WideToUtf8(transcoder.Task().errorText);
  EXPECT_EQ(percents.back(), 100);
  const std::string info = Info(transcoder.Task().dstPath);
  EXPECT_NE(info.find("codec \"AVC\""), std::string::npos) << info;
  EXPECT_NE(info.find("codec \"AAC\""), std::string::npos) << info;
  auto streams = Verify(transcoder.Task().dstPath);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codec, "h264");
  EXPECT_EQ(streams[0].width, 1280);
  EXPECT_EQ(streams[0].height, 720);
  EXPECT_EQ(streams[0].frames, 50);
  EXPECT_EQ(streams[1].codec, "aac");
}

TEST_F(TranscodeTest, AnAbortedRemuxFailsInsteadOfStayingActive) {
  DSTranscodeConfig task = Task("mp4_h264_aac_1280x720.mp4", "aborted.orx");
  task.losslessMode = LosslessChosen;
  LosslessTranscoder transcoder(task);
  ASSERT_TRUE(transcoder.Prepare());
  ASSERT_TRUE(transcoder.Run());
  ComPtr<IMediaEventSink> sink = transcoder.Builder()->Graph().As<IMediaEventSink>();
  ASSERT_TRUE(sink);
  sink->Notify(EC_ERRORABORT, E_FAIL, 0);
  int32_t state = TaskRunning, percent = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (state != TaskFailed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    transcoder.GetStatus(state, percent);
  }
  EXPECT_EQ(state, TaskFailed);
  EXPECT_EQ(transcoder.Task().errorText, u"未知错误");
  EXPECT_FALSE(Exists("aborted.orx.!rx"));
  EXPECT_FALSE(Exists("aborted.orx"));
}

TEST_F(TranscodeTest, StopDuringARunLeavesNoFile) {
  LossyTranscoder transcoder(Task("mp4_h264_aac_1280x720.mp4", "stopped.orx"));
  ASSERT_TRUE(transcoder.Prepare());
  ASSERT_TRUE(transcoder.Run());
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(transcoder.Stop());
  EXPECT_FALSE(Exists("stopped.orx.!rx"));
  EXPECT_FALSE(Exists("stopped.orx"));
}

TEST_F(TranscodeTest, ASourceThatBecameUnreadableFailsTheTask) {
  fs::copy_file(kFixtures / "mp4_h264_aac_1280x720.mp4", out_.Path() / "gone.mp4");
  DSTranscodeConfig task;
  task.InitForSource(out_.Wide("gone.mp4"));
  ASSERT_TRUE(ProbeTask(task));
  task.dstPath = out_.Wide("gone.orx");
  fs::remove(out_.Path() / "gone.mp4");
  LossyTranscoder transcoder(task);
  EXPECT_FALSE(transcoder.Prepare());
  EXPECT_EQ(transcoder.Task().state, TaskFailed);
  EXPECT_EQ(transcoder.Task().errorText, u"源文件读取错误");
  EXPECT_FALSE(transcoder.IsActive());
}

// A video decoder that refuses the source's video pin fails the task with
// "不支持源文件视频格式", and the cause the diagnostics give is that refusal: the audio pin
// is not offered to the video decoder in its place (which could only be refused too, or
// take the audio).
TEST_F(TranscodeTest, AVideoPinTheDecoderRefusesFailsWithThatRefusal) {
  DSTranscodeConfig task = Task("mp4_h264_aac_1280x720.mp4", "refused.orx");
  task.srcVideoCodec = u"RealVideo 4";  // chooses the RealVideo decoder for an H.264 stream
  LossyTranscoder transcoder(task);
  EXPECT_FALSE(transcoder.Prepare());
  EXPECT_EQ(transcoder.Task().errorText, u"不支持源文件视频格式");
  std::string cause;
  for (const DiagRecorder::Line& line : diagnostics_.Lines())
    if (line.text.find("the graph could not be built") != std::string::npos) cause = line.text;
  EXPECT_NE(cause.find("video pin -> video decoder"), std::string::npos) << Diagnostics();
  EXPECT_EQ(Diagnostics().find("audio pin -> video decoder"), std::string::npos) << Diagnostics();
  EXPECT_EQ(Diagnostics().find("an audio type offered to a video decoder"), std::string::npos) << Diagnostics();
  EXPECT_FALSE(Exists("refused.orx"));
}

// Overlay files the post-video filter cannot draw: the up-front check names why, and a task
// that has one anyway (the file changed after it was chosen) fails with that reason
// instead of running without its overlay.
TEST_F(TranscodeTest, OverlayFilesThatCannotBeDrawnFailTheTaskWithTheirReason) {
  out_.Write("good.srt", "1\n00:00:00,000 --> 00:00:02,000\ngood\n");
  const struct {
    const char* what;
    OverlayFileKind kind;
    std::string bytes;  // empty with `missing`: no file at all
    bool missing;
    const char16_t* reason;
  } cases[] = {
      {"empty logo", OverlayFileKind::Logo, "", false, u"LOGO图片为空"},
      {"PNG signature then noise", OverlayFileKind::Logo,
       std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x5a'), false, u"LOGO图片格式无法识别"},
      {"missing logo", OverlayFileKind::Logo, "", true, u"LOGO图片无法读取"},
      {"subtitle of random bytes", OverlayFileKind::Subtitle, std::string(500, '\xff'), false, u"字幕文件格式无法识别"},
      {"empty subtitle", OverlayFileKind::Subtitle, "", false, u"字幕文件为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string(c.kind == OverlayFileKind::Logo ? "logo" : "subtitle") + ".bad";
    fs::remove(out_.Path() / name);
    if (!c.missing) out_.Write(name, c.bytes);
    EXPECT_EQ(OverlayFileProblem(c.kind, out_.Wide(name)), c.reason);
    DSTranscodeConfig task = Task("mov_h264_640x480_noaudio.mov", "overlay.orx");
    (c.kind == OverlayFileKind::Logo ? task.logo : task.subtitle).text = out_.Wide(name);
    {
      LossyTranscoder transcoder(task);
      EXPECT_FALSE(transcoder.Prepare());
      EXPECT_EQ(transcoder.Task().errorText, c.reason);
    }  // the released transcoder gives up its claimed temporary
    EXPECT_FALSE(Exists("overlay.orx"));
    EXPECT_FALSE(Exists("overlay.orx.!rx"));
  }
  EXPECT_EQ(OverlayFileProblem(OverlayFileKind::Subtitle, out_.Wide("good.srt")), u"");
}

TEST_F(TranscodeTest, AnOutputFolderWithoutSpaceFailsWithAWriteError) {
  Injected<LossyTranscoder> atStart(Task("mp4_h264_aac_1280x720.mp4", "full.orx"));
  atStart.freeSpaceMB = 80;
  EXPECT_FALSE(atStart.Prepare());
  EXPECT_EQ(atStart.Task().errorText, u"目标文件写入错误");

  Injected<LossyTranscoder> during(Task("mp4_h264_aac_1280x720.mp4", "full.orx"));
  during.freeSpaceMB = 120;
  ASSERT_TRUE(during.Prepare());
  ASSERT_TRUE(during.Run());
  during.freeSpaceMB = 40;
  EXPECT_TRUE(during.IsStalled());
  EXPECT_EQ(during.Task().state, TaskFailed);
  EXPECT_EQ(during.Task().errorText, u"目标文件写入错误");
  EXPECT_FALSE(Exists("full.orx.!rx"));
  EXPECT_FALSE(Exists("full.orx"));
}

TEST_F(TranscodeTest, AnOutputNameInUseGivesANumberedName) {
  out_.Write("taken.orx", std::string("another task's output"));
  LossyTranscoder transcoder(Task("mp4_h264_aac_1280x720.mp4", "taken.orx"));
  ASSERT_EQ(RunToEnd(transcoder), TaskDone);
  EXPECT_EQ(transcoder.Task().dstPath, out_.Wide("taken(1).orx"));
  auto kept = out_.Read("taken.orx");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "another task's output");
  EXPECT_EQ(Verify(transcoder.Task().dstPath).size(), 2u);
}

TEST_F(TranscodeTest, LogoDeclarationAndSubtitleAreBurntIn) {
  const std::string logo = (out_.Path() / "logo.png").string();
  ASSERT_EQ(orxtest::RunProcess(
                {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=lime:s=40x40", "-frames:v", "1", logo})
                .exitCode,
            0);
  out_.Write("sub.srt", std::string("1\n00:00:00,000 --> 00:00:02,000\nHELLO\n"));
  DSTranscodeConfig task = Task("mp4_h264_aac_1280x720.mp4", "overlay.orx");
  task.videoParams->bitrateKbps = 1500;
  task.logo.text = Utf8ToWide(logo);
  task.logo.x = 200;
  task.logo.y = 100;
  task.logo.always = 1;
  task.declaration.text = u"ORX 声明";
  task.declaration.always = 1;
  task.declaration.scroll = 0;
  task.declaration.x = 150;
  task.declaration.y = 20;
  task.subtitle.text = out_.Wide("sub.srt");
  LossyTranscoder transcoder(task);
  ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
  auto streams = Verify(transcoder.Task().dstPath);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0].frames, 50);
  // Frame 25 as RGB, beside the same frame of the source scaled by ffmpeg.
  const std::string frame = Frame25(WideToUtf8(transcoder.Task().dstPath) + ".mkv", "null");
  const std::string source = Frame25((kFixtures / "mp4_h264_aac_1280x720.mp4").string(), "scale=320:180");
  ASSERT_EQ(frame.size(), 320u * 180 * 3);
  ASSERT_EQ(source.size(), frame.size());
  // The logo's square is green where the source picture is purple.
  const uint8_t* centre = reinterpret_cast<const uint8_t*>(frame.data()) + (120 * 320 + 220) * 3;
  EXPECT_LT(centre[0], 80);
  EXPECT_GT(centre[1], 180);
  EXPECT_LT(centre[2], 80);
  // The declaration's and the subtitle's text change many pixels of their areas; an area
  // without overlays only differs by the encoding.
  const int declaration = ChangedPixels(frame, source, 150, 20, 320, 60);
  const int subtitle = ChangedPixels(frame, source, 40, 130, 280, 180);
  const int none = ChangedPixels(frame, source, 0, 60, 100, 100);
  EXPECT_GT(declaration, 100) << "declaration " << declaration << ", subtitle " << subtitle << ", none " << none;
  EXPECT_GT(subtitle, 100) << "declaration " << declaration << ", subtitle " << subtitle << ", none " << none;
  EXPECT_LT(none, 40) << "declaration " << declaration << ", subtitle " << subtitle << ", none " << none;
}

TEST_F(TranscodeTest, ThePreviewShowsEncoderPicturesWhileATaskRuns) {
  LossyTranscoder transcoder(Task("mp4_h264_aac_1280x720.mp4", "preview.orx"));
  ASSERT_TRUE(transcoder.Prepare());
  PreviewBridge* bridge = transcoder.Bridge();
  ASSERT_NE(bridge, nullptr);
  TestSurface surface(320, 180);
  bridge->window = &surface;
  ASSERT_TRUE(bridge->Start());
  bridge->Resize(320, 180);
  ASSERT_TRUE(transcoder.Run());
  int32_t state = TaskRunning, percent = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (state != TaskDone && state != TaskFailed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    transcoder.GetStatus(state, percent);
  }
  EXPECT_EQ(state, TaskDone);
  EXPECT_GT(surface.Presents(), 0);
  bridge->StopDisplay();
  bridge->window = nullptr;
  bridge->ApplyWindow();
}

TEST_F(TranscodeTest, ATranscoderDestroyedAfterAFailureEndsItsEventThread) {
  for (int remux : {0, 1, 0, 1}) {
    DSTranscodeConfig task = Task("mp4_h264_aac_1280x720.mp4", "destroyed.orx");
    std::unique_ptr<BaseTranscoder> transcoder;
    if (remux) {
      task.losslessMode = LosslessChosen;
      transcoder = std::make_unique<LosslessTranscoder>(task);
    } else {
      transcoder = std::make_unique<LossyTranscoder>(task);
    }
    ASSERT_TRUE(transcoder->Prepare());
    ASSERT_TRUE(transcoder->Run());
    // As the scheduler frees a failed task's transcoder at once: while its graph runs, the
    // graph stops first.
    transcoder.reset();
    EXPECT_FALSE(Exists("destroyed.orx.!rx"));
    EXPECT_FALSE(Exists("destroyed.orx"));
  }
}

TEST_F(TranscodeTest, APreviewGraphEndsInTheVideoRenderer) {
  DSTranscodeConfig task = Task("mkv_mpeg4_2audio_srt_720x576.mkv", "unused.orx");
  LossyBuilder builder;
  ASSERT_TRUE(builder.BuildGraph(task, true));
  auto has = [&](const char16_t* name) {
    ComPtr<IBaseFilter> filter;
    return SUCCEEDED(builder.Graph()->FindFilterByName(name, filter.GetAddressOf()));
  };
  EXPECT_TRUE(has(u"MatroskaSplitter"));
  EXPECT_FALSE(has(u"File Reader"));  // the Matroska splitter loads the file itself
  EXPECT_TRUE(has(u"ffdeshow V-Decoder"));
  EXPECT_TRUE(has(u"PostvideoEx"));
  EXPECT_TRUE(has(u"VMR Render"));
  for (const char16_t* absent : {u"H264Encoder", u"oggEncoder", u"orx muxter", u"File Writer"})
    EXPECT_FALSE(has(absent)) << WideToUtf8(absent);
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(builder.Graph()->FindFilterByName(u"VMR Render", renderer.GetAddressOf()), S_OK);
  ComPtr<IPin> peer;
  EXPECT_EQ(FirstInputPin(renderer.Get())->ConnectedTo(peer.GetAddressOf()), S_OK);
  // The splitter's lists replaced the probed ones, named by position.
  ASSERT_EQ(task.audioStreams.size(), 2u);
  EXPECT_EQ(task.audioStreams[0].name.rfind(u"1-", 0), 0u);
  EXPECT_EQ(task.audioStreams[1].name.rfind(u"2-", 0), 0u);
}

// Real-world samples of several container families, re-encoded small: each task ends done
// with a file that verifies and decodes to about as many pictures as the source has.
TEST_F(TranscodeTest, RealSamplesOfEachFamilyReencode) {
  const fs::path samples = ORX_SAMPLES_DIR;
  if (!fs::exists(samples)) GTEST_SKIP() << "no shared samples at " << samples;
  for (const char* sample : {"vob/mpeg2_ac3_720x480.vob", "mkv/h264_ac3-5.1_1280x720.mkv", "ts/h264_aac_720x720.ts",
                             "mp4/h264_aac_854x480_mediaelement.mp4"}) {
    SCOPED_TRACE(sample);
    DSTranscodeConfig task;
    task.InitForSource(Utf8ToWide((samples / sample).string()));
    ASSERT_TRUE(ProbeTask(task)) << WideToUtf8(task.errorText);
    task.dstPath = out_.Wide(fs::path(sample).filename().string() + ".orx");
    task.videoEncoder = EncoderH264;
    task.videoParams = MakeVideoParams(EncoderH264, 0);
    task.videoParams->width = 160;
    task.videoParams->height = 96;
    task.videoParams->bitrateKbps = 200;
    LossyTranscoder transcoder(task);
    ASSERT_EQ(RunToEnd(transcoder), TaskDone) << WideToUtf8(transcoder.Task().errorText);
    auto streams = Verify(transcoder.Task().dstPath);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].width, 160);
    EXPECT_EQ(streams[0].height, 96);
    auto source = Probe((samples / sample).string());
    auto video = std::find_if(source.begin(), source.end(), [](const StreamFacts& s) { return s.type == "video"; });
    ASSERT_NE(video, source.end());
    EXPECT_NEAR(streams[0].frames, video->frames, std::max(2, video->frames / 20));
  }
}

}  // namespace
