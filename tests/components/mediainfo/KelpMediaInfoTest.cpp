// The media-information library as the program uses it: loaded from the program folder,
// its one export called with C linkage on a caller-owned block.
#include "components/mediainfo/MediaInfoBlock.h"
#include "components/mediainfo/MediaInfoText.h"

#include "platform/kernel/Library.h"
#include "platform/kernel/WString.h"
#include "tests/support/OrxFileBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

class KelpMediaInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryW(Utf8ToWide(ORX_BIN_DIR "/KelpMediaInfo.so").c_str());
    ASSERT_NE(nullptr, library_) << GetLastLibraryErrorText();
    call_ = reinterpret_cast<kelp::GetFileDetailMediaInfoFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(library_, kelp::kExportName)));
    ASSERT_NE(nullptr, call_);
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
  }
  int Call(const std::string& path, kelp::OwnedMediaInfoBlock& block) {
    return call_(Utf8ToWide(path).c_str(), &block.block);
  }

  HMODULE library_ = nullptr;
  kelp::GetFileDetailMediaInfoFn call_ = nullptr;
};

template <size_t N>
bool Terminated(const char16_t (&area)[N]) {
  for (char16_t c : area)
    if (c == 0) return true;
  return false;
}

// The library fills exactly the reported streams and leaves every other block zero.
TEST_F(KelpMediaInfoTest, FillsOnlyTheReportedStreams) {
  kelp::OwnedMediaInfoBlock block;
  ASSERT_EQ(1, Call(ORX_FIXTURES_DIR "/mkv_mpeg4_2audio_srt_720x576.mkv", block));
  EXPECT_EQ(1, block.block.status);
  EXPECT_EQ(1, block.block.videoCount);
  EXPECT_EQ(2, block.block.audioCount);
  EXPECT_EQ(1, block.block.subtitleCount);
  EXPECT_EQ(u"Matroska", std::u16string(block.block.format));
  EXPECT_EQ(25000, block.video[0].frameRateMilli);
  EXPECT_EQ(1, block.audio[1].channels);                                      // a mono tone
  EXPECT_EQ(u"  English commentary  ", std::u16string(block.audio[1].name));  // untrimmed here
  EXPECT_EQ(0, block.video[1].width);
  EXPECT_EQ(0, block.audio[2].sampleRate);
  EXPECT_EQ(0, block.subtitle[1].streamId);
  EXPECT_TRUE(Terminated(block.block.format));
}

// Microsoft MPEG-4 streams, which the parser calls "MPEG-4 Visual" like ISO MPEG-4, carry
// their Microsoft version; an ISO MPEG-4 stream does not.
TEST_F(KelpMediaInfoTest, MicrosoftMpeg4StreamsNameTheirVersion) {
  const struct {
    const char* file;
    const char16_t* codec;
  } cases[] = {
      {"/wmv/msmpeg4v3_wmav2_640x360_noplugin.wmv", u"MPEG-4 Visual (MS-MPEG4 v3)"},
      {"/avi/msmpeg4v2_msadpcm_640x356.avi", u"MPEG-4 Visual (MS-MPEG4 v2)"},
      {"/avi/fmp4_mp3_96x54.avi", u"MPEG-4 Visual"},
  };
  for (const auto& c : cases) {
    const std::string path = ORX_SAMPLES_DIR + std::string(c.file);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no shared sample " << c.file;
    kelp::OwnedMediaInfoBlock block;
    ASSERT_EQ(1, Call(path, block)) << c.file;
    EXPECT_EQ(c.codec, std::u16string(block.video[0].codec)) << c.file;
  }
}

// The display matrix's turn is reported clockwise, beside the stored size.
TEST_F(KelpMediaInfoTest, ReportsTheDisplayTurn) {
  for (const auto& [file, turn] : {std::pair{"mp4_h264_cw90_640x480.mp4", 90},
                                   {"mp4_h264_cw180_640x480.mp4", 180},
                                   {"mp4_h264_cw270_640x480.mp4", 270},
                                   {"mp4_h264_aac_1280x720.mp4", 0}}) {
    kelp::OwnedMediaInfoBlock block;
    ASSERT_EQ(1, Call(std::string(ORX_FIXTURES_DIR "/") + file, block)) << file;
    EXPECT_EQ(turn, block.video[0].rotation) << file;
    EXPECT_EQ(turn == 0 ? 1280 : 640, block.video[0].width) << file;
  }
}

