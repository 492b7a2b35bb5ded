/*
 * Turns planar 4:2:0 or packed RGB32 pictures into top-down 32-bit words. ConvertToRgb32 is the
 * way in: it checks the arguments against PictureBytes, then hands over to one of two row loops,
 * which do no checks of their own. Both loops walk the output from the top row down and differ in
 * how they find the source bytes. Nothing is kept between calls.
 */
#include "platform/dshow/filters/PictureConverter.h"

#include <algorithm>

namespace {

// Rounds up so that an odd last column still has a chroma sample: a stride of 5 gives 3 bytes.
size_t ChromaStride(const PictureDesc& d) { return (static_cast<size_t>(d.stride) + 1) / 2; }
size_t ChromaRows(const PictureDesc& d) { return (static_cast<size_t>(d.height) + 1) / 2; }

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// BT.601 limited range in 8.8 fixed point.
uint32_t YuvToRgb(int y, int u, int v) {
  // Adding 128 before the shift by 8 rounds to nearest. With u = v = 128, y = 235 gives (298 * 219
  // + 128) >> 8 = 255 and y = 16 gives 0; values outside that range are caught by Clamp.
  int c = 298 * (y - 16);
  int d = u - 128;
  int e = v - 128;
  uint32_t r = Clamp((c + 409 * e + 128) >> 8);
  uint32_t g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  uint32_t b = Clamp((c + 516 * d + 128) >> 8);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void ConvertPlanar(const uint8_t* src, const PictureDesc& d, uint32_t* dst, size_t dstStride) {
  const size_t ySize = static_cast<size_t>(d.stride) * d.height;
  const size_t cSize = ChromaStride(d) * ChromaRows(d);
  const uint8_t* first = src + ySize;
  const uint8_t* second = first + cSize;
  const uint8_t* uPlane = d.format == PictureFormat::I420 ? first : second;
  const uint8_t* vPlane = d.format == PictureFormat::I420 ? second : first;
  for (int row = 0; row < d.height; ++row) {
    const uint8_t* y = src + static_cast<size_t>(row) * d.stride;
    // Two picture rows share one chroma row, and two columns one chroma sample: rows 0 and 1 both
    // read chroma row 0.
    const uint8_t* u = uPlane + static_cast<size_t>(row / 2) * ChromaStride(d);
    const uint8_t* v = vPlane + static_cast<size_t>(row / 2) * ChromaStride(d);
    uint32_t* out = dst + static_cast<size_t>(row) * dstStride;
    for (int col = 0; col < d.width; ++col) out[col] = YuvToRgb(y[col], u[col / 2], v[col / 2]);
  }
}

void ConvertRgb32(const uint8_t* src, const PictureDesc& d, uint32_t* dst, size_t dstStride) {
  for (int row = 0; row < d.height; ++row) {
    // In a bottom-up picture of 4 rows, output row 0 reads stored row 3.
    int srcRow = d.bottomUp ? d.height - 1 - row : row;
    const uint8_t* in = src + static_cast<size_t>(srcRow) * d.stride;
    uint32_t* out = dst + static_cast<size_t>(row) * dstStride;
    for (int col = 0; col < d.width; ++col, in += 4)
      out[col] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
  }
}

}  // namespace

size_t PictureBytes(const PictureDesc& d) {
  if (d.width <= 0 || d.height <= 0 || d.stride <= 0) return 0;
  if (d.format == PictureFormat::Rgb32) {
    if (static_cast<size_t>(d.stride) < static_cast<size_t>(d.width) * 4) return 0;
    return static_cast<size_t>(d.stride) * d.height;
  }
  if (d.stride < d.width) return 0;
  // A 5 x 3 planar picture with stride 5 needs 15 bytes of Y and 2 * 3 * 2 = 12 of chroma, 27 in
  // all.
  return static_cast<size_t>(d.stride) * d.height + 2 * ChromaStride(d) * ChromaRows(d);
}

bool ConvertToRgb32(const uint8_t* src, size_t srcBytes, const PictureDesc& desc, uint32_t* dst, size_t dstStride) {
  size_t need = PictureBytes(desc);
  if (!src || !dst || need == 0 || srcBytes < need || dstStride < static_cast<size_t>(desc.width)) return false;
  if (desc.format == PictureFormat::Rgb32)
    ConvertRgb32(src, desc, dst, dstStride);
  else
    ConvertPlanar(src, desc, dst, dstStride);
  return true;
}
