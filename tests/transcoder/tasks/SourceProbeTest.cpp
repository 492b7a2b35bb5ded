// Source probing: the rules applied to a filled information block, then the real library
// on generated clips of every container family, on the shared real-world samples, and on
// broken files.
#include "transcoder/tasks/SourceProbe.h"

#include "tests/support/DiagRecorder.h"
#include "tests/support/OrxFileBytes.h"
#include "tests/support/TempFolder.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceClassifier.h"
#include "transcoder/tasks/TaskCreation.h"

#include "platform/kernel/WString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// A caller-owned block filled as the library reports a 1280 x 720 AVC Matroska source.
struct Block : kelp::OwnedMediaInfoBlock {
  // The defaults describe an acceptable source, so a test changes only the fields it is about. Bit
  // rates are in bit/s and rawDuration is in milliseconds. The overall rate differs from the video
  // rate, which shows in the result which of the two was used.
  Block() {
    block.status = 1;
    block.durationSec = 10;
    block.rawDuration = 10000;
    block.overallBitrate = 5000000;
    WStrCopy(block.format, 100, u"Matroska");
    block.videoCount = 1;
    WStrCopy(video[0].codec, 100, u"AVC");
    video[0].width = 1280;
    video[0].height = 720;
    video[0].bitrate = 2500000;
  }
  // Fills the next free slot and raises the count in the same step, so ids run one ahead of the
  // track number: the first track gets 2, the second 3. The block has 8 slots, so it may be called
  // at most 8 times.
  void AddAudio(const char16_t* name) {
    kelp::MediaInfoAudioBlock& x = audio[block.audioCount++];
    x.streamId = block.audioCount + 1;
    WStrCopy(x.codec, 100, u"AAC");
    // Not a round number on purpose of the check below: 128999 bit/s must become 128 kbit/s, cut
    // and not rounded to 129.
    x.bitrate = 128999;
    x.sampleRate = 48000;
    WStrCopy(x.name, 100, name);
  }
};

// The settings are shared by the whole process, so they go back to their defaults first and no
// test sees what another one left. InitForSource() also sets losslessMode from the path, so a test
// that wants another mode must set it after this call.
std::unique_ptr<DSTranscodeConfig> NewTask(const std::u16string& path) {
  Settings() = SettingsStore();
  auto t = std::make_unique<DSTranscodeConfig>();
  t->InitForSource(path);
  return t;
}

// 1280 x 720 AVC at 2500 kbit/s: level 0, 864 x 486 at 800; audio names trimmed or numbered;
// subtitles listed; flags exactly FlagAudioReencode.
TEST(SourceProbeRulesTest, FilledBlock) {
  Block block;
  // The name is wrapped in several kinds of white space, among them vertical tab and form feed,
  // and all of it has to go.
  block.AddAudio(u"\v\f 国语 \t\r\n");
  block.AddAudio(u"");
  block.block.subtitleCount = 2;
  block.subtitle[0].streamId = 5;
  WStrCopy(block.subtitle[0].format, 100, u"UTF-8");
  WStrCopy(block.subtitle[0].name, 100, u"中文");
  WStrCopy(block.subtitle[1].format, 100, u"PGS");
  auto t = NewTask(u"/in/a.mkv");
  // A flag set before probing must not survive: the result is compared with FlagAudioReencode
  // alone, so flags have to be replaced and not added to.
  t->flags = FlagCrop;
  ASSERT_TRUE(ApplyMediaInfo(*t, true, block.block));
  EXPECT_EQ(TaskWaiting, t->state);
  EXPECT_EQ(u"Matroska", t->srcFormat);
  EXPECT_EQ(u"AVC", t->srcVideoCodec);
  EXPECT_EQ(2500, t->srcVideoKbps);
  EXPECT_EQ(0, t->maxQualityLevel);
  // The size keeps the source's shape: 864 * 720 / 1280 = 486.
  EXPECT_EQ(864, t->videoParams->width);
  EXPECT_EQ(486, t->videoParams->height);
  EXPECT_EQ(800, t->videoParams->bitrateKbps);
  EXPECT_EQ(0, t->videoParams->qualityLevel);
  EXPECT_EQ(FlagAudioReencode, t->flags);
  ASSERT_EQ(2u, t->audioStreams.size());
  EXPECT_EQ(u"国语", t->audioStreams[0].name);
  // The replacement name counts positions from 1 and does not use the stream id, which is 3 for
  // this track.
  EXPECT_EQ(u"audio 2", t->audioStreams[1].name);
  EXPECT_EQ(128, t->audioStreams[0].bitrateKbps);
  ASSERT_NE(nullptr, t->audioOut);
  // The output audio takes its name from the first track, but its bit rate from the quality level:
  // 48 at level 0, not the source's 128.
  EXPECT_EQ(u"国语", t->audioOut->name);
  EXPECT_EQ(48, t->audioOut->bitrateKbps);
  EXPECT_EQ(0, t->audioStreamIndex);
  ASSERT_EQ(2u, t->subtitleStreams.size());
  EXPECT_EQ(u"中文", t->subtitleStreams[0].name);
  EXPECT_EQ(u"subtitle 2", t->subtitleStreams[1].name);
  EXPECT_EQ(u"PGS", t->subtitleStreams[1].codec);
  EXPECT_EQ(0, t->subtitleStreamIndex);
  EXPECT_EQ(10, t->durationSec);
  EXPECT_EQ(10000, t->rawDuration);
}

