/*
 * Blends prepared bitmaps and single-colour masks into YV12 pictures, whose chroma has half the
 * luma resolution in both directions. FromRgba does the colour conversion and chroma averaging
 * once, so that BlendInto only clips and mixes; BlendMask takes a raw mask and works out its
 * chroma alpha on the spot. Both clip to the picture before touching a sample, then blend luma
 * first and chroma second through Mix.
 */
#include "components/postvideo/OverlayBitmap.h"

#include <algorithm>

namespace {

// x / 255 rounded, for x in 0 .. 255 * 255.
inline unsigned Div255(unsigned x) { return ((x + 128) * 257) >> 16; }

// With alpha 0 the result is dst and with 255 it is src. The sum stays within the 255 * 255 that
// Div255 takes: dst 100, src 200 and alpha 128 give 38300 / 255, rounded to 150.
inline uint8_t Mix(uint8_t dst, uint8_t src, unsigned alpha) {
  return uint8_t(Div255(src * alpha + dst * (255 - alpha)));
}

// Largest even number not above v (also for negative v).
inline int FloorEven(int v) { return v & ~1; }

}  // namespace

YuvColor RgbToYuv(uint8_t r, uint8_t g, uint8_t b) {
  // Black gives luma 16 and white 235: 220 * 255 + 128 = 56228, / 256 = 219, + 16. The weights of
  // u and of v each sum to 0, so greys give 128.
  const int y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
  const int u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
  const int v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
  auto clamp = [](int c) { return uint8_t(std::clamp(c, 0, 255)); };
  return {clamp(y), clamp(u), clamp(v)};
}

OverlayBitmap OverlayBitmap::FromRgba(const uint8_t* rgba, int width, int height, int strideBytes) {
  OverlayBitmap b;
  if (!rgba || width <= 0 || height <= 0) return b;
  b.width_ = width;
  b.height_ = height;
  const size_t pixels = size_t(width) * size_t(height);
  b.y_.resize(pixels);
  b.a_.resize(pixels);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  b.u_.assign(size_t(cw) * ch, 128);
  b.v_.assign(size_t(cw) * ch, 128);
  b.ca_.assign(size_t(cw) * ch, 0);
  std::vector<unsigned> uSum(size_t(cw) * ch), vSum(size_t(cw) * ch), aSum(size_t(cw) * ch);
  std::vector<unsigned> count(size_t(cw) * ch);
  for (int row = 0; row < height; ++row) {
    const uint8_t* src = rgba + size_t(row) * size_t(strideBytes);
    for (int col = 0; col < width; ++col, src += 4) {
      const YuvColor c = RgbToYuv(src[0], src[1], src[2]);
      const unsigned a = src[3];
      b.y_[size_t(row) * width + col] = c.y;
      b.a_[size_t(row) * width + col] = uint8_t(a);
      b.visible_ |= a != 0;
      const size_t ci = size_t(row / 2) * cw + col / 2;
      // Weighting by alpha keeps the colour of transparent pixels out of the mean.
      uSum[ci] += c.u * a;
      vSum[ci] += c.v * a;
      aSum[ci] += a;
      ++count[ci];
    }
  }
  for (size_t i = 0; i < b.ca_.size(); ++i) {
    // A fully transparent block keeps the neutral 128 and alpha 0, and the divisions by aSum are
    // avoided.
    if (aSum[i] == 0) continue;
    b.u_[i] = uint8_t(uSum[i] / aSum[i]);
    b.v_[i] = uint8_t(vSum[i] / aSum[i]);
    // Divided by the pixels really in the block, so an odd edge does not fade: one opaque pixel
    // alone gives 255, one among four gives 63.
    b.ca_[i] = uint8_t(aSum[i] / count[i]);
  }
  return b;
}

