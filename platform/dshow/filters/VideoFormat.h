// What the video renderers accept and how they read a picture: MEDIATYPE_Video with YV12,
// I420 (also under its IYUV name) or RGB32 pictures, described by a VIDEOINFOHEADER or
// VIDEOINFOHEADER2 block.
//
// The buffer holds biWidth x |biHeight| pixels (biWidth is the row pitch in pixels, which a
// decoder may make wider than the picture). The picture shown is rcSource of the format
// block when that is set, else the whole buffer; its size is the native video size. The
// aspect ratio is the VIDEOINFOHEADER2 picture aspect when given, else the native size.
#pragma once

#include "platform/dshow/Geometry.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/filters/PictureConverter.h"

struct VideoFormat {
  PictureDesc buffer;  // the whole buffer as stored
  RECT visible{};      // the part shown (rcSource or the whole buffer)
  LONG aspectX = 0;
  LONG aspectY = 0;

  LONG NativeWidth() const { return visible.right - visible.left; }
  LONG NativeHeight() const { return visible.bottom - visible.top; }
};

// A rectangle without area (right <= left or bottom <= top).
inline bool IsEmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// A rectangle with area that lies within a buffer of width x height pixels: what a source
// rectangle must be.
inline bool IsPictureRect(const RECT& r, LONG width, LONG height) {
  return !IsEmptyRect(r) && r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

// S_OK and *format filled, or VFW_E_TYPE_NOT_ACCEPTED.
HRESULT ParseVideoFormat(const AM_MEDIA_TYPE& type, VideoFormat* format);