// A video bit rate of 0 falls back to the overall rate; no audio keeps an existing
// audioOut, which still takes the level's audio rate, and sets the index to -1; no
// subtitles set -1.
TEST(SourceProbeRulesTest, FallbacksWithoutStreams) {
  Block block;
  block.video[0].bitrate = 999;  // below 1 kbit/s: 0, so the overall rate counts
  block.video[0].height = 1080;
  block.video[0].width = 1920;
  block.block.overallBitrate = 6400000;
  WStrCopy(block.video[0].codec, 100, u"MPEG4");
  auto t = NewTask(u"/in/a.avi");
  t->audioOut = std::make_unique<MediaStreamInfo>();
  ASSERT_TRUE(ApplyMediaInfo(*t, true, block.block));
  EXPECT_EQ(6400, t->srcVideoKbps);
  // Level 1 limits the output to 1280 x 720 at 1024 kbit/s with 96 kbit/s audio, the same values
  // the 720-line MP4 clip gets in the table below.
  EXPECT_EQ(1, t->maxQualityLevel);
  EXPECT_EQ(1280, t->videoParams->width);
  EXPECT_EQ(720, t->videoParams->height);
  EXPECT_EQ(1024, t->videoParams->bitrateKbps);
  EXPECT_EQ(-1, t->audioStreamIndex);
  ASSERT_NE(nullptr, t->audioOut);
  EXPECT_EQ(96, t->audioOut->bitrateKbps);
  EXPECT_EQ(-1, t->subtitleStreamIndex);
}

