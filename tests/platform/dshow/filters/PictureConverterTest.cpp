#include "platform/dshow/filters/PictureConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 4x2 planar picture: left half black (Y 16), right half white (Y 235), neutral chroma
// except the top-right chroma sample, which is pure red in BT.601 (Y 81, U 90, V 240).
std::vector<uint8_t> Planar(bool i420, int stride) {
  std::vector<uint8_t> b(size_t(stride) * 2 + 2 * size_t((stride + 1) / 2), 128);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) b[size_t(r) * stride + c] = c < 2 ? 16 : 235;
  size_t uAt = size_t(stride) * 2 + (i420 ? 0 : (stride + 1) / 2);
  size_t vAt = size_t(stride) * 2 + (i420 ? (stride + 1) / 2 : 0);
  b[uAt + 1] = 90;
  b[vAt + 1] = 240;
  // The luma of the red samples; with stride 8 the row padding (128) is what a wrong
  // pitch would read.
  b[2] = b[3] = b[size_t(stride) + 2] = b[size_t(stride) + 3] = 81;
  return b;
}

TEST(PictureConverter, PlanarLayoutsGiveTheSamePixels) {
  for (bool i420 : {false, true}) {
    for (int stride : {4, 8}) {
      auto src = Planar(i420, stride);
      PictureDesc d{i420 ? PictureFormat::I420 : PictureFormat::Yv12, 4, 2, stride, false};
      std::vector<uint32_t> out(4 * 2, 0);
      ASSERT_TRUE(ConvertToRgb32(src.data(), src.size(), d, out.data(), 4));
      SCOPED_TRACE(testing::Message() << (i420 ? "I420" : "YV12") << " stride " << stride);
      EXPECT_EQ(out[0], 0xFF000000u);  // black
      EXPECT_EQ(out[5], 0xFF000000u);
      EXPECT_GE((out[2] >> 16) & 0xFF, 0xFEu);  // red: R full, G and B near 0
      EXPECT_LE((out[2] >> 8) & 0xFF, 2u);
      EXPECT_LE(out[2] & 0xFF, 2u);
      EXPECT_EQ(out[7], out[2]);
    }
  }
}

TEST(PictureConverter, Rgb32BottomUpIsFlipped) {
  // Two rows of one pixel: bottom row stored first.
  const uint8_t src[] = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00};
  std::vector<uint32_t> out(2);
  PictureDesc d{PictureFormat::Rgb32, 1, 2, 4, true};
  ASSERT_TRUE(ConvertToRgb32(src, sizeof src, d, out.data(), 1));
  EXPECT_EQ(out[0], 0xFF605040u);
  EXPECT_EQ(out[1], 0xFF302010u);
  d.bottomUp = false;
  ASSERT_TRUE(ConvertToRgb32(src, sizeof src, d, out.data(), 1));
  EXPECT_EQ(out[0], 0xFF302010u);
}

TEST(PictureConverter, ShortOrInvalidInputIsRefused) {
  std::vector<uint8_t> src(64, 0);
  std::vector<uint32_t> out(16, 0xDEADBEEF);
  struct Case {
    PictureDesc desc;
    size_t bytes;
  };
  const Case cases[] = {
      {{PictureFormat::Yv12, 4, 2, 4, false}, 11},   // needs 12
      {{PictureFormat::Rgb32, 2, 2, 8, false}, 15},  // needs 16
      {{PictureFormat::Rgb32, 2, 2, 4, false}, 64},  // stride shorter than a row
      {{PictureFormat::I420, 0, 2, 4, false}, 64},  {{PictureFormat::I420, 4, -2, 4, false}, 64},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ConvertToRgb32(src.data(), c.bytes, c.desc, out.data(), 4));
    EXPECT_EQ(out[0], 0xDEADBEEFu);
  }
}

}  // namespace
