// The task list file: golden bytes, the loading rules, saving without losing the previous
// list, and random damage to the file.
#include "transcoder/tasks/TaskListFile.h"

#include "tests/support/DiagRecorder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

// The expected bytes, built field by field in file order (little-endian).
class Golden {
 public:
  Golden& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Golden& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Golden& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Golden& I64(int64_t v) {
    return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
  }
  Golden& Units(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    return *this;
  }
  Golden& Str(const std::u16string& s) { return U32(static_cast<uint32_t>(s.size() * 2)).Units(s); }
  Golden& Time(const SYSTEMTIME& t) {
    return U16(t.wYear)
        .U16(t.wMonth)
        .U16(t.wDayOfWeek)
        .U16(t.wDay)
        .U16(t.wHour)
        .U16(t.wMinute)
        .U16(t.wSecond)
        .U16(t.wMilliseconds);
  }
  Golden& Font(const LOGFONTW& f) {
    U32(f.lfHeight).U32(f.lfWidth).U32(f.lfEscapement).U32(f.lfOrientation).U32(f.lfWeight);
    U8(f.lfItalic)
        .U8(f.lfUnderline)
        .U8(f.lfStrikeOut)
        .U8(f.lfCharSet)
        .U8(f.lfOutPrecision)
        .U8(f.lfClipPrecision)
        .U8(f.lfQuality)
        .U8(f.lfPitchAndFamily);
    for (WCHAR c : f.lfFaceName) U16(c);
    return *this;
  }
  Golden& Overlay(const OverlaySettings& o) {
    U8(o.always).U32(o.outlineColor).U8(o.scroll).U32(o.textColor).U32(o.x).U32(o.y).U32(o.delay);
    return Font(o.font).U32(o.seconds).U32(o.times).U32(o.place).Str(o.text);
  }
  std::vector<uint8_t> bytes;
};

SYSTEMTIME At(WORD hour) { return {2024, 5, 3, 17, hour, 4, 5, 6}; }

// A probed H264 task with every kind of member set.
std::unique_ptr<DSTranscodeConfig> SampleTask() {
  auto t = std::make_unique<DSTranscodeConfig>();
  t->InitForSource(u"/片源/clip 𝄞.mp4");  // a character outside the basic plane
  t->state = TaskDone;
  t->startTime = At(10);
  t->endTime = At(11);
  t->reserved0 = 0x11;
  t->reserved3 = 0x33;
  t->srcWidth = 1280;
  t->srcHeight = 720;
  t->srcVideoKbps = 3500;
  t->maxQualityLevel = 1;
  t->srcVideoCodec = u"AVC";
  t->videoParams->width = 1280;
  t->videoParams->height = 720;
  t->videoParams->bitrateKbps = 1024;
  t->videoParams->qualityLevel = 1;
  t->videoParams->twoPass = 1;
  t->cropRect = {1, 2, 3, 4};
  t->audioStreams.push_back({2, 124, 48000, u"国语", u"AAC"});
  t->audioOut = std::make_unique<MediaStreamInfo>(MediaStreamInfo{2, 96, 48000, u"国语", u"AAC"});
  t->audioStreamIndex = 0;
  t->subtitleStreams.push_back({3, u"不保存", u"UTF-8"});
  t->subtitleStreamIndex = 0;
  t->errorText = u"";
  t->srcFormat = u"MPEG-4";
  t->durationSec = 2;
  t->rawDuration = 2000;
  t->flags = FlagAudioReencode;
  return t;
}

std::vector<uint8_t> GoldenFor(const DSTranscodeConfig& t) {
  Golden g;
  g.Units(u"100.000.000.002").U32(1);
  g.U32(t.reserved0).U32(t.state).Time(t.startTime).Time(t.endTime);
  g.U32(t.videoEncoder).U32(t.losslessMode).U32(t.reserved1).U32(t.reserved2).U32(t.reserved3);
  g.U32(t.srcWidth).U32(t.srcHeight).U32(t.srcVideoKbps).U32(t.maxQualityLevel).Str(t.srcVideoCodec);
  const VideoEncodeParams& v = *t.videoParams;
  g.U32(1).U32(v.bitrateKbps).U32(v.speed).U32(v.height).U32(v.keyFrameInterval).U32(v.qualityLevel).U32(v.width);
  g.U8(v.dctDenoise).U8(v.twoPass);
  g.U32(1).U32(2).U32(3).U32(4);
  g.U32(1).U32(124).U32(2).U32(48000).Str(u"AAC").Str(u"国语");
  g.U32(1).U32(96).U32(2).U32(48000).Str(u"AAC").Str(u"国语");
  g.U32(0).U32(0);
  g.Overlay(t.logo).Overlay(t.subtitle).Overlay(t.declaration);
  g.Str(t.srcPath).Str(t.dstPath).Str(t.errorText).Str(t.srcFormat);
  g.U32(2).I64(2000).U32(2);
  return g.bytes;
}

