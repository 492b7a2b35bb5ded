// The post-video filter's pictures, checked pixel by pixel through its own interfaces and
// its pipeline: cropping and scaling, a logo with alpha, Chinese declaration text, a
// GB18030 subtitle file, opacity 0, the showing schedule, and the encodings of subtitle text.
#include <gtest/gtest.h>

#include <algorithm>

#include "components/postvideo/CPostVideoFilter.h"
#include "components/postvideo/OverlaySchedule.h"
#include "components/postvideo/TextEncoding.h"
#include "platform/com/Com.h"
#include "tests/components/postvideo/FontconfigCleanup.h"
#include "tests/components/postvideo/OverlayTestPictures.h"
#include "tests/support/TempFolder.h"

using overlaytest::ChangeCount;
using overlaytest::CountChanges;
using overlaytest::Font;
using overlaytest::TestPicture;

namespace {

constexpr int64_t kSecond = 10'000'000;

class PostVideoOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    CUnknown* object = CPostVideoFilter::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    ASSERT_EQ(
        object->NonDelegatingQueryInterface(IID_IPostVideoControl, reinterpret_cast<void**>(control_.GetAddressOf())),
        S_OK);
    filter_ = static_cast<CPostVideoFilter*>(control_.Get());
    ASSERT_EQ(control_.As(&subtitle_), S_OK);
    ASSERT_EQ(control_.As(&overlay_), S_OK);
  }

  // `in` through the pipeline into a new picture of the output size for `in`.
  TestPicture Process(const TestPicture& in, int64_t time) {
    int w = 0, h = 0;
    filter_->Pipeline().OutputSizeFor(in.view.width, in.view.height, &w, &h);
    TestPicture out(w, h, 0, 0, 0);
    EXPECT_TRUE(filter_->Pipeline().Process(in.view, out.view, time));
    return out;
  }

  std::u16string Path(const std::string& name) const { return folder_.Wide(name); }

  TempFolder folder_;
  ComPtr<IPostVideoControl> control_;
  ComPtr<IPostVideoSubtitle> subtitle_;
  ComPtr<IPostVideoOverlay> overlay_;
  CPostVideoFilter* filter_ = nullptr;
};

// A picture whose left 16 columns are white and whose top 8 rows are black, the rest mid
// grey: cropping those margins away must leave no white and no black.
TEST_F(PostVideoOverlayTest, CropsTheMarginsAndScalesToTheOutputSize) {
  TestPicture in(320, 240, 128);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (x < 16)
        in.bytes[size_t(y) * 320 + x] = 235;
      else if (y < 8)
        in.bytes[size_t(y) * 320 + x] = 16;

  const struct {
    LONG left, right, top, bottom, width, height;
    int outWidth, outHeight;
    bool marginsGone;
  } cases[] = {
      {16, 0, 8, 0, 0, 0, 304, 232, true},      // crop only: the cropped size
      {16, 0, 8, 0, 160, 120, 160, 120, true},  // crop and scale down
      {16, 0, 8, 0, 640, 480, 640, 480, true},  // crop and scale up
      {0, 0, 0, 0, 161, 99, 160, 98, false},    // odd sizes round down to even
      {300, 30, 0, 0, 0, 0, 320, 240, false},   // margins leaving nothing are not applied
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left << "," << c.right << "," << c.top << " -> " << c.width << "x"
                                      << c.height);
    ASSERT_EQ(control_->SetCrop(c.left, c.right, c.top, c.bottom), S_OK);
    ASSERT_EQ(control_->SetOutputSize(c.width, c.height), S_OK);
    TestPicture out = Process(in, 0);
    EXPECT_EQ(out.view.width, c.outWidth);
    EXPECT_EQ(out.view.height, c.outHeight);
    int extremes = 0;
    for (int y = 0; y < out.view.height; ++y)
      for (int x = 0; x < out.view.width; ++x) extremes += out.Luma(x, y) > 200 || out.Luma(x, y) < 50;
    if (c.marginsGone)
      EXPECT_EQ(extremes, 0);
    else
      EXPECT_GT(extremes, 0);
  }
  EXPECT_EQ(control_->SetCrop(-1, 0, 0, 0), E_INVALIDARG);
  EXPECT_EQ(control_->SetOutputSize(-2, 100), E_INVALIDARG);
  EXPECT_EQ(control_->SetOutputSize(100000, 100), E_INVALIDARG);
}

