// PictureWriter: puts a decoded picture into a planar 4:2:0 or packed RGB32 buffer of the
// size the output pin agreed on.
//
// YV12 and I420 buffers are three planes one after the other (Y, then V and U for YV12,
// U and V for I420); the chroma planes have half the Y pitch and half the rows (both rounded
// up), as the renderers and the post-video filter read them. The buffer may hold more rows
// than the picture (`rows`, the media type's |biHeight|; rcSource the picture). RGB32 is B, G, R, X per pixel,
// stored bottom row first when `bottomUp` (a positive biHeight).
//
// A 4:2:0 8-bit picture of the agreed size is copied plane by plane (the only copy between
// the decoder and the output sample); any other size, bit depth or chroma format goes
// through libswscale, which converts straight into the buffer.
//
// A picture stored turned (a display matrix, IStreamRotation) is written as it is shown:
// each plane is turned straight into a 4:2:0 buffer, tile by tile so that both the rows
// read and the rows written stay in the cache; a picture that is not 4:2:0 of the stored
// size is converted by libswscale into a scratch picture first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

enum class PictureLayout { Yv12, I420, Rgb32 };

struct PictureGeometry {
  PictureLayout layout = PictureLayout::Yv12;
  int width = 0;   // pixels written per row
  int height = 0;  // rows
  int pitch = 0;   // bytes per row of the Y plane (or of the RGB32 picture)
  int rows = 0;    // rows of the Y plane in the buffer (>= height); 0: height
  bool bottomUp = false;

  int Rows() const { return rows > height ? rows : height; }
};

// Bytes the buffer of `geometry` takes; 0 when the geometry is not sound.
size_t PictureBufferBytes(const PictureGeometry& geometry);

// A source picture that is not an AVFrame: planes and pitches as libswscale takes them.
struct PicturePlanes {
  const uint8_t* data[4] = {};
  int pitch[4] = {};
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
};

class PictureWriter {
 public:
  PictureWriter() = default;
  ~PictureWriter();
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // Writes `frame` into `buffer` (`bytes` long), turned clockwise by `rotation` degrees (0,
  // 90, 180 or 270; `geometry` is the picture as turned, and a turn needs a 4:2:0 layout).
  // False when the buffer is too small or libswscale cannot convert the picture's format.
  bool Write(const AVFrame& frame, const PictureGeometry& geometry, int rotation, uint8_t* buffer, size_t bytes);
  bool Write(const PicturePlanes& source, const PictureGeometry& geometry, uint8_t* buffer, size_t bytes);

 private:
  bool WriteTurned(const PicturePlanes& source, const PictureGeometry& geometry, int rotation, uint8_t* buffer,
                   size_t bytes);

  SwsContext* scaler_ = nullptr;  // owned; kept while the conversion stays the same
  std::vector<uint8_t> stored_;   // a turned picture converted to 4:2:0 before it is turned
};