TEST(TaskListFileTest, EmptyListIs34Bytes) {
  const std::vector<uint8_t> bytes = EncodeTaskList(TaskList());
  Golden g;
  g.Units(u"100.000.000.002").U32(0);
  EXPECT_EQ(34u, bytes.size());
  EXPECT_EQ(g.bytes, bytes);
}

// A whole H264 record in file order; the video settings are the flag and 26 bytes.
TEST(TaskListFileTest, H264RecordGoldenBytes) {
  TaskList list;
  const DSTranscodeConfig* t = list.Append(SampleTask());
  const std::vector<uint8_t> bytes = EncodeTaskList(list);
  EXPECT_EQ(GoldenFor(*t), bytes);
  const size_t flagAt = 34 + 76 + 4 + 2 * 3;  // fixed part, then "AVC"
  EXPECT_EQ(1, bytes[flagAt]);
  EXPECT_EQ(1024, bytes[flagAt + 4] | (bytes[flagAt + 5] << 8));
  EXPECT_EQ(1, bytes[flagAt + 4 + 24 + 1]);  // twoPass is the 26th byte
  EXPECT_EQ(1, bytes[flagAt + 4 + 26]);      // cropRect.left follows
}

// VP8 stores six values; no parameters stores the flag 0 and nothing else; an encoder
// value of neither form stores the flag and nothing.
TEST(TaskListFileTest, VideoSettingsForms) {
  struct Case {
    int32_t encoder;
    bool params;
    uint32_t flag;
    size_t videoBytes;
  };
  const size_t base = EncodeTaskList([] {
                        TaskList l;
                        l.Append(std::make_unique<DSTranscodeConfig>());
                        return l;
                      }())
                          .size();
  for (const Case& c : {Case{EncoderVP8, true, 1, 24}, Case{EncoderNone, false, 0, 0}, Case{EncoderH264, true, 1, 26},
                        Case{7, true, 1, 0}}) {
    TaskList list;
    auto t = std::make_unique<DSTranscodeConfig>();
    t->videoEncoder = c.encoder;
    if (c.params) t->videoParams = std::make_unique<VideoEncodeParams>();
    list.Append(std::move(t));
    const std::vector<uint8_t> bytes = EncodeTaskList(list);
    EXPECT_EQ(base + c.videoBytes, bytes.size()) << c.encoder;
    EXPECT_EQ(c.flag, bytes[34 + 80]) << c.encoder;
  }
}

TEST(TaskListFileTest, RoundTripKeepsEverythingButSubtitleStreams) {
  TempFolder folder;
  TaskList list;
  list.Append(SampleTask());
  auto vp8 = std::make_unique<DSTranscodeConfig>();
  vp8->InitForSource(u"/a/b.avi");
  vp8->videoEncoder = EncoderVP8;
  vp8->videoParams = MakeVideoParams(EncoderVP8);
  vp8->videoParams->speed = 2;
  list.Append(std::move(vp8));
  ASSERT_EQ(ERROR_SUCCESS, SaveTaskList(folder.Wide(), list));

  TaskList loaded;
  ASSERT_TRUE(LoadTaskList(folder.Wide(), loaded));
  ASSERT_EQ(2u, loaded.size());
  const DSTranscodeConfig& a = loaded[0];
  EXPECT_EQ(u"/片源/clip 𝄞.mp4", a.srcPath);
  EXPECT_EQ(u"/片源/clip 𝄞.orx", a.dstPath);
  EXPECT_EQ(0x33, a.reserved3);
  EXPECT_EQ(11, a.endTime.wHour);
  EXPECT_EQ(1, a.videoParams->twoPass);
  EXPECT_EQ(3, a.cropRect.right);
  ASSERT_NE(nullptr, a.audioOut);
  EXPECT_EQ(96, a.audioOut->bitrateKbps);
  EXPECT_TRUE(a.subtitleStreams.empty());
  EXPECT_EQ(std::u16string(u"黑体"), std::u16string(a.declaration.font.lfFaceName));
  EXPECT_EQ(2, loaded[1].videoParams->speed);
  // Saved again, the loaded list gives the same bytes except for the subtitle streams,
  // which were never stored.
  EXPECT_EQ(EncodeTaskList(list), EncodeTaskList(loaded));
}