void OverlayBitmap::BlendInto(const YV12Picture& picture, int x, int y) const {
  if (!visible_) return;
  x = FloorEven(x);
  y = FloorEven(y);
  // Columns and rows of the bitmap that fall into the picture.
  const int c0 = std::max(0, -x), r0 = std::max(0, -y);
  // Bitmap column c lands on picture column x + c: with x = -4 and a width of 10, columns 4 to 9
  // land on 0 to 5.
  const int c1 = std::min(width_, picture.width - x), r1 = std::min(height_, picture.height - y);
  if (c0 >= c1 || r0 >= r1) return;
  for (int r = r0; r < r1; ++r) {
    uint8_t* dst = picture.y + size_t(y + r) * picture.yStride + x;
    const uint8_t* sy = &y_[size_t(r) * width_];
    const uint8_t* sa = &a_[size_t(r) * width_];
    for (int c = c0; c < c1; ++c)
      if (sa[c]) dst[c] = Mix(dst[c], sy[c], sa[c]);
  }
  const int cw = (width_ + 1) / 2;
  const int cx = x / 2, cy = y / 2;
  // x and y are even, so c0 and r0 are too and halve exactly; the ends below round up to include a
  // half-covered sample.
  const int cc0 = c0 / 2, cr0 = r0 / 2;
  const int cc1 = std::min((c1 + 1) / 2, picture.ChromaWidth() - cx);
  const int cr1 = std::min((r1 + 1) / 2, picture.ChromaHeight() - cy);
  for (int r = cr0; r < cr1; ++r) {
    uint8_t* du = picture.u + size_t(cy + r) * picture.cStride + cx;
    uint8_t* dv = picture.v + size_t(cy + r) * picture.cStride + cx;
    const size_t row = size_t(r) * cw;
    for (int c = cc0; c < cc1; ++c) {
      const unsigned a = ca_[row + c];
      if (!a) continue;
      du[c] = Mix(du[c], u_[row + c], a);
      dv[c] = Mix(dv[c], v_[row + c], a);
    }
  }
}

void BlendMask(const YV12Picture& picture, const uint8_t* alpha, int width, int height, int stride, int x, int y,
               YuvColor color, unsigned opacity) {
  if (!alpha || width <= 0 || height <= 0 || opacity == 0) return;
  const int c0 = std::max(0, -x), r0 = std::max(0, -y);
  const int c1 = std::min(width, picture.width - x), r1 = std::min(height, picture.height - y);
  if (c0 >= c1 || r0 >= r1) return;
  for (int r = r0; r < r1; ++r) {
    uint8_t* dst = picture.y + size_t(y + r) * picture.yStride + x;
    const uint8_t* src = alpha + size_t(r) * stride;
    for (int c = c0; c < c1; ++c) {
      const unsigned a = Div255(src[c] * opacity);
      if (a) dst[c] = Mix(dst[c], color.y, a);
    }
  }
  // Chroma: each chroma sample of the picture covered by the mask gets the mean alpha of
  // the mask pixels over its 2 x 2 block (missing pixels count as 0).
  const int px0 = x + c0, px1 = x + c1, py0 = y + r0, py1 = y + r1;  // picture pixels covered
  // x and y may be odd here, so the range is taken from picture pixels: columns 3 to 6 touch
  // chroma samples 1 to 3.
  for (int cy = py0 / 2; cy <= (py1 - 1) / 2; ++cy) {
    uint8_t* du = picture.u + size_t(cy) * picture.cStride;
    uint8_t* dv = picture.v + size_t(cy) * picture.cStride;
    for (int cx = px0 / 2; cx <= (px1 - 1) / 2; ++cx) {
      unsigned sum = 0;
      for (int dy = 0; dy < 2; ++dy) {
        const int my = cy * 2 + dy - y;
        if (my < r0 || my >= r1) continue;
        const uint8_t* src = alpha + size_t(my) * stride;
        for (int dx = 0; dx < 2; ++dx) {
          const int mx = cx * 2 + dx - x;
          if (mx >= c0 && mx < c1) sum += src[mx];
        }
      }
      const unsigned a = Div255((sum / 4) * opacity);
      if (!a) continue;
      du[cx] = Mix(du[cx], color.u, a);
      dv[cx] = Mix(dv[cx], color.v, a);
    }
  }
}
