/*
 * Drives a VideoPresenter directly, without a filter graph, and reads the drawn pixels back from a
 * TestSurface. A test parses a media type into a format, hands it to the presenter with a surface
 * and a position, and then renders raw picture bytes. The format must be set before Render, which
 * otherwise refuses the picture. Windowless and windowed placement, letter-boxing and refused
 * input each have a test.
 */
#include "platform/dshow/filters/VideoPresenter.h"

#include <gtest/gtest.h>

#include "TestSurface.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"

namespace {

// Drawn pixels have a full top byte while the canvas starts at 0, so drawn black differs from an
// untouched pixel.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;

// A video type over a format block of its own (no allocation to free).
struct VideoType {
  VideoType(const GUID& subtype, LONG width, LONG height) {
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof vih;
    mt.pbFormat = reinterpret_cast<BYTE*>(&vih);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
  }
  // mt.pbFormat points at vih in the same object, so a copy would still refer to the original's
  // block.
  VideoType(const VideoType&) = delete;
  operator const AM_MEDIA_TYPE&() const { return mt; }

  AM_MEDIA_TYPE mt{};
  VIDEOINFOHEADER vih{};
};

// 4x2 YV12: left half black, right half pure red (BT.601 Y 81, U 90, V 240).
std::vector<uint8_t> Yv12BlackRed() { return {16, 16, 81, 81, 16, 16, 81, 81, /* V */ 128, 240, /* U */ 128, 90}; }

VideoFormat Parsed(const AM_MEDIA_TYPE& mt) {
  VideoFormat f;
  EXPECT_EQ(ParseVideoFormat(mt, &f), S_OK);
  return f;
}

TEST(VideoPresenter, WindowlessYv12IsScaledIntoTheDestination) {
  TestSurface surface(32, 16);
  VideoPresenter presenter;
  presenter.SetMode(VideoPresenter::Mode::Windowless);
  presenter.SetFormat(Parsed(VideoType(MEDIASUBTYPE_YV12, 4, 2)));
  presenter.SetClippingWindow(&surface);
  // An 8x4 destination doubles the 4x2 picture. Column 13 maps to (13 - 10) * 4 / 8 = 1, still
  // black, and column 14 to 2, the first red one.
  RECT dst{10, 4, 18, 8};
  ASSERT_EQ(presenter.SetVideoPosition(nullptr, &dst), S_OK);
  auto frame = Yv12BlackRed();
  ASSERT_EQ(presenter.Render(frame.data(), frame.size()), S_OK);
  EXPECT_EQ(surface.At(10, 4), kBlack);
  EXPECT_EQ(surface.At(13, 7), kBlack);
  EXPECT_EQ(surface.At(14, 4), kRed);
  EXPECT_EQ(surface.At(17, 7), kRed);
  EXPECT_EQ(surface.At(18, 4), 0u);  // outside the destination: untouched
  EXPECT_EQ(surface.At(9, 4), 0u);

  // A source rectangle picks the red half; repainting shows it again without a new frame.
  RECT src{2, 0, 4, 2};
  // The null destination keeps the earlier rectangle. The new position is drawn at once from the
  // kept picture, as no Render follows before the check.
  ASSERT_EQ(presenter.SetVideoPosition(&src, nullptr), S_OK);
  EXPECT_EQ(surface.At(10, 4), kRed);
  int before = surface.Presents();
  presenter.Repaint();
  EXPECT_EQ(surface.Presents(), before + 1);

  LONG w = 0, h = 0, ax = 0, ay = 0;
  // The native size is still the whole picture, whatever source rectangle is set.
  ASSERT_EQ(presenter.GetNativeSize(&w, &h, &ax, &ay), S_OK);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
}

TEST(VideoPresenter, WindowedBottomUpRgb32FillsTheVisibleWindow) {
  TestSurface owner(16, 16);
  VideoPresenter presenter;
  // No mode is set here, so this runs in the presenter's initial windowed mode.
  presenter.SetFormat(Parsed(VideoType(MEDIASUBTYPE_RGB32, 2, 2)));
  presenter.SetOwner(&owner);
  // A 4x4 window at (4, 4), so each of the 2x2 picture's pixels covers a 2x2 block.
  presenter.SetWindowRect({4, 4, 8, 8});
  // Bottom row first: bottom row blue, top row green then white.
  const uint8_t frame[] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0};
  ASSERT_EQ(presenter.Render(frame, sizeof frame), S_OK);
  EXPECT_EQ(owner.At(4, 4), 0u) << "hidden until the filter starts streaming";

