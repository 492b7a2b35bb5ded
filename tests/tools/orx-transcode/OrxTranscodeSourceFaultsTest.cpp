// orx-transcode on sources that used to give a wrong result or the wrong reason: audio the
// engine cannot carry as it comes, files cut short, overlay files that cannot be drawn,
// subtitles that would cost seconds per picture and pictures stored turned. Each case asserts what the user sees: the
// status line, the task log, and the streams of the output (or that there is none).
#include "tests/tools/orx-transcode/EndToEndHarness.h"

#include <cstdlib>
#include <fstream>

namespace {

using namespace e2e;

struct SourceCase {
  const char* source;
  std::vector<std::string> options;
  const char* result;  // what the status line ends with after the source's name
  Expected expected;   // empty video: no output at all
  int audioRate;       // the output's audio sample rate (0: no audio)
  const char* logLine;
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.source; }

class SourceFaults : public OrxTranscodeEndToEnd, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceFaults, TheUserSeesWhatWasWritten) {
  const SourceCase& c = GetParam();
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-o", out_.Utf8(), Fixture(c.source)});
  const orxtest::ProcessResult r = Run(args);
  const bool done = std::string(c.result) == "完成";
  EXPECT_EQ(done ? 0 : 1, r.exitCode) << r.output;
  EXPECT_TRUE(Has(r.output, std::string(c.source) + "  " + c.result)) << r.output;
  EXPECT_TRUE(Has(Log(), c.logLine)) << Log();
  if (!done) {
    EXPECT_FALSE(fs::exists(Output(c.source))) << "a failed task left an output";
    EXPECT_FALSE(fs::exists(Output(c.source).string() + ".!rx"));
    return;
  }
  EXPECT_TRUE(Has(Log(), "\r\n转码结果:成功")) << Log();
  ExpectOutput(Output(c.source), c.expected);
  if (c.audioRate == 0) return;
  std::string log;
  const std::vector<orxtest::ProbedStream> streams = orxtest::ProbeStreams(Output(c.source).string() + ".mkv", log);
  ASSERT_EQ(2u, streams.size()) << log;
  EXPECT_EQ(c.audioRate, streams[1].sampleRate) << log;
  // Every second of the source's sound is there, at the new rate.
  const int64_t samples = orxtest::ProbeAudioSamples(Output(c.source).string() + ".mkv", 0, true);
  EXPECT_NEAR(2.0 * c.audioRate, double(samples), 0.1 * c.audioRate) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SourceFaults,
    ::testing::Values(
        // Audio without a decoder route: the task fails instead of writing a silent file.
        SourceCase{
            "mkv_h264_tta_640x480.mkv", {}, "失败: 不支持源文件音频格式", {}, 0, "转码结果:失败, 不支持源文件音频格式"},
        SourceCase{"mkv_h264_wavpack_640x480.mkv",
                   {},
                   "失败: 不支持源文件音频格式",
                   {},
                   0,
                   "转码结果:失败, 不支持源文件音频格式"},
        // Above 48 kHz: resampled before the Vorbis encoder, and the log says to what.
        SourceCase{"mkv_h264_pcm96k_640x480.mkv",
                   {},
                   "完成",
                   {"h264", 640, 480, 50, "vorbis"},
                   48000,
                   "格式: ORX(H264, 640*480[0,0,0,0], 800Kbps;  ogg, 48000Hz, 48Kbps)"},
        SourceCase{"mkv_h264_pcm88k_640x480.mkv", {}, "完成", {"h264", 640, 480, 50, "vorbis"}, 44100, "ogg, 44100Hz"},
        SourceCase{"mkv_h264_flac192k_640x480.mkv",
                   {"--encoder", "vp8"},
                   "完成",
                   {"vp8", 640, 480, 50, "vorbis"},
                   48000,
                   "ogg, 48000Hz"}),
    [](const ::testing::TestParamInfo<SourceCase>& info) {
      std::string name = fs::path(info.param.source).stem().string();
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Files cut short (an interrupted download): what is there is converted, like every other
// container, instead of failing at the point where the data ends. An AVI or ASF keeps the
// quality level of the whole file (its rate is not the part's bytes over the whole
// duration, which would make it "源文件不够清晰").
TEST_F(OrxTranscodeEndToEnd, CutShortSourcesConvertWhatIsThere) {
  for (const std::string source : {"rm_rv10_ac3_640x480_cut.rm", "mkv_h264_pcm96k_640x480_cut.mkv",
                                   "avi_mpeg4_mp3_640x480_cut.avi", "wmv_wmv2_wmav2_640x480_cut.wmv"}) {
    SCOPED_TRACE(source);
    const orxtest::ProcessResult r = Run({"-o", out_.Utf8(), Fixture(source)});
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_TRUE(Has(r.output, source + "  完成 -> " + Output(source).string())) << r.output;
    ASSERT_TRUE(fs::exists(Output(source)));
    const int frames = orxtest::ProbeVideoFrames([&] {
      const std::string exported = Output(source).string() + ".mkv";
      orxtest::RunProcess({ORX_BIN_DIR "/orxinfo", "--export", exported, Output(source).string()});
      return exported;
    }());
    // Every picture ffmpeg decodes from the part that is there (a broken last one aside).
    const int there = orxtest::ProbeVideoFrames(Fixture(source));
    EXPECT_GE(frames, there - 1);
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 50);
  }
}

// One subtitle cue of 300,000 characters on a 2-second clip: its drawn text is bounded, so
// the run takes about as long as without it (it took tens of seconds per second of video).
TEST_F(OrxTranscodeEndToEnd, AHugeSubtitleCueIsDrawnWithinBoundedWork) {
  std::string cue = "1\n00:00:00,000 --> 00:00:02,000\n";
  while (cue.size() < 300000) cue += "a long subtitle line ";
  out_.Write("huge.srt", cue + "\n");
  const std::string source = "mkv_h264_pcm88k_640x480.mkv";
  const orxtest::ProcessResult r =
      Run({"-o", out_.Utf8(), "--subtitle", (out_.Path() / "huge.srt").string(), Fixture(source)});
  EXPECT_EQ(0, r.exitCode) << r.output;
  ExpectOutput(Output(source), {"h264", 640, 480, 50, "vorbis"});
}

// Overlay files the post-video filter cannot draw are refused up front: the option's file
// and the reason on standard error, exit 2, no task started. Files it can draw (UTF-16
// without a byte-order mark, a declaration of thousands of characters) run to "完成".
TEST_F(OrxTranscodeEndToEnd, OverlayFilesAreDrawnOrRefusedUpFront) {
  const struct {
    const char* option;
    const char* file;
    std::string bytes;
    const char* reason;
  } refused[] = {
      {"--logo", "empty.png", "", "LOGO图片为空"},
      {"--logo", "corrupt.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'Z'), "LOGO图片格式无法识别"},
      {"--logo", "cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x40", 20), "LOGO图片格式无法识别"},
      {"--subtitle", "noise.srt", std::string(400, '\xfe'), "字幕文件格式无法识别"},
  };
  const std::string source = "mov_h264_640x480_noaudio.mov";
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    out_.Write(c.file, c.bytes);
    const std::string path = (out_.Path() / c.file).string();
    const orxtest::ProcessResult r = Run({"-o", out_.Utf8(), c.option, path, Fixture(source)});
    EXPECT_EQ(2, r.exitCode) << r.output;
    EXPECT_TRUE(Has(r.output, std::string(c.option) + " " + path + ": " + c.reason)) << r.output;
    EXPECT_FALSE(fs::exists(Output(source)));
  }
  EXPECT_FALSE(Has(Log(), "源文件:")) << "no task started: " << Log();