// The rejections, their texts, and the reason each writes into the diagnostics.
TEST(SourceProbeRulesTest, Rejections) {
  struct Case {
    const char* what;
    bool called;
    int32_t status, seconds;
    int64_t raw;
    const char16_t* format;
    int32_t height;
    int32_t lossless;
    const char16_t* error;  // null: accepted
    const char* why;        // in the diagnostics line
  };
  // Each rejected row breaks one condition and leaves the rest acceptable, so its diagnostics line
  // can only come from that condition. The container name is compared whole and without regard to
  // case: "orx" is refused here and "ORX" in OwnContainerIsRejectedAsSuch, while "ORX2" passes.
  const Case cases[] = {
      {"call failed", false, 1, 10, 10000, u"AVI", 720, 1, u"不支持源文件格式", "GetFileDetailMediaInfo answered 0"},
      {"status not 1", true, 2, 10, 10000, u"AVI", 720, 1, u"不支持源文件格式", "block has status 2"},
      {"under a second", true, 1, 0, 900, u"AVI", 720, 1, u"不支持源文件格式", "the duration is 900 ms"},
      {"no 64-bit duration", true, 1, 10, 0, u"AVI", 720, 1, u"不支持源文件格式", "the duration is 0 ms"},
      {"own container", true, 1, 10, 10000, u"orx", 720, 1, u"不支持源文件格式", "an ORX file already"},
      {"360 lines", true, 1, 10, 10000, u"AVI", 360, 1, u"源文件不够清晰", "no quality level for video"},
      {"360 lines, remux chosen", true, 1, 10, 10000, u"AVI", 360, 2, nullptr, nullptr},
      {"ORX inside a longer name", true, 1, 10, 10000, u"ORX2", 720, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // A recorder for each case keeps the count of matching lines free of lines from earlier cases.
    DiagRecorder diag;
    Block block;
    block.block.status = c.status;
    block.block.durationSec = c.seconds;
    block.block.rawDuration = c.raw;
    WStrCopy(block.block.format, 100, c.format);
    block.video[0].height = c.height;
    // Keeps the picture at 16:9, so 720 lines give 1280 columns and 360 lines give 640.
    block.video[0].width = c.height * 16 / 9;
    auto t = NewTask(u"/in/a.mp4");
    // Has to come after NewTask(), which has already chosen a mode from the .mp4 name.
    t->losslessMode = c.lossless;
    const bool ok = ApplyMediaInfo(*t, c.called, block.block);
    EXPECT_EQ(c.error == nullptr, ok) << c.what;
    EXPECT_EQ(ok ? TaskWaiting : TaskFailed, t->state) << c.what;
    EXPECT_EQ(std::u16string(c.error ? c.error : u""), t->errorText) << c.what;
    // A rejection writes one line that holds the path, the reason and the text shown to the user;
    // an accepted source must write nothing at all.
    if (c.why)
      EXPECT_EQ(1u, diag.Matching({"warning: probing /in/a.mp4: ", c.why, WideToUtf8(c.error)}).size())
          << c.what << "\n"
          << diag.Dump();
    else
      EXPECT_TRUE(diag.Lines().empty()) << c.what << "\n" << diag.Dump();
  }
}

// Counts beyond the 8 slots and text areas without terminator stay inside the block.
TEST(SourceProbeRulesTest, FaultyBlockStaysInBounds) {
  Block block;
  block.block.audioCount = 1000;
  // A negative count has to act as zero. Turned into an unsigned size it would become a huge
  // number of streams.
  block.block.subtitleCount = -3;
  block.block.videoCount = 99;
  // Filling the whole area leaves no terminator, so a reader that looks for one would run on into
  // the memory behind it. Reading has to stop at the 100 characters the area holds.
  std::fill(std::begin(block.block.format), std::end(block.block.format), u'X');
  for (auto& a : block.audio) std::fill(std::begin(a.name), std::end(a.name), u'n');
  auto t = NewTask(u"/in/a.mkv");
  ApplyMediaInfo(*t, true, block.block);
  EXPECT_EQ(100u, t->srcFormat.size());
  EXPECT_EQ(8u, t->audioStreams.size());
  // Slot 7 is the last one, so its name is where a read past the audio array would begin.
  EXPECT_EQ(100u, t->audioStreams[7].name.size());
  EXPECT_TRUE(t->subtitleStreams.empty());
}

// ---- the real library ----------------------------------------------------------------

std::u16string Fixture(const char* name) { return Utf8ToWide(std::string(ORX_FIXTURES_DIR "/") + name); }

// One generated clip: what the library should report about it, the kinds the classifiers should
// derive from those names, and what the task should be set to. In the rows with an error text the
// level is -1, the output size stays that of the source and the output rate is 0.
struct FixtureCase {
  const char* file;
  const char16_t* format;
  // The number ClassifyFormat() gives for the format text. Close names can differ: "MPEG-4" is 4,
  // "MPEG-4 (QuickTime)" is 6.
  int32_t formatKind;
  const char16_t* codec;
  int32_t codecKind;
  int32_t width, height;
  int32_t kbpsLow, kbpsHigh;  // wide: an encoder's measured rate varies with its thread count
  // Expected both as the task's highest level and as the level chosen in videoParams.
  int32_t level;
  const char16_t* error;  // null: accepted
  int32_t outWidth, outHeight, outKbps;
  // Each entry holds stream id, kbit/s, sample rate, name and codec. The id is the one the library
  // reports, not a position: the first track has 0 in the FLV clip and 257 in the TS clip.
  std::vector<MediaStreamInfo> audio;  // bit rates checked within 10 %
  int32_t audioOutKbps;                // -1: no output audio
  // Already set by NewTask() from the file name, before anything is probed: 1 for the mp4, mov and
  // 3gp clips, 0 for the others.
  int32_t lossless;
};

// The list is built on the first call and then kept, so the returned reference stays valid.
// BrokenSources walks the same list, so a clip added here is also tested cut short and damaged.
const std::vector<FixtureCase>& FixtureCases() {
  static const std::vector<FixtureCase> cases = {
      {"mp4_h264_aac_1280x720.mp4",
       u"MPEG-4",
       4,
       u"AVC",
       6,
       1280,
       720,
       3100,
       4500,
       1,
       nullptr,
       1280,
       720,
       1024,
       {{2, 124, 48000, u"audio 1", u"AAC"}},
       96,
       1},
      {"mov_h264_640x480_noaudio.mov",
       u"MPEG-4 (QuickTime)",
       6,
       u"AVC",
       6,
       640,
       480,
       1000,
       1700,
       0,
       nullptr,
       640,
       480,
       800,
       {},
       -1,
       1},
      {"3gp_h263_aac_352x288.3gp",
       u"MPEG-4",
       4,
       u"H.263",
       8,
       352,
       288,
       200,
       900,
       -1,
       u"源文件不够清晰",
       352,
       288,
       0,
       {{2, 32, 22050, u"audio 1", u"AAC"}},
       48,
       1},
      {"mkv_mpeg4_2audio_srt_720x576.mkv",
       u"Matroska",
       3,
       u"MPEG-4 Visual",
       2,
       720,
       576,
       1600,
       2800,
       0,
       nullptr,
       720,
       576,
       800,
       {{2, 112, 48000, u"国语", u"Vorbis"}, {3, 192, 44100, u"English commentary", u"AC-3"}},
       48,
       0},
      {"avi_mpeg4_mp3_640x480.avi",
       u"AVI",
       2,
       u"MPEG-4 Visual",
       2,
       640,
       480,
       1550,
       2100,
       0,
       nullptr,
       640,
       480,
       800,
       {{1, 128, 44100, u"audio 1", u"MPEG Audio"}},
       48,
       0},
      {"flv_flv1_mp3_320x240.flv",
       u"Flash Video",
       23,
       u"Sorenson Spark",
       49,
       320,
       240,
       200,
       600,
       -1,
       u"源文件不够清晰",
       320,
       240,
       0,
       {{0, 64, 22050, u"audio 1", u"MPEG Audio"}},
       48,
       0},
      {"ts_mpeg2_mp2_720x576.ts",
       u"MPEG-TS",
       10,
       u"MPEG Video Version 2",
       1,
       720,
       576,
       1600,
       2600,
       0,
       nullptr,
       720,
       576,
       800,
       {{257, 192, 48000, u"audio 1", u"MPEG Audio"}},
       48,
       0},
      {"m2ts_h264_ac3_1920x1080.m2ts",
       u"BDAV",
       16,
       u"AVC",
       6,
       1920,
       1080,
       6200,
       9500,
       2,
       nullptr,
       1920,
       1080,
       2048,
       {{4352, 192, 48000, u"audio 1", u"AC-3"}},
       128,
       0},
      {"ps_mpeg1_mp2_640x480.mpg",
       u"MPEG-PS",
       11,
       u"MPEG Video Version 1",
       0,
       640,
       480,
       1600,
       2400,
       0,
       nullptr,
       640,
       480,
       800,
       {{192, 128, 44100, u"audio 1", u"MPEG Audio"}},
       48,
       0},
      {"wmv_wmv2_wmav2_640x480.wmv",
       u"Windows Media",
       14,
       u"WMV2",
       19,
       640,
       480,
       1200,
       2400,
       0,
       nullptr,
       640,
       480,
       800,
       {{2, 64, 44100, u"audio 1", u"WMA"}},
       48,
       0},
      {"rm_rv10_ac3_352x288.rm",
       u"RealMedia",
       1,
       u"RealVideo 1",
       11,
       352,
       288,
       300,
       700,
       -1,
       u"源文件不够清晰",
       352,
       288,
       0,
       {{1, 96, 44100, u"audio 1", u"AC-3"}},
       48,
       0},
  };
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FixtureCase. Without it a failure would print the raw bytes of the struct instead of the clip's
// name.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class FixtureProbeTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureProbeTest, ReportsWhatTheClipHolds) {
  const FixtureCase& c = GetParam();
  auto t = NewTask(Fixture(c.file));
  // Checked before probing, since it tests the choice made from the name alone.
  EXPECT_EQ(c.lossless, t->losslessMode);
  const bool ok = ProbeTask(*t);
  EXPECT_EQ(c.error == nullptr, ok);
  EXPECT_EQ(std::u16string(c.error ? c.error : u""), t->errorText);
  EXPECT_EQ(ok ? TaskWaiting : TaskFailed, t->state);
  EXPECT_EQ(c.format, t->srcFormat);
  EXPECT_EQ(c.formatKind, ClassifyFormat(t->srcFormat));
  EXPECT_EQ(c.codec, t->srcVideoCodec);
  EXPECT_EQ(c.codecKind, ClassifyVideoCodec(t->srcVideoCodec));
  EXPECT_EQ(c.width, t->srcWidth);
  EXPECT_EQ(c.height, t->srcHeight);
  EXPECT_GE(t->srcVideoKbps, c.kbpsLow);
  EXPECT_LE(t->srcVideoKbps, c.kbpsHigh);
  EXPECT_EQ(c.level, t->maxQualityLevel);
  ASSERT_NE(nullptr, t->videoParams);
  EXPECT_EQ(c.outWidth, t->videoParams->width);
  EXPECT_EQ(c.outHeight, t->videoParams->height);
  EXPECT_EQ(c.outKbps, t->videoParams->bitrateKbps);
  EXPECT_EQ(c.level, t->videoParams->qualityLevel);
  // Whole seconds are the milliseconds cut down, so a clip of 2040 ms counts as 2 and one of 1960
  // ms as 1.
  EXPECT_EQ(t->rawDuration / 1000, t->durationSec);  // milliseconds and whole seconds
  EXPECT_GE(t->rawDuration, 1900);
  EXPECT_LE(t->rawDuration, 2100);
  // Must stop the test on a difference, because the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(c.audio.size(), t->audioStreams.size());
  for (size_t i = 0; i < c.audio.size(); ++i) {
    const MediaStreamInfo& want = c.audio[i];
    const MediaStreamInfo& got = t->audioStreams[i];
    EXPECT_EQ(want.streamId, got.streamId) << i;
    EXPECT_EQ(want.codec, got.codec) << i;
    EXPECT_EQ(want.name, got.name) << i;
    EXPECT_EQ(want.sampleRate, got.sampleRate) << i;
    // The tolerance is a whole-number division: 124 kbit/s allows 12 either way, 32 kbit/s allows
    // 3.
    EXPECT_NEAR(want.bitrateKbps, got.bitrateKbps, want.bitrateKbps / 10) << i;
  }
  EXPECT_EQ(c.audio.empty() ? -1 : 0, t->audioStreamIndex);
  if (c.audioOutKbps < 0) {
    EXPECT_EQ(nullptr, t->audioOut);
  } else {
    ASSERT_NE(nullptr, t->audioOut);
    EXPECT_EQ(c.audioOutKbps, t->audioOut->bitrateKbps);
  }
  EXPECT_EQ(FlagAudioReencode, t->flags);
}

INSTANTIATE_TEST_SUITE_P(EveryContainerFamily, FixtureProbeTest, ::testing::ValuesIn(FixtureCases()),
                         [](const ::testing::TestParamInfo<FixtureCase>& info) {
                           std::string name = info.param.file;
                           // Test names may hold no dots and must be unique, so only the part
                           // before the first underscore is used: "mp4_h264_aac_1280x720.mp4"
                           // becomes "mp4". A new clip therefore needs a prefix that no other row
                           // has.
                           name = name.substr(0, name.find('_'));
                           return name;
                         });

// The subtitle track of the Matroska clip comes out with its title and format; a failed
// 288-line task succeeds when remux is chosen.
TEST(SourceProbeLibraryTest, SubtitleStreamAndRemuxChoice) {
  auto mkv = NewTask(Fixture("mkv_mpeg4_2audio_srt_720x576.mkv"));
  ASSERT_TRUE(ProbeTask(*mkv));
  ASSERT_EQ(1u, mkv->subtitleStreams.size());
  // The id follows those of the clip's two audio tracks, 2 and 3 in the table above.
  EXPECT_EQ(4, mkv->subtitleStreams[0].streamId);
  EXPECT_EQ(u"中文字幕", mkv->subtitleStreams[0].name);
  EXPECT_EQ(u"UTF-8", mkv->subtitleStreams[0].codec);
  EXPECT_EQ(0, mkv->subtitleStreamIndex);

  auto small = NewTask(Fixture("3gp_h263_aac_352x288.3gp"));
  small->losslessMode = LosslessChosen;
  EXPECT_TRUE(ProbeTask(*small));
  // The level stays -1 although probing succeeds, so -1 alone does not mean that a task failed.
  EXPECT_EQ(-1, small->maxQualityLevel);
}

// Nine audio tracks: the first eight are reported.
TEST(SourceProbeLibraryTest, MoreThanEightStreamsGiveTheFirstEight) {
  auto t = NewTask(Fixture("mkv_nine_audio.mkv"));
  // With remux chosen, a missing quality level does not reject the task, so the outcome does not
  // hang on the picture.
  t->losslessMode = LosslessChosen;
  ASSERT_TRUE(ProbeTask(*t));
  ASSERT_EQ(8u, t->audioStreams.size());
  // The ids 1 to 8 in order show that the last track is the one left out and that none is skipped
  // before it.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i + 1, t->audioStreams[i].streamId);
}

// An ORX file (the program's own output) is recognised by the library as "ORX" and rejected
// as the program's own container, not as a file of unknown format.
TEST(SourceProbeLibraryTest, OwnContainerIsRejectedAsSuch) {
  TempFolder folder;
  folder.Write("earlier output.orx", orxtest::OrxFileBytes(5000, true));
  DiagRecorder diag;
  auto t = NewTask(folder.Wide("earlier output.orx"));
  EXPECT_FALSE(ProbeTask(*t));
  EXPECT_EQ(TaskFailed, t->state);
  EXPECT_EQ(u"不支持源文件格式", t->errorText);
  EXPECT_EQ(u"ORX", t->srcFormat);
  // The error text is the same as for an unknown format, so only the stored format and this line
  // show which rule rejected the file.
  EXPECT_EQ(1u, diag.Matching({"an ORX file already"}).size()) << diag.Dump();
}

// A name outside ASCII reaches the file.
TEST(SourceProbeLibraryTest, NonAsciiPath) {
  TempFolder folder;
  fs::create_directory(folder.Path() / "影片 目录");
  // The folder name has a space and the file name a character outside the basic plane, which takes
  // two UTF-16 units and has to be joined again on the way to the file system.
  fs::copy_file(ORX_FIXTURES_DIR "/mov_h264_640x480_noaudio.mov", folder.Path() / "影片 目录" / "测试 😀.mov");
  auto t = NewTask(folder.Wide("影片 目录/测试 😀.mov"));
  EXPECT_TRUE(ProbeTask(*t));
  EXPECT_EQ(640, t->srcWidth);
  // A name that is not UTF-8 reaches the file under its escaped bytes.
  fs::copy_file(ORX_FIXTURES_DIR "/mov_h264_640x480_noaudio.mov", folder.Path() / "caf\xE9.mov");
  // The lone byte E9 is not valid UTF-8, so the path is built with NativeToWide() from the bytes
  // of the name.
  auto latin1 = NewTask(NativeToWide(folder.Utf8() + "/caf\xE9.mov"));
  EXPECT_TRUE(ProbeTask(*latin1));
  EXPECT_EQ(640, latin1->srcWidth);
}

// A source that cannot be opened is not a format the library does not know: missing, a
// dangling link and a loop of links fail as unreadable, before the library is asked.
TEST(SourceProbeLibraryTest, UnreadableSourcesFailAsUnreadable) {
  TempFolder folder;
  fs::create_symlink(folder.Path() / "nowhere.mp4", folder.Path() / "dangling.mp4");
  // The link points to itself, so the path exists as a directory entry but following it never
  // reaches a file.
  fs::create_symlink(folder.Path() / "loop.mp4", folder.Path() / "loop.mp4");
  for (const char* name : {"missing.ts", "dangling.mp4", "loop.mp4"}) {
    DiagRecorder diag;
    auto t = NewTask(folder.Wide(name));
    EXPECT_FALSE(ProbeTask(*t)) << name;
    EXPECT_EQ(TaskFailed, t->state) << name;
    EXPECT_EQ(u"源文件读取错误", t->errorText) << name;
    EXPECT_EQ(1u, diag.Matching({"probing " + folder.Utf8() + "/" + name + ": the source cannot be opened"}).size())
        << diag.Dump();
    // When the library rejects a file, its reason appears in a "media information" line, as in
    // BrokenSources. No such line here shows that the source failed earlier.
    EXPECT_TRUE(diag.Matching({"media information"}).empty()) << diag.Dump();
  }
}

// Files that are no media fail with "不支持源文件格式": empty, text, random bytes; clips cut short or overwritten in the middle never crash or hang probing.
TEST(SourceProbeLibraryTest, BrokenSources) {
  TempFolder folder;
  folder.Write("empty.mp4", "");
  folder.Write("text.avi", "This is not a film, just some words.\n");
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. The damage
  // further down draws from the same generator, so its bytes depend on how many were taken before.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(300000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  folder.Write("noise.mkv", noise);
  const struct {
    const char* name;
    const char* why;  // the library's reason in the diagnostics
  } sources[] = {{"empty.mp4", "the file is empty"},
                 {"text.avi", "libmediainfo recognised no container"},
                 {"noise.mkv", "libmediainfo recognised no container"}};
  for (const auto& source : sources) {
    DiagRecorder diag;
    auto t = NewTask(folder.Wide(source.name));
    EXPECT_FALSE(ProbeTask(*t)) << source.name;
    EXPECT_EQ(u"不支持源文件格式", t->errorText) << source.name;
    // Two lines are expected for one bad file: this one with the library's reason, and the one
    // below with which probing itself gives up.
    EXPECT_EQ(1u,
              diag.Matching({"media information: " + (folder.Utf8() + "/" + source.name) + ": " + source.why}).size())
        << diag.Dump();
    EXPECT_EQ(1u,
              diag.Matching({"probing " + (folder.Utf8() + "/" + source.name) + ": GetFileDetailMediaInfo answered 0"})
                  .size())
        << diag.Dump();
  }

  for (const FixtureCase& c : FixtureCases()) {
    const std::vector<uint8_t> whole = [&] {
      TempFolder none;
      std::ifstream in(std::string(ORX_FIXTURES_DIR "/") + c.file, std::ios::binary);
      return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    // The cuts leave two short beginnings and a third of the clip, so probing meets data that ends
    // at different depths of the structure.
    for (size_t cut : {size_t{188}, size_t{4096}, whole.size() / 3}) {
      // The minimum keeps the end iterator inside the data if a clip is shorter than the cut.
      folder.Write("cut", std::vector<uint8_t>(whole.begin(), whole.begin() + std::min(cut, whole.size())));
      auto t = NewTask(folder.Wide("cut"));
      ProbeTask(*t);
      // Either verdict is fine, since a cut clip may still hold enough to be described. The task
      // just has to reach one of the two settled states.
      EXPECT_TRUE(t->state == TaskWaiting || t->state == TaskFailed) << c.file << " " << cut;
    }
    std::vector<uint8_t> damaged = whole;
    // Only the second quarter is overwritten: of 800 bytes, 200 to 399. The beginning stays whole,
    // so the container can still be recognised and the reader goes on into the noise.
    for (size_t i = damaged.size() / 4; i < damaged.size() / 2; ++i) damaged[i] = static_cast<uint8_t>(random());
    folder.Write("damaged", damaged);
    auto t = NewTask(folder.Wide("damaged"));
    ProbeTask(*t);
    EXPECT_TRUE(t->state == TaskWaiting || t->state == TaskFailed) << c.file;
  }
}

// Every real-world sample (truncated and malformed ones among them) is probed to a clean
// result.
TEST(SourceProbeLibraryTest, SharedSamples) {
  // The samples are optional, so a machine without them skips the test instead of failing it.
  if (!fs::exists(ORX_SAMPLES_DIR)) GTEST_SKIP() << "no shared samples";
  int probed = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ORX_SAMPLES_DIR)) {
    if (!entry.is_regular_file()) continue;
    auto t = NewTask(Utf8ToWide(entry.path().string()));
    const bool ok = ProbeTask(*t);
    // The return value and the state have to tell the same story, and a failure has to come with a
    // text for the user.
    EXPECT_EQ(ok, t->state == TaskWaiting) << entry.path();
    if (!ok) {
      EXPECT_FALSE(t->errorText.empty()) << entry.path();
    }
    ++probed;
  }
  // Without this the test would also pass on an empty folder, where the loop checks nothing.
  EXPECT_GT(probed, 10);
}

