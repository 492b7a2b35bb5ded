/*
 * Fills an output buffer from a decoded picture by plane copy, by libswscale or by turning the
 * planes. The AVFrame overload of Write only gathers pointers and passes them to WriteTurned or to
 * the other Write, which WriteTurned also calls to make its scratch picture. PictureBufferBytes
 * checks the geometry and the buffer size before PlanesOf computes addresses, so the two must
 * agree on the layout. The scaler and the scratch picture are kept from one call to the next, so
 * one writer cannot serve two threads at once.
 */
#include "components/decoder/PictureWriter.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Planes in Y, U, V order whatever their order in memory, with signed pitches so that a picture
// can be written upwards.
struct Destination {
  uint8_t* data[4] = {};
  int pitch[4] = {};
  AVPixelFormat format = AV_PIX_FMT_NONE;
};

Destination PlanesOf(const PictureGeometry& g, uint8_t* buffer) {
  Destination d;
  if (g.layout == PictureLayout::Rgb32) {
    d.format = AV_PIX_FMT_BGR0;
    d.data[0] = buffer;
    d.pitch[0] = g.pitch;
    if (g.bottomUp) {  // first row in memory is the bottom row: write upwards
      // With pitch 2560 and height 480 writing starts at byte 2560 * 479 = 1226240, and each
      // further row lies 2560 bytes lower.
      d.data[0] = buffer + size_t(g.pitch) * size_t(g.height - 1);
      d.pitch[0] = -g.pitch;
    }
    return d;
  }
  const int chromaPitch = (g.pitch + 1) / 2;
  // Uses the buffer's rows, not the picture's. A YV12 buffer with pitch 1920 and 1092 rows has
  // 2096640 luma bytes, so V starts there, and U starts 960 * 546 = 524160 bytes later, at
  // 2620800.
  const size_t lumaBytes = size_t(g.pitch) * size_t(g.Rows());
  const size_t chromaBytes = size_t(chromaPitch) * size_t((g.Rows() + 1) / 2);
  uint8_t* first = buffer + lumaBytes;
  uint8_t* second = first + chromaBytes;
  d.format = AV_PIX_FMT_YUV420P;
  d.data[0] = buffer;
  d.data[1] = g.layout == PictureLayout::Yv12 ? second : first;  // U
  d.data[2] = g.layout == PictureLayout::Yv12 ? first : second;  // V
  d.pitch[0] = g.pitch;
  d.pitch[1] = d.pitch[2] = chromaPitch;
  return d;
}

void CopyPlane(const uint8_t* src, int srcPitch, uint8_t* dst, int dstPitch, int rowBytes, int rows) {
  // One block copy is possible only when neither side has padding. Otherwise each row is copied
  // alone and the destination's padding stays untouched.
  if (srcPitch == dstPitch && srcPitch == rowBytes) {
    std::memcpy(dst, src, size_t(rowBytes) * size_t(rows));
    return;
  }
  for (int y = 0; y < rows; ++y) std::memcpy(dst + ptrdiff_t(y) * dstPitch, src + ptrdiff_t(y) * srcPitch, rowBytes);
}

bool IsPlanar420(AVPixelFormat format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// Copies a `width` x `height` plane turned clockwise by Rotation degrees. Tiles of 32 x 32
// bytes: the 32 source rows and 32 destination rows a tile touches stay in the L1 cache.
template <int Rotation>
void TurnPlaneBy(const uint8_t* src, int srcPitch, int width, int height, uint8_t* dst, int dstPitch) {
  constexpr int kTile = 32;
  for (int ty = 0; ty < height; ty += kTile) {
    // The last tiles are cut at the picture's edge, so sizes need not be multiples of 32.
    const int yEnd = std::min(ty + kTile, height);
    for (int tx = 0; tx < width; tx += kTile) {
      const int xEnd = std::min(tx + kTile, width);
      for (int y = ty; y < yEnd; ++y) {
        const uint8_t* row = src + ptrdiff_t(y) * srcPitch;
        for (int x = tx; x < xEnd; ++x) {
          // Where source pixel (x, y) lands. In a picture 4 wide and 3 high, the top left pixel
          // goes to (2, 0) for 90 degrees, the top right corner; to (3, 2) for 180; and to (0, 3)
          // for 270, the bottom left. For 90 and 270 the destination is `height` wide and `width`
          // high.
          int dx = 0, dy = 0;
          if constexpr (Rotation == 90) {
            dx = height - 1 - y;
            dy = x;
          } else if constexpr (Rotation == 180) {
            dx = width - 1 - x;
            dy = height - 1 - y;
          } else {
            dx = y;
            dy = width - 1 - x;
          }
          dst[ptrdiff_t(dy) * dstPitch + dx] = row[x];
        }
      }
    }
  }
}

// Any rotation other than 90 or 180 is turned by 270, so WriteTurned checks the value first.
void TurnPlane(const uint8_t* src, int srcPitch, int width, int height, uint8_t* dst, int dstPitch, int rotation) {
  if (rotation == 90)
    TurnPlaneBy<90>(src, srcPitch, width, height, dst, dstPitch);
  else if (rotation == 180)
    TurnPlaneBy<180>(src, srcPitch, width, height, dst, dstPitch);
  else
    TurnPlaneBy<270>(src, srcPitch, width, height, dst, dstPitch);
}

}  // namespace