// An AVI cut to 60 % or an ASF cut to 40 % keeps the video rate of the whole file (its
// header's declared size over its duration, less the audio), where libmediainfo alone
// measures only the part that is there. An ASF marked as a broadcast declares no size: its
// measured rate stays.
TEST_F(KelpMediaInfoTest, CutShortFilesKeepTheWholeFilesRate) {
  TempFolder folder;
  const std::string cutAsf = ORX_FIXTURES_DIR "/wmv_wmv2_wmav2_640x480_cut.wmv";
  std::vector<uint8_t> broadcast = [&] {
    std::ifstream in(cutAsf, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  // The flags of the file properties object (the muxer writes it as the first child).
  const uint8_t fileProperties[4] = {0xA1, 0xDC, 0xAB, 0x8C};
  const auto at = std::search(broadcast.begin(), broadcast.end(), fileProperties, fileProperties + 4);
  ASSERT_NE(broadcast.end(), at);
  *(at + 88) |= 1;
  folder.Write("broadcast.wmv", broadcast);

  const struct {
    const char* whole;
    std::string cut;
    bool corrected;
  } cases[] = {
      {"avi_mpeg4_mp3_640x480.avi", ORX_FIXTURES_DIR "/avi_mpeg4_mp3_640x480_cut.avi", true},
      {"wmv_wmv2_wmav2_640x480.wmv", cutAsf, true},
      {"wmv_wmv2_wmav2_640x480.wmv", (folder.Path() / "broadcast.wmv").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    kelp::OwnedMediaInfoBlock whole, cut;
    ASSERT_EQ(1, Call(std::string(ORX_FIXTURES_DIR "/") + c.whole, whole));
    ASSERT_EQ(1, Call(c.cut, cut));
    const double ratio = double(cut.video[0].bitrate) / double(whole.video[0].bitrate);
    if (c.corrected) {
      EXPECT_NEAR(1.0, ratio, 0.1) << cut.video[0].bitrate << " of " << whole.video[0].bitrate;
    } else {
      EXPECT_LT(ratio, 0.8) << cut.video[0].bitrate << " of " << whole.video[0].bitrate;
    }
  }
}

// Nothing to read, nothing understood: zero answers and status 0.
TEST_F(KelpMediaInfoTest, RefusesWhatItCannotRead) {
  for (const char* path : {"/nonexistent/file.mkv", ORX_BIN_DIR, "/dev/null"}) {
    kelp::OwnedMediaInfoBlock block;
    EXPECT_EQ(0, Call(path, block)) << path;
    EXPECT_EQ(0, block.block.status) << path;
  }
  kelp::OwnedMediaInfoBlock block;
  EXPECT_EQ(0, call_(nullptr, &block.block));
  EXPECT_EQ(0, call_(u"/x", nullptr));
}

// The text helpers: number prefixes, decimals without the locale, areas cut at a character.
TEST(MediaInfoTextTest, Conversions) {
  EXPECT_EQ(4352, kelp::LeadingNumber(L"4352 (0x1100)"));
  EXPECT_EQ(44100, kelp::LeadingNumber(L"44100 / 22050"));
  EXPECT_EQ(0, kelp::LeadingNumber(L"n/a"));
  EXPECT_EQ(INT32_MAX, kelp::LeadingNumber(L"99999999999999"));
  EXPECT_DOUBLE_EQ(1920.5, kelp::Decimal(L"1920.500000"));
  EXPECT_EQ(29970, kelp::DecimalThousandths(L"29.970"));
  char16_t area[4];
  kelp::CopyText(L"ab\U0001D11E", area);  // the pair does not fit after "ab": cut before it
  EXPECT_EQ(u"ab", std::u16string(area));
  kelp::CopyText(L"a\U0001D11E", area);
  EXPECT_EQ(u"a\U0001D11E", std::u16string(area));
}

// The program's own container, which libmediainfo does not know, is reported as "ORX"
// with its streams; an unfinished file (durations still 0) gets the span of its packets.
TEST_F(KelpMediaInfoTest, RecognisesOrxFiles) {
  TempFolder folder;
  folder.Write("done.orx", orxtest::OrxFileBytes(3000, true));
  folder.Write("unfinished.orx", orxtest::OrxFileBytes(3000, false));
  std::vector<uint8_t> headOnly = orxtest::OrxFileBytes(3000, true);
  headOnly.resize(86);
  folder.Write("head_only.orx", headOnly);

  kelp::OwnedMediaInfoBlock done;
  ASSERT_EQ(1, Call((folder.Path() / "done.orx").string(), done));
  EXPECT_EQ(1, done.block.status);
  EXPECT_EQ(u"ORX", std::u16string(done.block.format));
  EXPECT_EQ(3, done.block.durationSec);
  EXPECT_EQ(3000, done.block.rawDuration);
  ASSERT_EQ(1, done.block.videoCount);
  EXPECT_EQ(u"H264", std::u16string(done.video[0].codec));
  EXPECT_EQ(640, done.video[0].width);
  EXPECT_EQ(360, done.video[0].height);
  EXPECT_EQ(25000, done.video[0].frameRateMilli);
  ASSERT_EQ(1, done.block.audioCount);
  EXPECT_EQ(u"VORBIS", std::u16string(done.audio[0].codec));
  EXPECT_EQ(44100, done.audio[0].sampleRate);
  EXPECT_EQ(2, done.audio[0].channels);

  kelp::OwnedMediaInfoBlock unfinished;
  ASSERT_EQ(1, Call((folder.Path() / "unfinished.orx").string(), unfinished));
  EXPECT_EQ(u"ORX", std::u16string(unfinished.block.format));
  EXPECT_EQ(2960, unfinished.block.rawDuration);  // first to last packet time
  EXPECT_EQ(2, unfinished.block.durationSec);

  kelp::OwnedMediaInfoBlock head;
  ASSERT_EQ(1, Call((folder.Path() / "head_only.orx").string(), head));
  EXPECT_EQ(u"ORX", std::u16string(head.block.format));
  EXPECT_EQ(0, head.block.videoCount);
  EXPECT_EQ(0, head.block.audioCount);
}

}  // namespace