// Known samples: a 1080p FLV, a truncated WMV and a Microsoft MPEG-4 WMV.
TEST(SourceProbeLibraryTest, KnownSamples) {
  if (!fs::exists(ORX_SAMPLES_DIR)) GTEST_SKIP() << "no shared samples";
  auto flv = NewTask(Utf8ToWide(ORX_SAMPLES_DIR "/flv/h264_aac_1920x1080_testsrc.flv"));
  // The verdict is not checked: a rejected task keeps its source fields too, as
  // OwnContainerIsRejectedAsSuch shows, so they can be compared either way.
  ProbeTask(*flv);
  EXPECT_EQ(u"Flash Video", flv->srcFormat);
  EXPECT_EQ(u"AVC", flv->srcVideoCodec);
  EXPECT_EQ(1920, flv->srcWidth);
  EXPECT_EQ(1080, flv->srcHeight);

  auto wmv = NewTask(Utf8ToWide(ORX_SAMPLES_DIR "/wmv/wmv1_wmav2_3video_streams_truncated.wmv"));
  ProbeTask(*wmv);
  EXPECT_EQ(u"Windows Media", wmv->srcFormat);

  // A Microsoft MPEG-4 version 3 stream classifies as such, not as ISO MPEG-4.
  auto msMpeg4 = NewTask(Utf8ToWide(ORX_SAMPLES_DIR "/wmv/msmpeg4v3_wmav2_640x360_noplugin.wmv"));
  ProbeTask(*msMpeg4);
  // ISO MPEG-4 video ("MPEG-4 Visual" in the table above) is kind 2, so 17 shows that the two are
  // kept apart.
  EXPECT_EQ(17, ClassifyVideoCodec(msMpeg4->srcVideoCodec)) << WideToUtf8(msMpeg4->srcVideoCodec);
}

}  // namespace