// A 40 x 20 logo: left half opaque red, right quarter transparent, the quarter between
// half-transparent green. Drawn with its corner at (100, 50).
TEST_F(PostVideoOverlayTest, LogoWithAlphaIsBlendedAtItsPosition) {
  std::vector<uint8_t> rgba(40 * 20 * 4);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = &rgba[(size_t(y) * 40 + x) * 4];
      if (x < 20)
        p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
      else if (x < 30)
        p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 128;
      else
        p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 0;
    }
  const std::string png = (folder_.Path() / "logo.png").string();
  ASSERT_TRUE(overlaytest::WritePng(png, rgba, 40, 20));
  ASSERT_EQ(overlay_->SetLogoPicture(Path("logo.png").c_str()), S_OK);
  ASSERT_EQ(overlay_->SetLogoPosition(10, 100, 50), S_OK);

  TestPicture in(320, 240, 100);
  TestPicture out = Process(in, 0);
  const YuvColor red = RgbToYuv(255, 0, 0), green = RgbToYuv(0, 255, 0);
  EXPECT_NEAR(out.Luma(105, 55), red.y, 1);
  EXPECT_NEAR(out.V(106, 56), red.v, 1);
  EXPECT_NEAR(out.Luma(124, 60), (green.y * 128 + 100 * 127) / 255, 2);
  EXPECT_EQ(out.Luma(135, 60), 100) << "transparent part";
  EXPECT_EQ(out.Luma(99, 55), 100) << "left of the logo";
  EXPECT_EQ(out.Luma(105, 70), 100) << "below the logo";
  const ChangeCount changes = CountChanges(in.view, out.view, RECT{100, 50, 130, 70});
  EXPECT_EQ(changes.outside, 0);
  EXPECT_EQ(changes.inside, 30 * 20);

  // Partly outside the picture: clipped, nothing else touched.
  ASSERT_EQ(overlay_->SetLogoPosition(10, 300, 230), S_OK);
  TestPicture clipped = Process(in, 0);
  EXPECT_EQ(CountChanges(in.view, clipped.view, RECT{300, 230, 320, 240}).outside, 0);
  EXPECT_NEAR(clipped.Luma(310, 235), red.y, 1);

  EXPECT_EQ(overlay_->SetLogoPosition(3, 0, 0), E_INVALIDARG);
  ASSERT_EQ(overlay_->ClearLogo(), S_OK);
  TestPicture cleared = Process(in, 0);
  EXPECT_EQ(cleared.bytes, in.bytes);
}

// Chinese text through the default faces of the program ("黑体" is not installed here): the
// glyphs come from the CJK font, so different characters draw different pixels, all within
// the text's box near its position.
TEST_F(PostVideoOverlayTest, ChineseDeclarationTextDrawsGlyphsAtItsPosition) {
  TestPicture in(640, 360, 60);
  ASSERT_EQ(overlay_->SetDeclarationFont(Font(u"黑体", 32)), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationColor(0xFFFFFFFF), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationOutlineColor(0xFF000000), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationPosition(10, 40, 100), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationSchedule(0, 0, 1), S_OK);

  ASSERT_EQ(overlay_->SetDeclarationText(u"中中中中"), S_OK);
  TestPicture first = Process(in, 0);
  ASSERT_EQ(overlay_->SetDeclarationText(u"文文文文"), S_OK);
  TestPicture second = Process(in, 0);

  const RECT box{40, 100, 40 + 4 * 40, 100 + 48};
  const ChangeCount changes = CountChanges(in.view, first.view, box);
  EXPECT_EQ(changes.outside, 0);
  EXPECT_GT(changes.inside, 4 * 100) << "four glyphs with outlines";
  int bright = 0;
  for (int y = 100; y < 148; ++y)
    for (int x = 40; x < 200; ++x) bright += first.Luma(x, y) > 200;
  EXPECT_GT(bright, 100) << "white glyph bodies";
  EXPECT_GT(CountChanges(first.view, second.view, box).inside, 100) << "real glyphs, not one missing-glyph box";

  ASSERT_EQ(overlay_->ClearDeclaration(), S_OK);
  EXPECT_EQ(Process(in, 0).bytes, in.bytes);
}