  // SubRip in UTF-16LE without a mark.
  std::string utf16;
  for (const char16_t ch : std::u16string(u"1\r\n00:00:00,000 --> 00:00:02,000\r\n没有字节序标记的字幕\r\n"))
    utf16 += {char(ch & 0xFF), char(ch >> 8)};
  out_.Write("utf16.srt", utf16);
  std::string declaration;
  while (declaration.size() < 3000) declaration += "本片仅供学习交流 ";
  const orxtest::ProcessResult r = Run({"-o", out_.Utf8(), "--subtitle", (out_.Path() / "utf16.srt").string(),
                                        "--declaration", declaration, Fixture(source)});
  EXPECT_EQ(0, r.exitCode) << r.output;
  EXPECT_TRUE(Has(r.output, source + "  完成")) << r.output;
  ExpectOutput(Output(source), {"h264", 640, 480, 50, ""});
}

// Which corner of the first picture of `file` is bright ("top-left", ..., or "none" or
// "several"), and the picture's size, decoded by ffmpeg into a PGM picture in `folder`.
std::string BrightCorner(const std::string& file, const fs::path& folder, int& width, int& height) {
  const std::string pgm = (folder / "first.pgm").string();
  const orxtest::ProcessResult r =
      orxtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-frames:v", "1", pgm});
  if (r.exitCode != 0) return "ffmpeg failed: " + r.output;
  std::ifstream in(pgm, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  std::vector<unsigned char> luma(size_t(width) * size_t(height));
  in.read(reinterpret_cast<char*>(luma.data()), std::streamsize(luma.size()));
  if (magic != "P5" || !in) return "not a whole PGM picture";
  const struct {
    const char* name;
    int x, y;
  } corners[] = {{"top-left", 10, 10},
                 {"top-right", width - 11, 10},
                 {"bottom-left", 10, height - 11},
                 {"bottom-right", width - 11, height - 11}};
  std::string bright = "none";
  for (const auto& c : corners)
    if (luma[size_t(c.y) * size_t(width) + size_t(c.x)] > 200) bright = bright == "none" ? c.name : "several";
  return bright;
}

// The clockwise turn of the first video stream's display matrix, as ffprobe reads it.
int FixtureTurn(const std::string& file) {
  const orxtest::ProcessResult r =
      orxtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream_side_data=rotation", "-of", "default=noprint_wrappers=1:nokey=1", file});
  const int counterClockwise = std::atoi(r.output.c_str());
  return ((-counterClockwise) % 360 + 360) % 360;
}

// A phone video stored as 640x480 with a display matrix comes out as it is shown: the size
// rules work on the turned picture (480x640 is a portrait source, level 0 makes it 352x480),
// the task shows the turned size, and the bright block of the stored top-left corner lands
// where the turn puts it. A remux cannot turn the picture, so a turned source is no remux
// candidate: --remux re-encodes it upright rather than writing a file that plays on its side.
TEST_F(OrxTranscodeEndToEnd, TurnedPicturesComeOutAsShown) {
  const struct {
    const char* source;
    int turn;
    std::vector<std::string> options;
    const char* sourceSize;  // as the task log shows it
    int width, height;
    const char* corner;
  } cases[] = {
      {"mp4_h264_cw90_640x480.mp4", 90, {"--remux"}, "AVC, 480*640, ", 352, 480, "top-right"},
      {"mp4_h264_cw180_640x480.mp4", 180, {}, "AVC, 640*480, ", 640, 480, "bottom-right"},
      {"mp4_h264_cw270_640x480.mp4", 270, {}, "AVC, 480*640, ", 352, 480, "bottom-left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ASSERT_EQ(c.turn, FixtureTurn(Fixture(c.source))) << "the clip's display matrix is not what its name says";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-o", out_.Utf8(), Fixture(c.source)});
    const orxtest::ProcessResult r = Run(args);
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_TRUE(Has(r.output, std::string(c.source) + "  完成")) << r.output;
    const std::string log = Log();
    const size_t block = log.rfind(std::string("源文件:") + Fixture(c.source));
    ASSERT_NE(std::string::npos, block) << log;
    EXPECT_TRUE(Has(log.substr(block), c.sourceSize)) << log.substr(block);
    EXPECT_FALSE(Has(log.substr(block), "无损转码")) << log.substr(block);
    ExpectOutput(Output(c.source), {"h264", c.width, c.height, 50, "vorbis"});
    int width = 0, height = 0;
    EXPECT_EQ(c.corner, BrightCorner(Output(c.source).string() + ".mkv", out_.Path(), width, height));
    EXPECT_EQ(c.width, width);
    EXPECT_EQ(c.height, height);
  }
}

}  // namespace
