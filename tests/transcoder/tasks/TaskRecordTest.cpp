// The task record: reset values, initial values for a new source (output path, subtitle
// file, overlay and encoder defaults from the settings store), deep copies, state texts
// and the totals.
#include "transcoder/tasks/TaskList.h"
#include "transcoder/tasks/TaskRecord.h"

#include "tests/support/TempFolder.h"
#include "transcoder/settings/SettingsStore.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from the built-in settings and restores them afterwards.
class TaskRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings() = SettingsStore(); }
  void TearDown() override { Settings() = SettingsStore(); }
  TempFolder folder_;
};

TEST_F(TaskRecordTest, ResetGivesTheValuesOfANewRecord) {
  DSTranscodeConfig t;
  t.state = TaskDone;
  t.videoEncoder = EncoderH264;
  t.videoParams = MakeVideoParams(EncoderH264);
  t.audioOut = std::make_unique<MediaStreamInfo>();
  t.logo.text = u"x";
  t.reserved2 = 9;
  t.startTime.wHour = 3;
  t.Reset();
  EXPECT_EQ(TaskNew, t.state);
  EXPECT_EQ(EncoderNone, t.videoEncoder);
  EXPECT_EQ(LosslessImpossible, t.losslessMode);
  EXPECT_EQ(nullptr, t.videoParams);
  EXPECT_EQ(nullptr, t.audioOut);
  EXPECT_EQ(u"", t.logo.text);
  EXPECT_EQ(0, t.reserved2);
  EXPECT_FALSE(IsTimeSet(t.startTime));
  EXPECT_EQ(0xFFFF, t.endTime.wHour);
  EXPECT_EQ(0, t.endTime.wYear);
  EXPECT_EQ(0, t.audioStreamIndex);
  EXPECT_EQ(0, t.subtitleStreamIndex);
}

// With the built-in settings: H264 at speed 5, output next to the source, logo and
// declaration from the store, the fixed subtitle block.
TEST_F(TaskRecordTest, InitForSourceWithBuiltInSettings) {
  DSTranscodeConfig t;
  ASSERT_TRUE(t.InitForSource(u"/films/a.b.mkv"));
  EXPECT_EQ(u"/films/a.b.mkv", t.srcPath);
  EXPECT_EQ(u"/films/a.b.orx", t.dstPath);
  EXPECT_EQ(EncoderH264, t.videoEncoder);
  ASSERT_NE(nullptr, t.videoParams);
  EXPECT_EQ(5, t.videoParams->speed);
  EXPECT_EQ(15, t.videoParams->keyFrameInterval);
  EXPECT_EQ(0, t.videoParams->twoPass);
  EXPECT_EQ(0, t.videoParams->dctDenoise);
  EXPECT_EQ(LosslessImpossible, t.losslessMode);

  EXPECT_EQ(20, t.logo.x);
  EXPECT_EQ(1, t.logo.always);
  EXPECT_EQ(5, t.logo.times);
  EXPECT_EQ(60, t.logo.seconds);
  EXPECT_EQ(0u, t.logo.textColor);
  EXPECT_EQ(0, t.logo.font.lfHeight);

  EXPECT_EQ(0xFF0000FFu, t.declaration.textColor);
  EXPECT_EQ(0xFF000000u, t.declaration.outlineColor);
  EXPECT_EQ(1, t.declaration.scroll);
  EXPECT_EQ(1, t.declaration.always);
  EXPECT_EQ(-36, t.declaration.font.lfHeight);
  EXPECT_EQ(std::u16string(u"黑体"), std::u16string(t.declaration.font.lfFaceName));

  EXPECT_EQ(std::u16string(u"宋体"), std::u16string(t.subtitle.font.lfFaceName));
  EXPECT_EQ(0xFFFFFFFFu, t.subtitle.textColor);
  EXPECT_EQ(0, t.subtitle.place);
  EXPECT_EQ(u"", t.subtitle.text);
}

// Output path and base name rules.
TEST_F(TaskRecordTest, OutputPathRules) {
  struct Case {
    const char16_t* source;
    uint32_t useSourceFolder;
    const char16_t* defaultDirectory;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"/in/clip.mp4", 1, u"", u"/in/clip.orx"},
      {u"/in/.hidden", 1, u"", u"/in/.hidden.orx"},  // leading dot: whole name
      {u"/in/noext", 1, u"", u"/in/noext.orx"},
      {u"/in/clip.mp4", 0, u"/out", u"/out/clip.orx"},   // slash appended
      {u"/in/clip.mp4", 0, u"/out/", u"/out/clip.orx"},  // not doubled
      {u"/in/clip.mp4", 0, u"", u"/in/clip.orx"},        // empty folder: source folder
  };
  for (const Case& c : cases) {
    Settings().IsUseDedaultPath = c.useSourceFolder;
    Settings().DefaultDirectory = c.defaultDirectory;
    DSTranscodeConfig t;
    ASSERT_TRUE(t.InitForSource(c.source));
    EXPECT_EQ(std::u16string(c.expected), t.dstPath);
  }
  DSTranscodeConfig t;
  EXPECT_FALSE(t.InitForSource(u"clip.mp4"));
}