// A declaration far wider than any picture (hundreds or thousands of characters) is drawn:
// clipped after the glyphs that fit the canvas, scrolling or standing still.
TEST_F(PostVideoOverlayTest, LongDeclarationsAreDrawnClipped) {
  TestPicture in(640, 120, 60);
  ASSERT_EQ(overlay_->SetDeclarationFont(Font(u"黑体", 32)), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationPosition(10, 0, 40), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationSchedule(0, 0, 1), S_OK);
  for (const size_t length : {100u, 1000u, 3000u})
    for (const BYTE scroll : {BYTE(0), BYTE(1)}) {
      SCOPED_TRACE(std::to_string(length) + " characters, scroll " + std::to_string(scroll));
      ASSERT_EQ(overlay_->SetDeclarationScroll(-80, scroll), S_OK);
      std::u16string text;
      while (text.size() < length) text += u"版权声明 ";
      text.resize(length);
      ASSERT_EQ(overlay_->SetDeclarationText(text.c_str()), S_OK);
      const RECT drawn = overlaytest::ChangedBounds(in.view, Process(in, 2 * kSecond).view);
      EXPECT_GT(drawn.right - drawn.left, 100) << "nothing drawn";
      EXPECT_NEAR(drawn.top, 40, 8);
    }
}

// Scrolling: -80 moves the text 80 pixels per second to the left, entering at the right
// edge when its showing starts; +80 moves it the other way; x is not used meanwhile.
TEST_F(PostVideoOverlayTest, DeclarationScrollsAtItsSpeedAndDirection) {
  TestPicture in(640, 120, 60);
  ASSERT_EQ(overlay_->SetDeclarationFont(Font(u"黑体", 24)), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationText(u"滚动"), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationPosition(10, 300, 40), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationSchedule(0, 0, 1), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationScroll(-80, 1), S_OK);
  const RECT start = overlaytest::ChangedBounds(in.view, Process(in, 0).view);
  const RECT oneSecond = overlaytest::ChangedBounds(in.view, Process(in, kSecond).view);
  const RECT twoSeconds = overlaytest::ChangedBounds(in.view, Process(in, 2 * kSecond).view);
  EXPECT_EQ(start.right, 0) << "just beyond the right edge when the showing starts";
  EXPECT_NEAR(oneSecond.left, 640 - 80, 3);
  EXPECT_NEAR(twoSeconds.left, 640 - 160, 3);
  EXPECT_NEAR(twoSeconds.top, 40, 3) << "at its y";

  ASSERT_EQ(overlay_->SetDeclarationScroll(80, 1), S_OK);
  const RECT right = overlaytest::ChangedBounds(in.view, Process(in, 2 * kSecond).view);
  EXPECT_NEAR(right.right, 160, 3) << "left to right";

  ASSERT_EQ(overlay_->SetDeclarationScroll(-80, 0), S_OK);
  EXPECT_NEAR(overlaytest::ChangedBounds(in.view, Process(in, 2 * kSecond).view).left, 300, 3) << "still at x";
}