// States 2..4 load as 1; times are cleared for states 0 and 1; 5 and 6 keep both.
TEST(TaskListFileTest, LoadedStatesAndTimes) {
  TaskList list;
  for (int32_t state = 0; state <= 6; ++state) {
    auto t = std::make_unique<DSTranscodeConfig>();
    t->state = state;
    t->startTime = At(8);
    t->endTime = At(9);
    list.Append(std::move(t));
  }
  const std::vector<uint8_t> bytes = EncodeTaskList(list);
  TaskList loaded;
  ASSERT_TRUE(DecodeTaskList(bytes.data(), bytes.size(), loaded));
  const int32_t expected[] = {0, 1, 1, 1, 1, 5, 6};
  for (int i = 0; i <= 6; ++i) {
    EXPECT_EQ(expected[i], loaded[i].state) << i;
    EXPECT_EQ(i >= 5, IsTimeSet(loaded[i].startTime)) << i;
    EXPECT_EQ(i >= 5, IsTimeSet(loaded[i].endTime)) << i;
  }
  EXPECT_EQ(9, loaded[6].endTime.wHour);
}

// Cut at every length, the file gives exactly the records that end before the cut, and the
// error names the record that was cut, an offset inside it and the part the file ended in.
TEST(TaskListFileTest, ShortFileKeepsCompleteRecords) {
  TaskList list;
  std::vector<size_t> ends;
  for (int i = 0; i < 3; ++i) {
    list.Append(SampleTask());
    ends.push_back(EncodeTaskList(list).size());  // where record i ends in the file
  }
  const std::vector<uint8_t> bytes = EncodeTaskList(list);
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    TaskList loaded;
    TaskListLoadError error;
    const bool complete = DecodeTaskList(bytes.data(), cut, loaded, &error);
    size_t expected = 0;
    while (expected < ends.size() && ends[expected] <= cut) ++expected;
    ASSERT_EQ(expected, loaded.size()) << cut;
    EXPECT_EQ(cut == bytes.size(), complete) << cut;
    if (complete) continue;
    const std::string text = DescribeLoadError(error);
    EXPECT_LE(error.offset, cut) << text;
    if (cut < 30) {
      EXPECT_EQ(-1, error.record);
      EXPECT_NE(std::string::npos, text.find("ends inside the version text")) << text;
    } else if (cut < 34) {
      EXPECT_EQ(-1, error.record);
      EXPECT_EQ(30u, error.offset);
      EXPECT_NE(std::string::npos, text.find("ends inside the task count")) << text;
    } else {
      EXPECT_EQ(int64_t(expected), error.record) << text;
      EXPECT_EQ(3u, error.count);
      EXPECT_GE(error.offset, expected == 0 ? 34u : ends[expected - 1]) << text;
      EXPECT_EQ(0u, text.find("record index " + std::to_string(expected) + " of 3, byte offset " +
                              std::to_string(error.offset) + ": the file ends inside the record's "))
          << text;
    }
  }
}

// Where a cut falls names the part of the record: the fixed part, the audio streams, the
// strings at its end.
TEST(TaskListFileTest, CutRecordNamesItsPart) {
  TaskList list;
  list.Append(SampleTask());
  const std::vector<uint8_t> bytes = EncodeTaskList(list);
  const struct {
    size_t cut;
    const char* part;
  } cases[] = {{34 + 10, "fixed part"},
               {bytes.size() - 60, "paths, error text, format and duration"},
               {bytes.size() - 1, "paths, error text, format and duration"}};
  for (const auto& c : cases) {
    TaskList loaded;
    TaskListLoadError error;
    EXPECT_FALSE(DecodeTaskList(bytes.data(), c.cut, loaded, &error));
    EXPECT_NE(std::string::npos, error.reason.find(c.part)) << c.cut << ": " << error.reason;
  }
}

// Any different character of the version text loads nothing.
TEST(TaskListFileTest, OtherVersionLoadsNothing) {
  TaskList list;
  list.Append(SampleTask());
  const std::vector<uint8_t> good = EncodeTaskList(list);
  for (size_t i = 0; i < 30; ++i) {
    std::vector<uint8_t> bytes = good;
    bytes[i] ^= 0x01;
    TaskList loaded;
    TaskListLoadError error;
    EXPECT_FALSE(DecodeTaskList(bytes.data(), bytes.size(), loaded, &error));
    EXPECT_EQ(0u, loaded.size()) << i;
    EXPECT_EQ(0, DescribeLoadError(error).find("byte offset 0: the version text is ")) << DescribeLoadError(error);
  }
}