  presenter.OnStreamingStarts();  // auto-show
  ASSERT_EQ(presenter.Render(frame, sizeof frame), S_OK);
  EXPECT_EQ(owner.At(4, 4), 0xFF00FF00u);  // top-left green
  EXPECT_EQ(owner.At(7, 5), 0xFFFFFFFFu);  // top-right white
  EXPECT_EQ(owner.At(5, 7), 0xFF0000FFu);  // bottom blue
  EXPECT_EQ(owner.At(8, 8), 0u);

  presenter.SetVisible(false);
  // Moved to a corner that was never drawn, so any drawing by the hidden window would show at (0,
  // 0).
  presenter.SetWindowRect({0, 0, 2, 2});
  presenter.Render(frame, sizeof frame);
  EXPECT_EQ(owner.At(0, 0), 0u) << "an invisible window draws nothing";
}

TEST(VideoPresenter, LetterBoxKeepsTheAspectAndFillsTheBars) {
  TestSurface surface(8, 8);
  VideoPresenter presenter;
  presenter.SetMode(VideoPresenter::Mode::Windowless);
  presenter.SetFormat(Parsed(VideoType(MEDIASUBTYPE_YV12, 4, 2)));
  presenter.SetClippingWindow(&surface);
  // At full width the 4x2 picture becomes 8x4, which leaves (8 - 4) / 2 = 2 rows of bar above and
  // below.
  ASSERT_EQ(presenter.SetAspectRatioMode(VMR_ARMODE_LETTER_BOX), S_OK);
  presenter.SetBorderColor(RGB(0, 0, 255));
  auto frame = Yv12BlackRed();
  ASSERT_EQ(presenter.Render(frame.data(), frame.size()), S_OK);  // whole client area
  EXPECT_EQ(surface.At(0, 0), 0xFF0000FFu);                       // top bar
  EXPECT_EQ(surface.At(0, 1), 0xFF0000FFu);
  EXPECT_EQ(surface.At(0, 2), kBlack);  // picture rows 2..5
  EXPECT_EQ(surface.At(7, 5), kRed);
  EXPECT_EQ(surface.At(7, 6), 0xFF0000FFu);  // bottom bar
}

TEST(VideoPresenter, BadInputIsRefused) {
  VideoPresenter presenter;
  uint8_t byte = 0;
  EXPECT_EQ(presenter.Render(&byte, 1), VFW_E_NOT_CONNECTED);
  presenter.SetFormat(Parsed(VideoType(MEDIASUBTYPE_YV12, 4, 2)));
  // A 4x2 YV12 picture takes 12 bytes: 8 of luma and 2 for each chroma plane.
  EXPECT_EQ(presenter.Render(&byte, 1), VFW_E_BUFFER_OVERFLOW);
  // The right edge 5 lies beyond the picture width of 4.
  RECT outside{0, 0, 5, 2};
  EXPECT_EQ(presenter.SetVideoPosition(&outside, nullptr), E_INVALIDARG);
  EXPECT_EQ(presenter.SetAspectRatioMode(7), E_INVALIDARG);

  VideoFormat f;
  EXPECT_EQ(ParseVideoFormat(VideoType(MEDIASUBTYPE_RGB24, 4, 2), &f), VFW_E_TYPE_NOT_ACCEPTED);
  VideoType shortBlock(MEDIASUBTYPE_YV12, 4, 2);
  // The type still names FORMAT_VideoInfo, but the stated size is smaller than a VIDEOINFOHEADER,
  // so the block must not be read as one.
  shortBlock.mt.cbFormat = 40;
  EXPECT_EQ(ParseVideoFormat(shortBlock, &f), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(ParseVideoFormat(VideoType(MEDIASUBTYPE_YV12, 0, 2), &f), VFW_E_TYPE_NOT_ACCEPTED);
}

}  // namespace