// A SubRip file in GB18030 without any mark: detected, and its line drawn in the lower part
// of the picture while it is due, and only then.
TEST_F(PostVideoOverlayTest, Gb18030SubtitleFileRendersWhileItsLineIsDue) {
  const std::string text = "1\r\n00:00:01,000 --> 00:00:03,000\r\n中文字幕，我们的时间\r\n\r\n";
  folder_.Write("gb.srt", overlaytest::Encode(text, "GB18030"));
  ASSERT_EQ(subtitle_->SetSubtitleFont(Font(u"宋体", 30)), S_OK);
  ASSERT_EQ(subtitle_->LoadSubtitle(Path("gb.srt").c_str(), 0), S_OK);

  TestPicture in(640, 360, 60);
  TestPicture due = Process(in, 2 * kSecond);
  const ChangeCount changes = CountChanges(in.view, due.view, RECT{0, 240, 640, 360});
  EXPECT_GT(changes.inside, 500);
  EXPECT_EQ(changes.outside, 0);
  const RECT bounds = overlaytest::ChangedBounds(in.view, due.view);
  EXPECT_NEAR((bounds.left + bounds.right) / 2, 320, 8) << "bottom centre";

  EXPECT_EQ(Process(in, kSecond / 2).bytes, in.bytes) << "before the line";
  EXPECT_EQ(Process(in, 4 * kSecond).bytes, in.bytes) << "after the line";

  // A delay of 2 s shows the line from 3 s on; mode 12 raises it to 100 pixels above the edge.
  ASSERT_EQ(subtitle_->SetSubtitleDelay(2000), S_OK);
  EXPECT_EQ(Process(in, 2 * kSecond).bytes, in.bytes);
  ASSERT_EQ(subtitle_->SetSubtitlePlacement(12, 0, 100), S_OK);
  TestPicture raised = Process(in, 4 * kSecond);
  EXPECT_NEAR(overlaytest::ChangedBounds(in.view, raised.view).bottom, 360 - 100, 12);
  EXPECT_EQ(subtitle_->SetSubtitlePlacement(9, 0, 0), E_INVALIDARG);

  ASSERT_EQ(subtitle_->ClearSubtitle(), S_OK);
  EXPECT_EQ(Process(in, 4 * kSecond).bytes, in.bytes);
}

// Text and outline with opacity 0 draw nothing, for the declaration and for subtitles.
TEST_F(PostVideoOverlayTest, OpacityZeroDrawsNothing) {
  folder_.Write("a.srt", std::string("1\n00:00:00,000 --> 00:00:05,000\nHello 你好\n\n"));
  ASSERT_EQ(subtitle_->LoadSubtitle(Path("a.srt").c_str(), 0), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationText(u"声明 Declaration"), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationPosition(10, 20, 20), S_OK);
  TestPicture in(320, 240, 90);
  ASSERT_NE(Process(in, kSecond).bytes, in.bytes) << "visible with the default colours";

  ASSERT_EQ(subtitle_->SetSubtitleColor(0x00FFFFFF), S_OK);
  ASSERT_EQ(subtitle_->SetSubtitleOutlineColor(0x00000000), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationColor(0x00FFFFFF), S_OK);
  ASSERT_EQ(overlay_->SetDeclarationOutlineColor(0x00000000), S_OK);
  EXPECT_EQ(Process(in, kSecond).bytes, in.bytes);
}

