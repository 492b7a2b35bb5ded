// OverlayBitmap: a picture prepared once for blending into YV12 pictures many times, the
// form in which logos, the declaration text and bitmap subtitles are cached until a setter
// changes them.
//
// It holds the picture's luma and alpha at full resolution and its chroma with a chroma
// alpha at half resolution, where each chroma sample is the alpha-weighted mean of its 2 x 2
// pixels and the chroma alpha their mean alpha. Colours are BT.601 limited range, as the
// decoders deliver YV12. Blending places the bitmap at an even position (x and y rounded
// down to even) so that its chroma grid falls on the picture's, clips it to the picture and
// touches only the rows and columns it covers.
#pragma once

#include <cstdint>
#include <vector>

#include "components/postvideo/YV12Picture.h"

class OverlayBitmap {
 public:
  OverlayBitmap() = default;
  // From straight (not premultiplied) RGBA rows, 4 bytes per pixel, R first.
  static OverlayBitmap FromRgba(const uint8_t* rgba, int width, int height, int strideBytes);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // True when nothing would be drawn (no pixels, or every alpha 0).
  bool Invisible() const { return !visible_; }

  // Blends into `picture` with the top-left corner at (x, y); any position is accepted.
  void BlendInto(const YV12Picture& picture, int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  bool visible_ = false;
  std::vector<uint8_t> y_, a_;       // width_ x height_
  std::vector<uint8_t> u_, v_, ca_;  // ceil(width_/2) x ceil(height_/2)
};

// BT.601 limited-range conversion of an 8-bit RGB colour.
struct YuvColor {
  uint8_t y, u, v;
};
YuvColor RgbToYuv(uint8_t r, uint8_t g, uint8_t b);

// Blends one coverage mask (`alpha` rows of `width` bytes, scaled by `opacity` / 255) in a
// single colour into `picture` at (x, y), clipped. Used for libass images, whose colour is
// per image. Chroma is written at the even grid with the mean alpha of each 2 x 2 block.
void BlendMask(const YV12Picture& picture, const uint8_t* alpha, int width, int height, int stride, int x, int y,
               YuvColor color, unsigned opacity);
