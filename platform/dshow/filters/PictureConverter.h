// Conversion of the video renderers' input pictures to 32-bit RGB.
//
// The renderers accept three layouts. YV12 and I420 are planar 4:2:0: a full-size Y plane
// followed by two quarter-size chroma planes (YV12: V then U; I420: U then V) whose row
// pitch is half the Y pitch, rounded up; planar pictures are always stored top row first.
// RGB32 is packed B, G, R, X bytes per pixel and stored bottom row first when the format
// block's height is positive (the usual bitmap convention), top row first otherwise.
//
// The output is top-down 0xFFRRGGBB words (B, G, R, 0xFF in memory), the layout of a 32-bit
// RGB surface. YUV is read as BT.601 limited range ("studio swing"), the range decoders
// produce for standard-definition and most web video.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PictureFormat { Yv12, I420, Rgb32 };

struct PictureDesc {
  PictureFormat format = PictureFormat::Rgb32;
  int width = 0;          // visible pixels per row
  int height = 0;         // visible rows
  int stride = 0;         // bytes per row of the packed picture, or of the Y plane
  bool bottomUp = false;  // RGB32 only: the first row in memory is the bottom row
};

// Bytes a buffer must hold for a picture of this description; 0 when it is not valid
// (non-positive sizes, a stride smaller than a row).
size_t PictureBytes(const PictureDesc& desc);

// Converts the picture into `dst` (desc.width x desc.height words, `dstStride` words per
// row). False, with `dst` untouched, when the description is invalid or `srcBytes` is
// smaller than PictureBytes(desc).
bool ConvertToRgb32(const uint8_t* src, size_t srcBytes, const PictureDesc& desc, uint32_t* dst, size_t dstStride);