TEST(OverlayScheduleTest, ShowingsFollowTheDocumentedRule) {
  constexpr int64_t hour = 3600 * kSecond;
  const struct {
    OverlaySchedule schedule;
    int64_t length;
    int64_t time;
    bool visible;
  } cases[] = {
      {{5, 60, true}, hour, 1234 * kSecond, true},  // always
      {{5, 60, false}, hour, 0, true},              // showing 0: 0 .. 60 s
      {{5, 60, false}, hour, 59 * kSecond, true},
      {{5, 60, false}, hour, 60 * kSecond, false},
      {{5, 60, false}, hour, 720 * kSecond, true},  // showing 1 starts at length / 5
      {{5, 60, false}, hour, 719 * kSecond, false},
      {{5, 60, false}, hour, 2880 * kSecond + 59 * kSecond, true},  // the last showing
      {{5, 60, false}, hour, 3599 * kSecond, false},
      {{5, 60, false}, 0, 100 * kSecond, false},  // no length: every 120 s
      {{5, 60, false}, 0, 130 * kSecond, true},
      {{5, 60, false}, 0, 600 * kSecond, false},                // after five showings
      {{3, 10, false}, 20 * kSecond, 7 * kSecond, true},        // showing 1 starts at 20 / 3 s
      {{3, 10, false}, 20 * kSecond, 6 * kSecond, true},        // showing 0, cut at 6.67 s where showing 1 begins
      {{3, 10, false}, 20 * kSecond, 20 * kSecond + 1, false},  // past the last showing
      {{0, 60, false}, hour, 0, false},
      {{5, 0, false}, hour, 0, false},
      {{-3, 60, false}, hour, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.schedule.Visible(c.time, c.length), c.visible)
        << c.schedule.times << "x" << c.schedule.seconds << " s at " << c.time / kSecond << " s of "
        << c.length / kSecond;
}

// The logo through the filter: on and off at the schedule's times over the movie length.
TEST_F(PostVideoOverlayTest, ScheduleTurnsTheLogoOnAndOff) {
  std::vector<uint8_t> rgba(8 * 8 * 4, 255);
  ASSERT_TRUE(overlaytest::WritePng((folder_.Path() / "dot.png").string(), rgba, 8, 8));
  ASSERT_EQ(overlay_->SetLogoPicture(Path("dot.png").c_str()), S_OK);
  ASSERT_EQ(subtitle_->SetMovieLength(600 * kSecond), S_OK);
  ASSERT_EQ(overlay_->SetLogoSchedule(3, 10, 0), S_OK);  // at 0, 200 and 400 s for 10 s
  TestPicture in(64, 64, 50);
  for (const auto& [time, on] : std::vector<std::pair<int64_t, bool>>{{0, true},
                                                                      {9 * kSecond, true},
                                                                      {10 * kSecond, false},
                                                                      {199 * kSecond, false},
                                                                      {200 * kSecond, true},
                                                                      {405 * kSecond, true},
                                                                      {410 * kSecond, false},
                                                                      {599 * kSecond, false}})
    EXPECT_EQ(Process(in, time).bytes != in.bytes, on) << time / kSecond << " s";
  EXPECT_EQ(subtitle_->SetMovieLength(-1), E_INVALIDARG);
}

TEST(TextEncodingTest, DetectsTheEncodingWithoutBeingTold) {
  const std::string simplified = "中文字幕，我们的时间到了。这是一个测试。";
  const std::string traditional = "中文字幕，我們的時間到了。這是一個測試。";
  const std::string cue = "1\r\n00:00:00,000 --> 00:00:02,000\r\n" + simplified + "\r\n";
  const struct {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    std::string text;
  } cases[] = {
      {"UTF-8", simplified, TextEncoding::Utf8, simplified},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + simplified, TextEncoding::Utf8, simplified},
      {"UTF-16LE with mark", "\xFF\xFE" + overlaytest::Encode(simplified, "UTF-16LE"), TextEncoding::Utf16LE,
       simplified},
      {"UTF-16BE with mark", "\xFE\xFF" + overlaytest::Encode(traditional, "UTF-16BE"), TextEncoding::Utf16BE,
       traditional},
      {"GB18030", overlaytest::Encode(simplified, "GB18030"), TextEncoding::Gb18030, simplified},
      {"GB18030 of traditional text", overlaytest::Encode(traditional, "GB18030"), TextEncoding::Gb18030, traditional},
      {"Big5", overlaytest::Encode(traditional, "BIG5"), TextEncoding::Big5, traditional},
      {"ASCII", "1\n00:00:01,000 --> 00:00:02,000\nHi\n", TextEncoding::Utf8, "1\n00:00:01,000 --> 00:00:02,000\nHi\n"},
      // Without a mark: the zero bytes of the cue's digits tell UTF-16 and its byte order.
      {"UTF-16LE without mark", overlaytest::Encode(cue, "UTF-16LE"), TextEncoding::Utf16LE, cue},
      {"UTF-16BE without mark", overlaytest::Encode(cue, "UTF-16BE"), TextEncoding::Utf16BE, cue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<DecodedText> decoded = DecodeSubtitleText(c.bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoding, c.encoding);
    EXPECT_EQ(decoded->utf8, c.text);
  }
  EXPECT_FALSE(DecodeSubtitleText("\xFF\xFE\x41"));      // UTF-16 cut in the middle of a unit
  EXPECT_FALSE(DecodeSubtitleText("\xFF\xFF\xFF\xFF"));  // no encoding reads it
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));                 // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));             // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));                 // cut
}

}  // namespace
