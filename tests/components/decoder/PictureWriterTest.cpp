// PictureWriter turning a stored picture as its display matrix shows it: every sample of
// every plane lands where the turn puts it, for odd sizes too (the chroma planes round up),
// and a picture of another format is converted before it is turned.
#include "components/decoder/PictureWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 4:2:0 picture whose every sample differs from its neighbours: value = plane * 64 +
// row * width + column (modulo 256 is never reached at these sizes).
struct Stored {
  int width, height;
  std::vector<uint8_t> planes[3];

  Stored(int w, int h) : width(w), height(h) {
    for (int p = 0; p < 3; ++p) {
      const int pw = PlaneWidth(p), ph = PlaneHeight(p);
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) planes[p].push_back(uint8_t(p * 64 + y * pw + x));
    }
  }
  int PlaneWidth(int p) const { return p == 0 ? width : (width + 1) / 2; }
  int PlaneHeight(int p) const { return p == 0 ? height : (height + 1) / 2; }
  PicturePlanes Planes() const {
    PicturePlanes s;
    for (int p = 0; p < 3; ++p) {
      s.data[p] = planes[p].data();
      s.pitch[p] = PlaneWidth(p);
    }
    s.format = AV_PIX_FMT_YUV420P;
    s.width = width;
    s.height = height;
    return s;
  }
  AVFrame Frame() const {
    AVFrame f{};
    const PicturePlanes s = Planes();
    for (int p = 0; p < 3; ++p) {
      f.data[p] = const_cast<uint8_t*>(s.data[p]);
      f.linesize[p] = s.pitch[p];
    }
    f.format = AV_PIX_FMT_YUV420P;
    f.width = width;
    f.height = height;
    return f;
  }
};

// Where a stored sample (x, y) of a w x h plane lands when turned clockwise.
void Turned(int turn, int w, int h, int x, int y, int& tx, int& ty) {
  if (turn == 90) {
    tx = h - 1 - y;
    ty = x;
  } else if (turn == 180) {
    tx = w - 1 - x;
    ty = h - 1 - y;
  } else {
    tx = y;
    ty = w - 1 - x;
  }
}

TEST(PictureWriterTest, TurnsEveryPlaneSampleBySample) {
  for (const int turn : {90, 180, 270}) {
    for (const auto& [w, h] : {std::pair{6, 4}, std::pair{5, 3}, std::pair{33, 70}}) {
      SCOPED_TRACE(testing::Message() << turn << " degrees, " << w << "x" << h);
      const Stored stored(w, h);
      const bool quarter = turn != 180;
      PictureGeometry g;
      g.layout = PictureLayout::Yv12;
      g.width = quarter ? h : w;
      g.height = quarter ? w : h;
      g.pitch = (g.width + 1) & ~1;
      std::vector<uint8_t> out(PictureBufferBytes(g), 0xEE);
      PictureWriter writer;
      const AVFrame frame = stored.Frame();
      ASSERT_TRUE(writer.Write(frame, g, turn, out.data(), out.size()));
      const int chromaPitch = g.pitch / 2;
      const size_t lumaBytes = size_t(g.pitch) * g.height;
      const size_t chromaBytes = size_t(chromaPitch) * ((g.height + 1) / 2);
      // YV12: Y, then V (stored plane 2), then U (stored plane 1).
      const uint8_t* dest[3] = {out.data(), out.data() + lumaBytes + chromaBytes, out.data() + lumaBytes};
      const int pitch[3] = {g.pitch, chromaPitch, chromaPitch};
      int wrong = 0;
      for (int p = 0; p < 3; ++p)
        for (int y = 0; y < stored.PlaneHeight(p); ++y)
          for (int x = 0; x < stored.PlaneWidth(p); ++x) {
            int tx = 0, ty = 0;
            Turned(turn, stored.PlaneWidth(p), stored.PlaneHeight(p), x, y, tx, ty);
            const uint8_t want = stored.planes[p][size_t(y) * stored.PlaneWidth(p) + x];
            if (dest[p][size_t(ty) * pitch[p] + tx] != want && ++wrong <= 5)
              ADD_FAILURE() << "plane " << p << " sample " << x << "," << y << " not at " << tx << "," << ty;
          }
      EXPECT_EQ(0, wrong);
    }
  }
}

// A 4:4:4 picture goes through libswscale to 4:2:0 first; the result is still turned (its
// bright left column ends up as the top row for a quarter turn clockwise).
TEST(PictureWriterTest, ConvertsOtherFormatsBeforeTurning) {
  constexpr int w = 16, h = 8;
  std::vector<uint8_t> y(w * h, 16), u(w * h, 128), v(w * h, 128);
  for (int row = 0; row < h; ++row)
    for (int x = 0; x < 4; ++x) y[row * w + x] = 235;
  PicturePlanes s;
  s.data[0] = y.data();
  s.data[1] = u.data();
  s.data[2] = v.data();
  s.pitch[0] = s.pitch[1] = s.pitch[2] = w;
  s.format = AV_PIX_FMT_YUV444P;
  s.width = w;
  s.height = h;
  AVFrame f{};
  for (int p = 0; p < 3; ++p) {
    f.data[p] = const_cast<uint8_t*>(s.data[p]);
    f.linesize[p] = s.pitch[p];
  }
  f.format = s.format;
  f.width = w;
  f.height = h;
  PictureGeometry g{PictureLayout::I420, h, w, h, false};
  std::vector<uint8_t> out(PictureBufferBytes(g));
  PictureWriter writer;
  ASSERT_TRUE(writer.Write(f, g, 90, out.data(), out.size()));
  EXPECT_GT(out[size_t(1) * g.pitch + 4], 200);  // second row: from the left column
  EXPECT_LT(out[size_t(10) * g.pitch + 4], 60);  // further down: the dark rest
}

}  // namespace