// A damaged list on disk says where it broke in the diagnostics; a missing one says nothing.
TEST(TaskListFileTest, LoadWritesWhyIntoDiagnostics) {
  TempFolder folder;
  DiagRecorder diag;
  TaskList loaded;
  TaskListLoadError error;
  EXPECT_FALSE(LoadTaskList(folder.Wide(), loaded, &error));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), error.systemError);
  EXPECT_TRUE(diag.Lines().empty()) << diag.Dump();

  TaskList list;
  list.Append(SampleTask());
  list.Append(SampleTask());
  std::vector<uint8_t> bytes = EncodeTaskList(list);
  bytes.resize(bytes.size() - 7);
  folder.Write("OrxTranscoder.lst", bytes);
  EXPECT_FALSE(LoadTaskList(folder.Wide(), loaded, &error));
  EXPECT_EQ(1u, loaded.size());
  EXPECT_EQ(1u, diag.Matching({"warning: task list " + folder.Utf8() +
                               "/OrxTranscoder.lst: record index 1 of 2, "
                               "byte offset " +
                               std::to_string(error.offset) + ": the file ends inside"})
                    .size())
      << diag.Dump();
}

// An odd string byte count keeps the whole characters and reads the odd byte.
TEST(TaskListFileTest, OddStringCountKeepsWholeCharacters) {
  TaskList list;
  auto t = std::make_unique<DSTranscodeConfig>();
  t->srcVideoCodec = u"AB";
  list.Append(std::move(t));
  std::vector<uint8_t> bytes = EncodeTaskList(list);
  const size_t countAt = 34 + 76;
  bytes[countAt] = 3;                            // "A" and half of "B"
  bytes.erase(bytes.begin() + countAt + 4 + 3);  // the other half is gone
  TaskList loaded;
  ASSERT_TRUE(DecodeTaskList(bytes.data(), bytes.size(), loaded));
  EXPECT_EQ(u"A", loaded[0].srcVideoCodec);
}

// A failed save keeps the previous list and leaves no temporary file.
TEST(TaskListFileTest, FailedSaveKeepsThePreviousList) {
  TempFolder folder;
  TaskList one;
  one.Append(SampleTask());
  ASSERT_EQ(ERROR_SUCCESS, SaveTaskList(folder.Wide(), one));
  const std::vector<uint8_t> before = folder.Read("OrxTranscoder.lst");

  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directory(folder.Path() / ("OrxTranscoder.lst.tmp" + std::to_string(getpid())));
  TaskList two;
  two.Append(SampleTask());
  two.Append(SampleTask());
  EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), SaveTaskList(folder.Wide(), two));
  EXPECT_EQ(before, folder.Read("OrxTranscoder.lst"));

  EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), SaveTaskList(folder.Wide("missing"), two));
  TaskList none;
  EXPECT_FALSE(LoadTaskList(folder.Wide("missing"), none));
  EXPECT_EQ(0u, none.size());
}

// Random truncation, bit flips, overwritten counts and inserted bytes never crash a load
// and never produce more records than the file declares.
TEST(TaskListFileTest, RandomDamageNeverCrashes) {
  TaskList list;
  for (int i = 0; i < 3; ++i) list.Append(SampleTask());
  const std::vector<uint8_t> good = EncodeTaskList(list);
  std::mt19937 random(42);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      const size_t at = 30 + random() % (bytes.size() - 30);  // keep the version mostly
      switch (random() % 4) {
        case 0:
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 1:
          bytes[at] = 0xFF;
          if (at + 3 < bytes.size()) bytes[at + 3] = static_cast<uint8_t>(random());
          break;
        case 2:
          bytes.insert(bytes.begin() + at, static_cast<uint8_t>(random()));
          break;
        case 3:
          bytes.resize(at);
          break;
      }
      if (bytes.size() <= 30) break;
    }
    TaskList loaded;
    DecodeTaskList(bytes.data(), bytes.size(), loaded);
    EXPECT_LE(loaded.size() * 34, bytes.size());
  }
  // Pure noise behind a valid version text and a huge count.
  for (int round = 0; round < 500; ++round) {
    Golden g;
    g.Units(u"100.000.000.002").U32(0xFFFFFFFFu);
    for (int i = static_cast<int>(random() % 4000); i > 0; --i) g.U8(static_cast<uint8_t>(random()));
    TaskList loaded;
    DecodeTaskList(g.bytes.data(), g.bytes.size(), loaded);
  }
}

}  // namespace