size_t PictureBufferBytes(const PictureGeometry& g) {
  if (g.width <= 0 || g.height <= 0 || g.pitch <= 0) return 0;
  if (g.layout == PictureLayout::Rgb32) {
    if (size_t(g.pitch) < size_t(g.width) * 4) return 0;
    return size_t(g.pitch) * size_t(g.height);
  }
  if (g.pitch < g.width) return 0;
  // The Y plane plus two chroma planes, rounded up as in PlanesOf: pitch 1920 and 1092 rows give
  // 2096640 + 2 * 960 * 546 = 3144960 bytes.
  return size_t(g.pitch) * size_t(g.Rows()) + 2 * size_t((g.pitch + 1) / 2) * size_t((g.Rows() + 1) / 2);
}

PictureWriter::~PictureWriter() { sws_freeContext(scaler_); }

bool PictureWriter::Write(const AVFrame& frame, const PictureGeometry& geometry, int rotation, uint8_t* buffer,
                          size_t bytes) {
  PicturePlanes source;
  for (int i = 0; i < 4; ++i) {
    source.data[i] = frame.data[i];
    source.pitch[i] = frame.linesize[i];
  }
  source.format = AVPixelFormat(frame.format);
  source.width = frame.width;
  source.height = frame.height;
  if (rotation != 0) return WriteTurned(source, geometry, rotation, buffer, bytes);
  return Write(source, geometry, buffer, bytes);
}

bool PictureWriter::WriteTurned(const PicturePlanes& source, const PictureGeometry& geometry, int rotation,
                                uint8_t* buffer, size_t bytes) {
  const size_t needed = PictureBufferBytes(geometry);
  // RGB32 is refused because TurnPlane moves single bytes, which would tear its 4-byte pixels
  // apart.
  if (needed == 0 || bytes < needed || geometry.layout == PictureLayout::Rgb32) return false;
  if (rotation != 90 && rotation != 180 && rotation != 270) return false;
  const bool quarter = rotation != 180;
  PictureGeometry stored;  // the picture as the stream stores it
  stored.layout = PictureLayout::I420;
  // `geometry` describes the picture as shown, so a quarter turn swaps the sides: 1080 x 1920
  // shown is 1920 x 1080 stored.
  stored.width = quarter ? geometry.height : geometry.width;
  stored.height = quarter ? geometry.width : geometry.height;
  // Rounded up to even, so the chroma pitch is exactly half: width 5 gives pitch 6 and chroma rows
  // of 3 bytes.
  stored.pitch = (stored.width + 1) & ~1;
  PicturePlanes planes = source;
  // A 4:2:0 source of the stored size is turned from its own planes; anything else is first
  // converted, and scaled if need be, into stored_.
  if (!IsPlanar420(source.format) || source.width != stored.width || source.height != stored.height) {
    stored_.resize(PictureBufferBytes(stored));
    if (!Write(source, stored, stored_.data(), stored_.size())) return false;
    const Destination d = PlanesOf(stored, stored_.data());
    for (int i = 0; i < 3; ++i) {
      planes.data[i] = d.data[i];
      planes.pitch[i] = d.pitch[i];
    }
  }
  const Destination dst = PlanesOf(geometry, buffer);
  // Rounded up so that an odd last column or row keeps its chroma sample.
  const int chromaWidth = (stored.width + 1) / 2, chromaRows = (stored.height + 1) / 2;
  TurnPlane(planes.data[0], planes.pitch[0], stored.width, stored.height, dst.data[0], dst.pitch[0], rotation);
  for (int i = 1; i < 3; ++i)
    TurnPlane(planes.data[i], planes.pitch[i], chromaWidth, chromaRows, dst.data[i], dst.pitch[i], rotation);
  return true;
}

bool PictureWriter::Write(const PicturePlanes& source, const PictureGeometry& geometry, uint8_t* buffer, size_t bytes) {
  const size_t needed = PictureBufferBytes(geometry);
  if (needed == 0 || bytes < needed || source.width <= 0 || source.height <= 0) return false;
  const Destination dst = PlanesOf(geometry, buffer);
  // No conversion is needed here. Only the visible width and height are copied, so padding and
  // extra rows in the buffer keep their contents.
  if (dst.format == AV_PIX_FMT_YUV420P && IsPlanar420(source.format) && source.width == geometry.width &&
      source.height == geometry.height) {
    const int chromaWidth = (geometry.width + 1) / 2, chromaRows = (geometry.height + 1) / 2;
    CopyPlane(source.data[0], source.pitch[0], dst.data[0], dst.pitch[0], geometry.width, geometry.height);
    CopyPlane(source.data[1], source.pitch[1], dst.data[1], dst.pitch[1], chromaWidth, chromaRows);
    CopyPlane(source.data[2], source.pitch[2], dst.data[2], dst.pitch[2], chromaWidth, chromaRows);
    return true;
  }
  // Returns the same context while sizes and formats match, otherwise frees it and makes another.
  // The result must therefore replace scaler_ even when it is null, or the destructor would free
  // the old one again.
  scaler_ = sws_getCachedContext(scaler_, source.width, source.height, source.format, geometry.width, geometry.height,
                                 dst.format, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler_) return false;
  const int rows = sws_scale(scaler_, source.data, source.pitch, 0, source.height, dst.data, dst.pitch);
  return rows > 0;
}
