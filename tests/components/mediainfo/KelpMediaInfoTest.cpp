// The media-information library as the program uses it: loaded from the program folder,
// its one export called with C linkage on a caller-owned block.
#include "components/mediainfo/MediaInfoBlock.h"
#include "components/mediainfo/MediaInfoText.h"

#include "platform/kernel/Library.h"
#include "platform/kernel/WString.h"
#include "tests/support/OrxFileBytes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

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
