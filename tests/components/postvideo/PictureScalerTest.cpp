// The scaler writes straight into a destination with padded rows and through its own
// intermediate picture into one with tight rows; both give the same pixels, whatever the
// sizes (not multiples of 16 or 64, odd sources) and crop margins (odd offsets), and
// nothing is written outside the destination's pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "components/postvideo/PictureScaler.h"
#include "components/postvideo/YV12Picture.h"

namespace {

// A YV12 buffer of `stride` with guard bytes around it; every byte starts as `fill`.
struct Buffer {
  static constexpr size_t kGuard = 256;
  static constexpr uint8_t kFill = 0xA5;
  std::vector<uint8_t> bytes;
  YV12Picture view;
  size_t size = 0;

  Buffer(int stride, int width, int height) {
    size = *YV12BufferSize(stride, height);
    // 64 bytes of alignment slack in front of the guard, so the picture itself is aligned.
    bytes.assign(size + 2 * kGuard + 64, kFill);
    uint8_t* base = bytes.data() + kGuard;
    base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64;
    view = *ViewYV12(base, size, stride, width, height);
  }
  bool GuardsIntact() const {
    const uint8_t* start = view.y;
    for (const uint8_t* p = bytes.data(); p < start; ++p)
      if (*p != kFill) return false;
    for (const uint8_t* p = start + size; p < bytes.data() + bytes.size(); ++p)
      if (*p != kFill) return false;
    return true;
  }
  // The visible pixels, plane by plane.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> out;
    auto plane = [&](const uint8_t* p, int stride, int w, int h) {
      for (int r = 0; r < h; ++r) out.insert(out.end(), p + size_t(r) * stride, p + size_t(r) * stride + w);
    };
    plane(view.y, view.yStride, view.width, view.height);
    plane(view.u, view.cStride, view.ChromaWidth(), view.ChromaHeight());
    plane(view.v, view.cStride, view.ChromaWidth(), view.ChromaHeight());
    return out;
  }
};

// A source with a different value at every pixel, so that a shifted crop shows.
Buffer Source(int stride, int rows, int width, int height) {
  Buffer b(stride, width, rows);
  b.view.height = height;
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < stride; ++x) b.view.y[size_t(r) * stride + x] = uint8_t(x * 7 + r * 13);
  for (int r = 0; r < (rows + 1) / 2; ++r)
    for (int x = 0; x < b.view.cStride; ++x) {
      b.view.u[size_t(r) * b.view.cStride + x] = uint8_t(x * 3 + r * 5);
      b.view.v[size_t(r) * b.view.cStride + x] = uint8_t(255 - x * 5 - r * 3);
    }
  return b;
}

TEST(PictureScalerTest, PaddedAndTightDestinationsGetTheSamePixels) {
  struct Case {
    int srcWidth, srcHeight, srcRows;  // rows: a decoder's padded buffer holds more
    CropMargins crop;
    int dstWidth, dstHeight;
  };
  const Case cases[] = {
      {638, 358, 364, {}, 426, 240},                      // odd source, output no multiple of 16
      {1920, 1080, 1092, {}, 1280, 720},                  // the usual downscale
      {638, 358, 358, {3, 5, 7, 9}, 638 - 10, 358 - 16},  // odd crop offsets, no scaling: a copy
      {720, 576, 580, {9, 0, 3, 0}, 1000, 202},           // crop and scale up to a width no multiple of 64
      {320, 240, 240, {}, 2, 2},                          // smallest output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcHeight << " -> " << c.dstWidth << "x" << c.dstHeight);
    const Buffer src = Source(PaddedStride(c.srcWidth), c.srcRows, c.srcWidth, c.srcHeight);
    Buffer padded(PaddedStride(c.dstWidth), c.dstWidth, c.dstHeight);
    Buffer tight(c.dstWidth, c.dstWidth, c.dstHeight);
    ASSERT_TRUE(HasPaddedRows(padded.view));
    ASSERT_FALSE(HasPaddedRows(tight.view) && c.dstWidth % 128 != 0);
    PictureScaler direct, copied;
    ASSERT_TRUE(direct.Scale(src.view, c.crop, padded.view));
    ASSERT_TRUE(copied.Scale(src.view, c.crop, tight.view));
    EXPECT_TRUE(padded.Pixels() == tight.Pixels());
    EXPECT_TRUE(padded.GuardsIntact());
    EXPECT_TRUE(tight.GuardsIntact()) << "swscale wrote past a tight picture";
  }
}

}  // namespace