// Settings in the store reach the new task; encoder values other than 0 and 1 give no
// video parameters; remux candidates start with losslessMode 1.
TEST_F(TaskRecordTest, InitForSourceFollowsTheStore) {
  SettingsStore& s = Settings();
  s.V_EncodeSpeed = 8;
  s.V_EncodeTwice = 1;
  s.V_EncodeDTC = 1;
  s.LOGO_PATH = u"/logo.png";
  s.LOGO_PLACE = 4;
  s.DECLARE_TEXT = u"版权";
  DSTranscodeConfig h264;
  ASSERT_TRUE(h264.InitForSource(u"/in/a.MP4"));
  EXPECT_EQ(8, h264.videoParams->speed);
  EXPECT_EQ(1, h264.videoParams->twoPass);
  EXPECT_EQ(1, h264.videoParams->dctDenoise);
  EXPECT_EQ(u"/logo.png", h264.logo.text);
  EXPECT_EQ(4, h264.logo.place);
  EXPECT_EQ(u"版权", h264.declaration.text);
  EXPECT_EQ(LosslessPossible, h264.losslessMode);

  s.V_EncodeType = 0;
  DSTranscodeConfig vp8;
  ASSERT_TRUE(vp8.InitForSource(u"/in/a.avi"));
  EXPECT_EQ(EncoderVP8, vp8.videoEncoder);
  EXPECT_EQ(1, vp8.videoParams->speed);
  EXPECT_EQ(0, vp8.videoParams->twoPass);

  s.V_EncodeType = 7;
  DSTranscodeConfig other;
  ASSERT_TRUE(other.InitForSource(u"/in/a.avi"));
  EXPECT_EQ(7, other.videoEncoder);
  EXPECT_EQ(nullptr, other.videoParams);
}

// The subtitle file is the first readable of .srt, .ass, .ssa, .smi next to the source.
TEST_F(TaskRecordTest, SubtitleFileNextToTheSource) {
  folder_.Write("film.ass", "x");
  folder_.Write("film.smi", "x");
  DSTranscodeConfig t;
  ASSERT_TRUE(t.InitForSource(folder_.Wide("film.mkv")));
  EXPECT_EQ(folder_.Wide("film.ass"), t.subtitle.text);
  folder_.Write("film.srt", "x");
  ASSERT_TRUE(t.InitForSource(folder_.Wide("film.mkv")));
  EXPECT_EQ(folder_.Wide("film.srt"), t.subtitle.text);
}

// A copy owns its parameters, output audio and streams; reserved1..3 are not copied.
TEST_F(TaskRecordTest, CopyIsDeepAndSkipsReserved) {
  DSTranscodeConfig a;
  ASSERT_TRUE(a.InitForSource(u"/in/a.mp4"));
  a.videoParams->width = 640;
  a.audioOut = std::make_unique<MediaStreamInfo>();
  a.audioOut->bitrateKbps = 96;
  a.audioStreams.push_back({3, 128, 48000, u"国语", u"AAC"});
  a.subtitleStreams.push_back({4, u"中文", u"UTF-8"});
  a.reserved0 = 5;
  a.reserved1 = 6;
  a.errorText = u"e";

  DSTranscodeConfig b;
  b.reserved1 = 1;
  b = a;
  EXPECT_EQ(5, b.reserved0);
  EXPECT_EQ(1, b.reserved1);
  ASSERT_NE(nullptr, b.videoParams);
  EXPECT_NE(a.videoParams.get(), b.videoParams.get());
  b.videoParams->width = 320;
  b.audioOut->bitrateKbps = 48;
  b.audioStreams[0].name = u"x";
  EXPECT_EQ(640, a.videoParams->width);
  EXPECT_EQ(96, a.audioOut->bitrateKbps);
  EXPECT_EQ(u"国语", a.audioStreams[0].name);
  EXPECT_EQ(1u, b.subtitleStreams.size());
  EXPECT_EQ(u"e", b.errorText);

  b = b;  // self-assignment changes nothing
  EXPECT_EQ(320, b.videoParams->width);

  DSTranscodeConfig none;
  b = none;
  EXPECT_EQ(nullptr, b.videoParams);
  EXPECT_EQ(nullptr, b.audioOut);
}

TEST_F(TaskRecordTest, StateTextsAndTotals) {
  const char16_t* texts[] = {u"", u"", u"", u"", u"暂停", u"完成", u"失败", u""};
  for (int state = 0; state < 8; ++state) EXPECT_EQ(std::u16string(texts[state]), StateText(state));

  TaskList list;
  for (int32_t state : {TaskNew, TaskDone, TaskFailed, TaskDone, TaskRunning}) {
    auto t = std::make_unique<DSTranscodeConfig>();
    t->state = state;
    list.Append(std::move(t));
  }
  const TaskCounts counts = CountTasks(list);
  EXPECT_EQ(5, counts.total);
  EXPECT_EQ(2, counts.done);
  EXPECT_EQ(1, counts.failed);
}

// The output audio bit rate follows the level only with FlagAudioReencode and audioOut.
TEST_F(TaskRecordTest, AudioBitrateForLevel) {
  DSTranscodeConfig t;
  t.audioOut = std::make_unique<MediaStreamInfo>();
  t.audioOut->bitrateKbps = 7;
  ApplyAudioBitrateForLevel(t, 2);
  EXPECT_EQ(7, t.audioOut->bitrateKbps);
  t.flags = FlagAudioReencode;
  const int expected[] = {48, 48, 96, 128, 48};  // levels -1, 0, 1, 2, 3
  for (int level = -1; level <= 3; ++level) {
    ApplyAudioBitrateForLevel(t, level);
    EXPECT_EQ(expected[level + 1], t.audioOut->bitrateKbps) << level;
  }
}

}  // namespace
