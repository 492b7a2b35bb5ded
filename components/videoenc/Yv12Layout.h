// Where the planes of a YV12 picture lie in a media sample, as the input media type says.
//
// YV12 in a sample: the Y plane (stride × rows bytes), then the V plane, then the U plane,
// each chroma plane with half the stride and half the rows. The stride is the format's
// biWidth; the picture may be narrower (rcSource), never wider. Rows is |biHeight|. Only
// even picture sizes are accepted (4:2:0 subsampling needs them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/dshow/MediaType.h"

struct Yv12Layout {
  int width = 0;                     // visible picture, pixels
  int height = 0;                    // visible picture, rows
  int stride = 0;                    // luma row pitch in bytes (chroma: stride / 2)
  int rows = 0;                      // luma rows in the sample (chroma: rows / 2)
  REFERENCE_TIME frameDuration = 0;  // AvgTimePerFrame, 0 when the format gives none

  // The layout of a YV12 video type with a VIDEOINFOHEADER or VIDEOINFOHEADER2 block, or
  // nothing when the type is not one or its sizes are unusable.
  static std::optional<Yv12Layout> FromMediaType(const CMediaType& type);

  size_t LumaSize() const { return size_t(stride) * size_t(rows); }
  size_t ChromaSize() const { return size_t(stride / 2) * size_t(rows / 2); }
  // The bytes a sample must hold.
  size_t SampleSize() const { return LumaSize() + 2 * ChromaSize(); }
  // Size of the picture packed without padding (stride = width).
  size_t PackedSize() const { return size_t(width) * size_t(height) * 3 / 2; }
};

// One picture's planes inside a sample (Y, U, V: the order encoders take them).
struct Yv12Planes {
  const uint8_t* plane[3];
  int stride[3];
};

inline Yv12Planes PlanesOf(const Yv12Layout& layout, const uint8_t* data) {
  const uint8_t* v = data + layout.LumaSize();
  const uint8_t* u = v + layout.ChromaSize();
  return {{data, u, v}, {layout.stride, layout.stride / 2, layout.stride / 2}};
}

// Largest picture side accepted (the limit of the VP8 bit stream, also ample for H.264).
constexpr int kMaxPictureSide = 16383;
